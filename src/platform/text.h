#pragma once

#include <string>
#include <string_view>

namespace porvik::platform {

// Full Unicode lower-casing of UTF-8 text (ASCII letters, and every other cased letter, including
// the special cases that change the length such as U+0130).
std::string to_lower_full(std::string_view utf8);

// Unicode's simple upper-casing of UTF-8 text, one UTF-16 unit for one, alike on every system: each
// unit with a one-unit capital becomes it (σ and ς → Σ, ı → I, ſ → S, µ → Μ, ⅰ → Ⅰ), nothing changes
// length (ß stays ß), and a character written as two units stays as it is. This is how Windows file
// systems tell names apart; ill-formed UTF-8 becomes U+FFFD.
std::string to_upper_simple(std::string_view utf8);

}  // namespace porvik::platform
