#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace porvik {

inline constexpr const char* kSignInFirstText = "Sign in first.";

// The products the signed-in account owns, as the service sends them (members sorted by name).
[[nodiscard]] std::expected<Json, std::string> library();

}  // namespace porvik
