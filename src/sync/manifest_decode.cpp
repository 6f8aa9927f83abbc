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

// Fills a manifest's records while the parser walks a window of its entries. An entry's own texts
// are gathered first and appended together once it is complete, so they lie side by side.
class ManifestBuilder {
 public:
  Manifest manifest;

  void reserve(std::size_t count, std::size_t text_size) { manifest.reserve(count, text_size); }
  std::size_t size() const { return manifest.size(); }

  // Decodes the entry `v`, files[index].
  void entry(od::value v, std::size_t index) {
    const auto type = take(v.type());
    if (type != od::json_type::object) {
      throw shape_failure(fmt::format("files[{}]: expected an object, found {}", index, found_text(v, type)));
    }
    for (auto& t : texts_) t.clear();
    e_ = ManifestEntry{};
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
      member_value(index, field, f.value());
    }
    for (int f = 0; f < Unknown; ++f) {
      if ((kRequired & (1u << f)) && !(seen & (1u << f))) {
        throw shape_failure(fmt::format(R"(files[{}]: missing field "{}")", index, kFieldNames[f]));
      }
    }
    if (manifest.text_size() + entry_text_size() > std::numeric_limits<std::uint32_t>::max())
      throw shape_failure("larger than 4 GiB");
    e_.sample_id = texts_[SampleId];
    e_.pack_code = texts_[PackCode];
    e_.path = texts_[Path];
    e_.name = texts_[Name];
    e_.type = texts_[Type];
    e_.instrument = texts_[Instrument];
    e_.sha256 = texts_[Sha256];
    manifest.add(e_);
  }

 private:
  std::size_t entry_text_size() const {
    return texts_[SampleId].size() + texts_[Path].size() + texts_[Name].size() + texts_[Sha256].size();
  }

  void member_value(std::size_t index, Field field, od::value v) {
    const auto type = take(v.type());
    switch (field) {
      case Bytes:
        if (type == od::json_type::number) {
          std::uint64_t n = 0;
          if (!v.get_uint64().get(n)) {
            e_.bytes = n;
            return;
          }
          if (trimmed(take(v.raw_json_token())) == "-0") {
            e_.bytes = 0;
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
            (field == Bpm ? e_.bpm : e_.bars) = n;
            return;
          }
        }
        throw wrong(index, field, "a signed 64-bit integer or null", found_text(v, type));
      }
      case Key:
        if (type == od::json_type::null && take(v.is_null())) return;
        if (type == od::json_type::string) {
          string_value(v, texts_[Key]);
          e_.key = texts_[Key];
          return;
        }
        throw wrong(index, field, "a string or null", found_text(v, type));
      default:
        if (type != od::json_type::string) throw wrong(index, field, "a string", found_text(v, type));
        string_value(v, texts_[field]);
        return;
    }
  }

  // A string value's text: as written when it holds no escape, else unescaped by the parser.
  static void string_value(od::value& v, std::string& out) {
    if (const auto as_written = unescaped_as_written(take(v.raw_json_token()))) {
      out.assign(*as_written);
    } else {
      out.assign(take(v.get_string()));
    }
  }

  static Failure wrong(std::size_t index, Field field, std::string_view expected, std::string_view found) {
    return shape_failure(
        fmt::format("files[{}].{}: expected {}, found {}", index, kFieldNames[field], expected, found));
  }

  SeenNames unknown_;
  // The texts of the entry being read, by member; each keeps its buffer from entry to entry.
  std::string texts_[Unknown];
  ManifestEntry e_;  // the entry being read; its texts are views of texts_ once it is complete
};

namespace {

// The fewest characters an entry can take: its required members with empty texts and a one-digit
// size, and the comma after it. Room for the most entries a reply can hold is reserved from it: pages
// never written are never given memory, and the list never moves as it grows.
constexpr std::size_t kShortestEntry =
    std::string_view(
        R"({"sampleId":"","packCode":"","path":"","name":"","type":"","instrument":"","bytes":0,"sha256":""},)")
        .size();

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A text ready for the parser: room for its read-ahead past the end.
simdjson::padded_string_view padded(std::string& text) {
  if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING)
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
}

}  // namespace

// The reply is cut in two as it arrives: the list of the first "files" member of the root object,
// whose entries go to the parser a window at a time, and everything else (the frame), kept with the
// list written as [] and read as a whole at the end. The cuts fall only between tokens, so the reply
// is valid JSON exactly when the frame and every window are.
struct ManifestReader::State {
  ManifestBuilder builder;
  // One parser for the windows and the frame: its buffers are sized by the largest of them.
  od::parser parser;
  std::optional<std::string> error;

  enum class Where : std::uint8_t { Frame, List };
  Where where = Where::Frame;

  // Reading the frame: just enough of JSON to find the root object's member names.
  std::string frame;
  bool frame_string = false;
  bool frame_escape = false;
  long depth = 0;
  bool started = false;
  bool root_object = false;
  enum class Member : std::uint8_t { None, ExpectName, InName, AfterName, BeforeValue } member = Member::None;
  std::string name;  // the root member's name as written
  bool files_name = false;
  bool list_taken = false;

  // Reading the list: strings, nesting and the commas between entries.
  std::string window{"["};
  bool list_string = false;
  bool list_escape = false;
  std::size_t list_depth = 0;
  // The window began after a comma, so it must hold an entry.
  bool continued = false;
  // The window is decoded at the first comma between entries once it is this long: the parser's index
  // then covers a window, not the reply.
  std::size_t window_size = 0;

  void fail(std::string text) {
    if (!error) error = std::move(text);
  }

  // Feeds `piece` to whichever part is being read, until all of it is taken.
  void read(std::string_view piece) {
    while (!piece.empty() && !error) {
      const std::size_t used = where == Where::Frame ? take_frame(piece) : take_list(piece);
      piece.remove_prefix(used);
    }
  }

  std::size_t take_frame(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (frame_string) {
        if (member == Member::InName) name += c;
        if (frame_escape) {
          frame_escape = false;
        } else if (c == '\\') {
          frame_escape = true;
        } else if (c == '"') {
          frame_string = false;
          if (member == Member::InName) {
            name.pop_back();
            member = Member::AfterName;
          }
        }
        continue;
      }
      if (blank(c)) continue;
      if (member == Member::BeforeValue) {
        member = Member::None;
        if (files_name && !list_taken) {
          list_taken = true;
          if (c == '[') {
            frame.append(piece.substr(0, i));
            frame += "[]";
            where = Where::List;
            return i + 1;
          }
        }
      }
      if (!started) {
        started = true;
        root_object = c == '{';
      }
      switch (c) {
        case '"':
          frame_string = true;
          if (member == Member::ExpectName) {
            member = Member::InName;
            name.clear();
          }
          break;
        case '{':
        case '[':
          ++depth;
          if (depth == 1 && root_object) member = Member::ExpectName;
          break;
        case '}':
        case ']':
          --depth;
          break;
        case ',':
          if (depth == 1 && root_object) member = Member::ExpectName;
          break;
        case ':':
          if (depth == 1 && member == Member::AfterName) {
            member = Member::BeforeValue;
            files_name = member_is_files();
          }
          break;
        default:
          break;
      }
    }
    frame.append(piece);
    return piece.size();
  }

  // Whether the root member just named is "files", its name unescaped as the parser would.
  bool member_is_files() {
    if (name.find('\\') == std::string::npos) return name == "files";
    std::string quoted = '"' + name + '"';
    od::document doc;
    std::string_view text;
    if (parser.iterate(padded(quoted)).get(doc) || doc.get_string().get(text)) return false;
    return text == "files";
  }

  std::size_t take_list(std::string_view piece) {
    const char* p = piece.data();
    const std::size_t n = piece.size();
    std::size_t from = 0;  // the start of what is not in the window yet
    std::size_t i = 0;
    while (i < n) {
      if (list_string) {
        if (list_escape) {
          list_escape = false;
          ++i;
          continue;
        }
        while (i < n && p[i] != '"' && p[i] != '\\') ++i;
        if (i == n) break;
        if (p[i] == '\\') {
          list_escape = true;
        } else {
          list_string = false;
        }
        ++i;
        continue;
      }
      switch (p[i]) {
        case '"':
          list_string = true;
          break;
        case '{':
        case '[':
          ++list_depth;
          break;
        case ']':
        case '}':
          if (list_depth > 0) {
            --list_depth;
            break;
          }
          if (p[i] == '}') {
            // Not the list's end: the window is broken, and the parser says how.
            window.append(p + from, i + 1 - from);
            decode_window();
            if (!error) fail(parse_failure(simdjson::TAPE_ERROR).text);
            return n;
          }
          window.append(p + from, i - from);
          decode_window();
          where = Where::Frame;
          return i + 1;
        case ',':
          if (list_depth == 0 && window.size() + (i - from) >= window_size) {
            window.append(p + from, i - from);
            decode_window();
            continued = true;
            from = i + 1;
          }
          break;
        default:
          break;
      }
      ++i;
    }
    window.append(p + from, n - from);
    return n;
  }

  // Decodes the entries in the window, then empties it.
  void decode_window() {
    try {
      if (continued && std::all_of(window.begin() + 1, window.end(), blank))
        throw parse_failure(simdjson::TAPE_ERROR);  // a comma with no entry after it
      window += ']';
      od::document doc = take(parser.iterate(padded(window)));
      for (auto item : take(doc.get_array())) {
        if (builder.size() >= kMaxManifestFiles) {
          throw shape_failure(fmt::format("more than {} files", kMaxManifestFiles));
        }
        builder.entry(take(std::move(item)), builder.size());
      }
      const char* trailing = nullptr;
      if (!doc.current_location().get(trailing)) throw parse_failure(simdjson::TRAILING_CONTENT);
    } catch (Failure& f) {
      fail(std::move(f.text));
    }
    window.assign("[");
    continued = false;
  }

  // Reads the frame, once the whole reply is in.
  void decode_frame() {
    if (where == Where::List) {
      fail(parse_failure(simdjson::INCOMPLETE_ARRAY_OR_OBJECT).text);
      return;
    }
    try {
      od::document doc = take(parser.iterate(padded(frame)));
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
          if (seen_before(root_unknown, key))
            throw shape_failure(fmt::format(R"(duplicate field "{}")", key));
          skip_checked(f.value());
          continue;
        }
        if (files_seen) throw shape_failure(R"(duplicate field "files")");
        files_seen = true;
        od::value files = f.value();
        const auto files_type = take(files.type());
        if (files_type != od::json_type::array) {
          throw shape_failure(
              fmt::format("files: expected an array, found {}", found_text(files, files_type)));
        }
        // The list itself was read as it came; here it stands as [].
        for (auto item : take(files.get_array())) skip_checked(take(std::move(item)));
      }
      // Anything after the root value is an error; at the end of the text there is no location.
      const char* trailing = nullptr;
      if (!doc.current_location().get(trailing)) throw parse_failure(simdjson::TRAILING_CONTENT);
      if (!files_seen) throw shape_failure(R"(missing field "files")");
    } catch (Failure& f) {
      fail(std::move(f.text));
    }
  }
};

ManifestReader::ManifestReader(std::size_t expected_size, std::size_t window)
    : state_(std::make_unique<State>()) {
  if (expected_size > 0)
    state_->builder.reserve(std::min(kMaxManifestFiles, expected_size / kShortestEntry + 1), expected_size);
  state_->window_size = window;
  state_->window.reserve(std::min(window, kWindow) + std::min(window, kWindow) / 4);
}

ManifestReader::~ManifestReader() = default;

std::expected<void, std::string> ManifestReader::feed(std::string_view piece) {
  state_->read(piece);
  if (state_->error) return std::unexpected(*state_->error);
  return {};
}

std::expected<Manifest, std::string> ManifestReader::finish() {
  if (!state_->error) state_->decode_frame();
  if (state_->error) return std::unexpected(*state_->error);
  return std::move(state_->builder.manifest);
}

std::expected<Manifest, std::string> decode_manifest(std::string_view json_text) {
  ManifestReader reader(json_text.size());
  if (auto fed = reader.feed(json_text); !fed) return std::unexpected(std::move(fed.error()));
  return reader.finish();
}

}  // namespace porvik
