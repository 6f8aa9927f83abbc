#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace porvik::platform {

// UTF-8 to the system's UTF-16 and back (an unpaired surrogate becomes U+FFFD).
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view text);

// The system's message text for an HRESULT or Win32 error code, with its number.
std::string hresult_text(HRESULT hr);
std::string win32_error_text(DWORD code);

}  // namespace porvik::platform
