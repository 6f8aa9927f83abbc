#pragma once

#include <windows.h>

#include <string>

namespace porvik::platform {

// The system's message text for an HRESULT or Win32 error code, with its number.
std::string hresult_text(HRESULT hr);
std::string win32_error_text(DWORD code);

}  // namespace porvik::platform
