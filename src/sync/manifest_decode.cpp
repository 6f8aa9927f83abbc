#include "sync/manifest_decode.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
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

// The text of a string token as written (between its quotes), or nothing when it holds an escape
// and has to be unescaped first. A string's raw token ends with its closing quote and whatever blank
// follows it.
std::optional<std::string_view> unescaped_as_written(std::string_view token) {
  token = trimmed(token);
  const std::string_view inside = token.substr(1, token.size() - 2);
  if (inside.find('\\') != std::string_view::npos) return std::nullopt;
  return inside;
}

// A member name as written, when it holds no escape: it ends at the first quote.
std::optional<std::string_view> key_as_written(const od::raw_json_string& key) {
  const char* p = key.raw();
  const char* q = p;
  while (*q != '"') {
    if (*q == '\\') return std::nullopt;
    ++q;
  }
  return std::string_view(p, static_cast<std::size_t>(q - p));
}

std::string_view member_name(od::field& f) {
  if (const auto as_written = key_as_written(f.key())) return *as_written;
  return take(f.unescaped_key());
}

}  // namespace

// Fills a manifest's records while the parser walks its text: texts without escapes are kept as
// places in the text, the others unescaped into the manifest's texts apart.
struct ManifestBuilder {
  Manifest manifest;

  explicit ManifestBuilder(std::string body) { manifest.text_ = std::move(body); }

  const std::string& text() const { return manifest.text_; }
  // Whether every place in a text of this size can be kept.
  static bool fits(std::size_t size) { return size < Manifest::kApart; }

  void reserve(std::size_t count) { manifest.records_.reserve(count); }
  std::size_t size() const { return manifest.records_.size(); }

  void entry(od::value v) {
    const std::size_t index = manifest.records_.size();
    const auto type = take(v.type());
    if (type != od::json_type::object) {
      throw shape_failure(fmt::format("files[{}]: expected an object, found {}", index, found_text(v, type)));
    }
    Manifest::Record& e = manifest.records_.emplace_back();
    unsigned seen = 0;
    // A fresh set after one that was used: clearing a grown one would cost its whole table per entry.
    if (!unknown_.empty()) unknown_ = SeenNames{};
    for (auto member : take(v.get_object())) {
      od::field f = take(std::move(member));
      const std::string_view key = member_name(f);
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
  void member_value(Manifest::Record& e, std::size_t index, Field field, od::value v) {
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
            e.has |= field == Bpm ? Manifest::HasBpm : Manifest::HasBars;
            return;
          }
        }
        throw wrong(index, field, "a signed 64-bit integer or null", found_text(v, type));
      }
      case Key:
        if (type == od::json_type::null && take(v.is_null())) return;
        if (type == od::json_type::string) {
          e.key = string_value(v);
          e.has |= Manifest::HasKey;
          return;
        }
        throw wrong(index, field, "a string or null", found_text(v, type));
      default:
        if (type != od::json_type::string) throw wrong(index, field, "a string", found_text(v, type));
        text_member(e, field) = string_value(v);
        return;
    }
  }

  // A string value's text: its place in the reply when it is written without escapes, else its
  // unescaped text kept apart.
  Manifest::Text string_value(od::value& v) {
    if (const auto as_written = unescaped_as_written(take(v.raw_json_token()))) {
      return {static_cast<std::uint32_t>(as_written->data() - manifest.text_.data()),
              static_cast<std::uint32_t>(as_written->size())};
    }
    const std::string_view unescaped = take(v.get_string());
    const Manifest::Text t{static_cast<std::uint32_t>(Manifest::kApart + manifest.apart_.size()),
                           static_cast<std::uint32_t>(unescaped.size())};
    manifest.apart_ += unescaped;
    return t;
  }

  static Manifest::Text& text_member(Manifest::Record& e, Field field) {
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

namespace {

// The fewest characters an entry can take: its required members with empty texts and a one-digit
// size, and the comma after it. Room for the most entries a text can hold is reserved from it: pages
// never written are never given memory, and the list never moves as it grows.
constexpr std::size_t kShortestEntry =
    std::string_view(
        R"({"sampleId":"","packCode":"","path":"","name":"","type":"","instrument":"","bytes":0,"sha256":""},)")
        .size();

[[nodiscard]] std::expected<Manifest, std::string> decode(std::string body) {
  if (!ManifestBuilder::fits(body.size()))
    return std::unexpected(std::string(kInvalidManifest) + "larger than 2 GiB");
  if (body.capacity() < body.size() + simdjson::SIMDJSON_PADDING)
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  ManifestBuilder builder(std::move(body));
  const std::string& text = builder.text();
  // A parser of its own per manifest: its buffers are a few times the text's size, and a long-lived
  // process syncs rarely.
  od::parser parser;
  try {
    od::document doc =
        take(parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())));
    const auto type = take(doc.type());
    if (type != od::json_type::object) {
      throw shape_failure(fmt::format("expected an object, found {}", found_text(doc, type)));
    }
    bool files_seen = false;
    SeenNames root_unknown;
    for (auto member : take(doc.get_object())) {
      od::field f = take(std::move(member));
      const std::string_view key = member_name(f);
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
      builder.reserve(std::min(kMaxManifestFiles, text.size() / kShortestEntry + 1));
      for (auto item : take(files.get_array())) {
        if (builder.size() >= kMaxManifestFiles) {
          throw shape_failure(fmt::format("more than {} files", kMaxManifestFiles));
        }
        builder.entry(take(std::move(item)));
      }
    }
    // Anything after the root value is an error; at the end of the text there is no location.
    const char* trailing = nullptr;
    if (!doc.current_location().get(trailing)) throw parse_failure(simdjson::TRAILING_CONTENT);
    if (!files_seen) throw shape_failure(R"(missing field "files")");
    return std::move(builder.manifest);
  } catch (Failure& f) {
    return std::unexpected(std::move(f.text));
  }
}

}  // namespace

std::expected<Manifest, std::string> decode_manifest(std::string_view json_text) {
  std::string body;
  body.reserve(json_text.size() + simdjson::SIMDJSON_PADDING);
  body.assign(json_text);
  return decode(std::move(body));
}

std::expected<Manifest, std::string> decode_manifest_in_place(std::string body) {
  return decode(std::move(body));
}

Manifest::Manifest(const std::vector<ManifestFile>& files) {
  std::size_t size = 0;
  for (const auto& f : files) {
    size += f.sample_id.size() + f.pack_code.size() + f.path.size() + f.name.size() + f.type.size() +
            f.instrument.size() + f.sha256.size() + (f.key ? f.key->size() : 0);
  }
  text_.reserve(size);
  records_.reserve(files.size());
  const auto keep = [&](std::string_view t) {
    const Text at{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(t.size())};
    text_ += t;
    return at;
  };
  for (const auto& f : files) {
    Record& r = records_.emplace_back();
    r.sample_id = keep(f.sample_id);
    r.pack_code = keep(f.pack_code);
    r.path = keep(f.path);
    r.name = keep(f.name);
    r.type = keep(f.type);
    r.instrument = keep(f.instrument);
    r.sha256 = keep(f.sha256);
    if (f.key) r.key = keep(*f.key);
    r.bpm = f.bpm.value_or(0);
    r.bars = f.bars.value_or(0);
    r.bytes = f.bytes;
    r.has = static_cast<std::uint8_t>((f.bpm ? HasBpm : 0) | (f.key ? HasKey : 0) | (f.bars ? HasBars : 0));
  }
}

ManifestEntry Manifest::entry(const Record& r) const {
  ManifestEntry e;
  e.sample_id = view(r.sample_id);
  e.pack_code = view(r.pack_code);
  e.path = view(r.path);
  e.name = view(r.name);
  e.type = view(r.type);
  e.instrument = view(r.instrument);
  if (r.has & HasBpm) e.bpm = r.bpm;
  if (r.has & HasKey) e.key = view(r.key);
  if (r.has & HasBars) e.bars = r.bars;
  e.bytes = r.bytes;
  e.sha256 = view(r.sha256);
  return e;
}

std::vector<ManifestFile> Manifest::files() const {
  std::vector<ManifestFile> out;
  out.reserve(records_.size());
  for (const auto& r : records_) out.push_back(entry(r).file());
  return out;
}

}  // namespace porvik
