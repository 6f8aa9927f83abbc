#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace porvik::crypto {

// Standard Base64 (RFC 4648 alphabet with "=" padding). Decoding is strict: no blanks, no line
// breaks, no missing or surplus padding, no stray bits, so that one text has exactly one reading.
[[nodiscard]] std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace porvik::crypto
