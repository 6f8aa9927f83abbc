// File helpers on Windows: wide-character paths, MoveFileExW for the replace step.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "platform/windows/wide.h"

namespace porvik {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return platform::win32_error_text(static_cast<DWORD>(ec.value()));
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::wostringstream name;
  name << L'.' << path.filename().wstring() << L'.' << std::hex << rng() << L".tmp";
  const fs::path temp = path.parent_path() / name.str();

  HANDLE file =
      ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(platform::win32_error_text(::GetLastError()));
  DWORD failure = 0;
  std::size_t offset = 0;
  while (offset < content.size() && !failure) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - offset, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, content.data() + offset, chunk, &written, nullptr)) failure = ::GetLastError();
    offset += written;
  }
  if (!failure && !::FlushFileBuffers(file)) failure = ::GetLastError();
  ::CloseHandle(file);
  if (!failure &&
      !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = ::GetLastError();
  }
  if (failure) {
    ::DeleteFileW(temp.c_str());
    return std::unexpected(platform::win32_error_text(failure));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(platform::win32_error_text(::GetLastError()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string path_to_utf8(const fs::path& path) {
  // Unpaired surrogates have no UTF-8 form; WideCharToMultiByte turns them into U+FFFD.
  const std::wstring& wide = path.native();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                          nullptr);
  }
  return out;
}

}  // namespace porvik
