#include "sync/manifest_decode.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace porvik {

namespace {

namespace od = simdjson::ondemand;

constexpr std::string_view kInvalidManifest = "invalid manifest: ";

// Members of a manifest entry; the order is the order a missing one is reported in.
enum Field : int { SampleId, PackCode, Path, Name, Type, Instrument, Bpm, Key, Bars, Bytes, Sha256, Unknown };
constexpr std::string_view kFieldNames[] = {"sampleId", "packCode", "path", "name",  "type",  "instrument",
                                            "bpm",      "key",      "bars", "bytes", "sha256"};
constexpr unsigned kRequired = (1u << SampleId) | (1u << PackCode) | (1u << Path) | (1u << Name) |
                               (1u << Type) | (1u << Instrument) | (1u << Bytes) | (1u << Sha256);

Field field_of(std::string_view key) {
  for (int f = 0; f < Unknown; ++f) {
    if (kFieldNames[f] == key) return static_cast<Field>(f);
  }
  return Unknown;
}

// A failure that ends the decode: either the text is ours (a wrong shape), or the parser's.
struct Failure {
  std::string text;
};

Failure parse_failure(simdjson::error_code e) {
  return Failure{fmt::format("parse error: {}", simdjson::error_message(e))};
}

Failure shape_failure(std::string text) {
  return Failure{std::string(kInvalidManifest) + std::move(text)};
}

template <typename T>
T take(simdjson::simdjson_result<T>&& r) {
  T out{};
  if (const auto e = std::move(r).get(out)) throw parse_failure(e);
  return out;
}
std::string_view take(std::string_view v) {
  return v;
}

std::string_view trimmed(std::string_view token) {
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
    token.remove_suffix(1);
  }
  return token;
}

// The text naming a value the decoder has no use for: its kind, or the number as written. Scalars
// are checked first, so a malformed one is still a parse error.
template <typename V>
std::string found_text(V& v, od::json_type type) {
  switch (type) {
    case od::json_type::object:
      return "an object";
    case od::json_type::array:
      return "an array";
    case od::json_type::string:
      take(v.get_string());
      return "a string";
    case od::json_type::boolean:
      return take(v.get_bool()) ? "true" : "false";
    case od::json_type::null:
      if (!take(v.is_null())) throw parse_failure(simdjson::N_ATOM_ERROR);
      return "null";
    case od::json_type::number:
      take(v.get_double());  // checks the syntax of any number, integers beyond 64 bits included
      return std::string(trimmed(take(v.raw_json_token())));
  }
  return "a value";
}

// Unknown members are ignored, but they must still be well-formed JSON: the skip walks them.
void skip_checked(od::value v, int depth = 0) {
  switch (take(v.type())) {
    case od::json_type::object:
      for (auto member : take(v.get_object())) {
        od::field f = take(std::move(member));
        take(f.unescaped_key());
        skip_checked(f.value(), depth + 1);
      }
      return;
    case od::json_type::array:
      for (auto item : take(v.get_array())) skip_checked(take(std::move(item)), depth + 1);
      return;
    case od::json_type::string:
      take(v.get_string());
      return;
    case od::json_type::boolean:
      take(v.get_bool());
      return;
    case od::json_type::null:
      if (!take(v.is_null())) throw parse_failure(simdjson::N_ATOM_ERROR);
      return;
    case od::json_type::number:
      take(v.get_double());  // checks the syntax, as found_text does, without keeping the text
      return;
  }
}

// Unknown member names seen in one object; naming one twice is still ambiguous. The names are views
// into the parser's buffer of unescaped strings, which lives as long as the document; a set keeps the
// check linear however many names an object holds.
using SeenNames = std::unordered_set<std::string_view>;
bool seen_before(SeenNames& names, std::string_view key) {
  return !names.insert(key).second;
}

class Decoder {
 public:
  Manifest manifest;

  void entry(od::value v) {
    const std::size_t index = manifest.files.size();
    const auto type = take(v.type());
    if (type != od::json_type::object) {
      throw shape_failure(fmt::format("files[{}]: expected an object, found {}", index, found_text(v, type)));
    }
    ManifestFile& e = manifest.files.emplace_back();
    unsigned seen = 0;
    // A fresh set after one that was used: clearing a grown one would cost its whole table per entry.
    if (!unknown_.empty()) unknown_ = SeenNames{};
    for (auto member : take(v.get_object())) {
      od::field f = take(std::move(member));
      const std::string_view key = take(f.unescaped_key());
      const Field field = field_of(key);
      if (field == Unknown) {
        if (seen_before(unknown_, key))
          throw shape_failure(fmt::format(R"(files[{}]: duplicate field "{}")", index, key));
        skip_checked(f.value());
        continue;
      }
      if (seen & (1u << field))
        throw shape_failure(fmt::format(R"(files[{}]: duplicate field "{}")", index, key));
      seen |= 1u << field;
      member_value(e, index, field, f.value());
    }
    for (int f = 0; f < Unknown; ++f) {
      if ((kRequired & (1u << f)) && !(seen & (1u << f))) {
        throw shape_failure(fmt::format(R"(files[{}]: missing field "{}")", index, kFieldNames[f]));
      }
    }
  }

 private:
  static void member_value(ManifestFile& e, std::size_t index, Field field, od::value v) {
    const auto type = take(v.type());
    switch (field) {
      case Bytes:
        if (type == od::json_type::number) {
          std::uint64_t n = 0;
          if (!v.get_uint64().get(n)) {
            e.bytes = n;
            return;
          }
          if (trimmed(take(v.raw_json_token())) == "-0") {
            e.bytes = 0;
            return;
          }
        }
        throw wrong(index, field, "an integer from 0 to 18446744073709551615", found_text(v, type));
      case Bpm:
      case Bars: {
        if (type == od::json_type::null && take(v.is_null())) return;  // absent and null mean the same: none
        if (type == od::json_type::number) {
          std::int64_t n = 0;
          if (!v.get_int64().get(n)) {
            (field == Bpm ? e.bpm : e.bars) = n;
            return;
          }
        }
        throw wrong(index, field, "a signed 64-bit integer or null", found_text(v, type));
      }
      case Key:
        if (type == od::json_type::null && take(v.is_null())) return;
        if (type == od::json_type::string) {
          e.key = std::string(take(v.get_string()));
          return;
        }
        throw wrong(index, field, "a string or null", found_text(v, type));
      default:
        if (type != od::json_type::string) throw wrong(index, field, "a string", found_text(v, type));
        text_member(e, field) = take(v.get_string());
        return;
    }
  }

  static std::string& text_member(ManifestFile& e, Field field) {
    switch (field) {
      case SampleId:
        return e.sample_id;
      case PackCode:
        return e.pack_code;
      case Path:
        return e.path;
      case Name:
        return e.name;
      case Type:
        return e.type;
      case Instrument:
        return e.instrument;
      default:
        return e.sha256;
    }
  }

  static Failure wrong(std::size_t index, Field field, std::string_view expected, std::string_view found) {
    return shape_failure(
        fmt::format("files[{}].{}: expected {}, found {}", index, kFieldNames[field], expected, found));
  }

  SeenNames unknown_;
};

[[nodiscard]] std::expected<Manifest, std::string> decode(const simdjson::padded_string_view text) {
  // A parser of its own per manifest: its buffers are a few times the text's size, and a long-lived
  // process syncs rarely.
  od::parser parser;
  try {
    od::document doc = take(parser.iterate(text));
    const auto type = take(doc.type());
    if (type != od::json_type::object) {
      throw shape_failure(fmt::format("expected an object, found {}", found_text(doc, type)));
    }
    Decoder decoder;
    bool files_seen = false;
    SeenNames root_unknown;
    for (auto member : take(doc.get_object())) {
      od::field f = take(std::move(member));
      const std::string_view key = take(f.unescaped_key());
      if (key != "files") {
        if (seen_before(root_unknown, key)) throw shape_failure(fmt::format(R"(duplicate field "{}")", key));
        skip_checked(f.value());
        continue;
      }
      if (files_seen) throw shape_failure(R"(duplicate field "files")");
      files_seen = true;
      od::value files = f.value();
      const auto files_type = take(files.type());
      if (files_type != od::json_type::array) {
        throw shape_failure(fmt::format("files: expected an array, found {}", found_text(files, files_type)));
      }
      for (auto item : take(files.get_array())) {
        if (decoder.manifest.files.size() >= kMaxManifestFiles) {
          throw shape_failure(fmt::format("more than {} files", kMaxManifestFiles));
        }
        decoder.entry(take(std::move(item)));
      }
    }
    // Anything after the root value is an error; at the end of the text there is no location.
    const char* trailing = nullptr;
    if (!doc.current_location().get(trailing)) throw parse_failure(simdjson::TRAILING_CONTENT);
    if (!files_seen) throw shape_failure(R"(missing field "files")");
    return std::move(decoder.manifest);
  } catch (Failure& f) {
    return std::unexpected(std::move(f.text));
  }
}

}  // namespace

std::expected<Manifest, std::string> decode_manifest(std::string_view json_text) {
  const simdjson::padded_string copy(json_text);
  return decode(copy);
}

std::expected<Manifest, std::string> decode_manifest_in_place(const std::string& body) {
  if (body.capacity() < body.size() + simdjson::SIMDJSON_PADDING) return decode_manifest(body);
  return decode(simdjson::padded_string_view(body.data(), body.size(), body.capacity()));
}

}  // namespace porvik
