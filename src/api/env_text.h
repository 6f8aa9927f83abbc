#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvik {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// An environment variable's value when it is set and valid text (the empty string included).
std::optional<std::string> env_text(const char* name);

}  // namespace porvik
