/*
 * Fixes the product name, identifier and version at compile time.
 */
#pragma once

#include <string_view>

#include "app/build_config.h"

namespace porvik {

inline constexpr std::string_view kProductName = "Velmora Porvik";
// Also names the per-user folders, so another value makes AppHandle look elsewhere.
inline constexpr std::string_view kIdentifier = "com.velmora.porvik";
inline constexpr std::string_view kVersion = build::kVersion;

}  // namespace porvik
