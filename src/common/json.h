#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace porvik {

// Values the core builds for the page keep their members in the order written; generic documents
// (a catalogue passed through, say) are built as nlohmann::json, which sorts members, and converted.
using Json = nlohmann::ordered_json;

// nlohmann's reader takes a NUL byte for the end of the text, so "{}\0anything" would read as {}. JSON
// has no place for a raw NUL (inside a string it must be escaped), so every reader of ours refuses a
// text holding one before it parses.
bool holds_nul_byte(std::string_view text);

// Parses one JSON document and rejects any object that names a member twice: records we store or
// receive must be unambiguous. The error text names the problem.
[[nodiscard]] std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Compact form, no blanks, no trailing newline; invalid UTF-8 is replaced rather than thrown on.
std::string to_compact(const Json& value);

// Appends `text` as a JSON string exactly as to_compact writes it, for answers written straight from
// their rows rather than built as a value first.
void append_json_string(std::string& out, std::string_view text);

}  // namespace porvik
