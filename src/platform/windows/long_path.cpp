#include "platform/windows/long_path.h"

#include <windows.h>

#include <string_view>

#include "platform/files.h"

namespace porvik::platform {

namespace {

constexpr std::wstring_view kVerbatim = LR"(\\?\)";
constexpr std::wstring_view kDevice = LR"(\\.\)";
constexpr std::wstring_view kVerbatimShare = LR"(\\?\UNC\)";

bool already_final(std::wstring_view text) {
  return text.starts_with(kVerbatim) || text.starts_with(kDevice);
}

// GetFullPathNameW without a length limit: asked for the size first, then again while the current
// folder changes under it.
std::wstring full_path(const std::wstring& text) {
  std::wstring full;
  DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  while (size > 0) {
    full.resize(size);
    const DWORD written = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
    if (written < size) {
      full.resize(written);
      return full;
    }
    size = written;
  }
  return {};
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.empty() || already_final(text)) return text;
  std::wstring full = full_path(text);
  // A path the system cannot read goes to the call as it is, which then answers its own error.
  if (full.empty()) return text;
  // A device name ("C:\x\CON") reads as \\.\CON.
  if (already_final(full)) return full;
  if (full.starts_with(LR"(\\)")) return std::wstring(kVerbatimShare) + full.substr(2);
  return std::wstring(kVerbatim) + full;
}

}  // namespace porvik::platform

namespace porvik {

std::filesystem::path system_path(const std::filesystem::path& path) {
  return platform::long_path(path);
}

}  // namespace porvik
