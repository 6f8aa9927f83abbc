/*
 * Reads JSON strictly and writes it compactly. Parsing turns away raw NUL bytes first, then
 * watches the parser's events to catch repeated member names, which the finished value would no
 * longer show. Writing either serializes a whole value or appends a single string directly,
 * handing ill-formed UTF-8 back to the serializer.
 */
#include "common/json.h"

#include <set>
#include <vector>

#include "common/utf8.h"

namespace porvik {

bool holds_nul_byte(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  if (holds_nul_byte(text)) return std::unexpected(std::string("syntax error: a NUL byte in the text"));
  // The parser callback sees every key before its value; one set of names per open object.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Names are compared within the innermost open object only: {"a":{"a":1}} passes,
        // {"a":1,"a":2} fails. The first repeat found is the one reported.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  bool checked = false;   // the text was found to be UTF-8 as a whole
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The check below covers the rest of the text, and everything before it was ASCII, so one
      // pass is enough.
      if (checked) continue;
      // Ill-formed text is rare; the serializer's own replacement rules apply to it.
      if (!is_valid_utf8(text.substr(i))) {
        // Drops the opening quote and anything already copied, since to_compact writes the whole
        // string with its quotes.
        out.resize(start);
        out += to_compact(Json(std::string(text)));
        return;
      }
      checked = true;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the unescaped run before this character: in a"b that is a, and b waits for the append
    // after the loop.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

}  // namespace porvik
