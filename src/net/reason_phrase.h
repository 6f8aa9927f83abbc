#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace porvik::net {

// The standard reason phrase of an HTTP status code ("Not Found" for 404), if it has one.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// The code, a blank and its phrase ("404 Not Found"); "<unknown status code>" stands in for the
// phrase of a code without one.
std::string status_text(std::uint16_t status);

}  // namespace porvik::net
