#pragma once

#include <string_view>

namespace porvik {

inline constexpr std::string_view kProductName = "Velmora Porvik";
inline constexpr std::string_view kIdentifier = "com.velmora.porvik";
// Fixed by the build (the CMake cache variable PORVIK_VERSION); defined in common/version.cpp. Constant-
// initialised, so it may be read while other files' statics are being set up.
extern const std::string_view kVersion;

}  // namespace porvik
