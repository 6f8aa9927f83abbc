#pragma once

#include <string>
#include <string_view>

namespace porvik::platform {

// Full Unicode lower-casing of UTF-8 text (ASCII letters, and every other cased letter, including
// the special cases that change the length such as U+0130).
std::string to_lower_full(std::string_view utf8);

}  // namespace porvik::platform
