#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvik {

// An environment variable's value when it is set and valid text (the empty string included).
std::optional<std::string> env_text(const char* name);

}  // namespace porvik
