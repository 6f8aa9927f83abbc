/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into readable messages.
 * Each conversion calls the system twice, first for the size and then for the text, and gives an
 * empty string when the size comes back as zero. Both error functions build on system_message,
 * which strips the ending so they can add their own.
 */
#include "platform/windows/wide.h"

#include <string>

#include "platform/files.h"

namespace porvik::platform {

namespace {

std::string utf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length ? utf8(buffer, static_cast<int>(length)) : "Unknown error";
  ::LocalFree(buffer);
  // System messages end in a full stop and a line break; with those removed, code 5 reads "Access
  // is denied. (os error 5)" in English.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  return utf8(text.data(), static_cast<int>(text.size()));
}

std::string win32_error_text(DWORD code) {
  // Both disk-full codes give one fixed text, without a number.
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return std::string(kDiskFullText);
  return system_message(code) + ". (os error " + std::to_string(code) + ")";
}

std::string hresult_text(HRESULT hr) {
  // Printed as a signed number: 0x80004005 appears as -2147467259.
  return system_message(static_cast<DWORD>(hr)) + ". (os error " + std::to_string(static_cast<long>(hr)) +
         ")";
}

}  // namespace porvik::platform
