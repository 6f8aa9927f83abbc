#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace porvik {

// Values the core builds for the page keep their members in the order written; generic documents
// (a catalogue passed through, say) are built as nlohmann::json, which sorts members, and converted.
using Json = nlohmann::ordered_json;

// Parses one JSON document and rejects any object that names a member twice: records we store or
// receive must be unambiguous. The error text names the problem.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Compact form, no blanks, no trailing newline; invalid UTF-8 is replaced rather than thrown on.
std::string to_compact(const Json& value);

}  // namespace porvik
