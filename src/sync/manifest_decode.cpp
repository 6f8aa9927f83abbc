#include "sync/manifest_decode.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "common/json.h"

namespace porvik {

namespace {

using Generic = nlohmann::json;
using string_t = Generic::string_t;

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

// Where the decoder is in the document.
enum class At { Root, RootMember, FilesValue, FilesItem, EntryMember, EntryValue, Done };

// A SAX consumer that builds the entries directly. Every callback answers false to stop the parse
// at the first problem, whose text is kept in `error`.
class ManifestSax {
 public:
  Manifest manifest;
  std::string error;

  bool null() { return value("null"); }
  bool boolean(bool v) { return value(v ? "true" : "false"); }
  bool binary(Generic::binary_t&) { return value("binary data"); }

  bool number_integer(std::int64_t v) {
    if (skip_pending()) return true;
    if (at_ != At::EntryValue) return value(fmt::to_string(v));
    switch (field_) {
      case Bpm:
        entry_.bpm = v;
        return took();
      case Bars:
        entry_.bars = v;
        return took();
      case Bytes:
        if (v < 0) return wrong("an integer from 0 to 18446744073709551615", fmt::to_string(v));
        entry_.bytes = static_cast<std::uint64_t>(v);  // "-0"
        return took();
      default:
        return wrong_type(fmt::to_string(v));
    }
  }

  bool number_unsigned(std::uint64_t v) {
    if (skip_pending()) return true;
    if (at_ != At::EntryValue) return value(fmt::to_string(v));
    switch (field_) {
      case Bytes:
        entry_.bytes = v;
        return took();
      case Bpm:
      case Bars:
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return wrong("a signed 64-bit integer or null", fmt::to_string(v));
        }
        (field_ == Bpm ? entry_.bpm : entry_.bars) = static_cast<std::int64_t>(v);
        return took();
      default:
        return wrong_type(fmt::to_string(v));
    }
  }

  bool number_float(double, const string_t& text) { return value(text); }

  bool string(string_t& v) {
    if (skip_pending()) return true;
    if (at_ != At::EntryValue) return value("a string");
    switch (field_) {
      case SampleId:
        entry_.sample_id = std::move(v);
        break;
      case PackCode:
        entry_.pack_code = std::move(v);
        break;
      case Path:
        entry_.path = std::move(v);
        break;
      case Name:
        entry_.name = std::move(v);
        break;
      case Type:
        entry_.type = std::move(v);
        break;
      case Instrument:
        entry_.instrument = std::move(v);
        break;
      case Key:
        entry_.key = std::move(v);
        break;
      case Sha256:
        entry_.sha256 = std::move(v);
        break;
      default:
        return wrong_type("a string");
    }
    return took();
  }

  bool start_object(std::size_t) {
    if (skipping_) return ++skip_depth_, true;
    switch (at_) {
      case At::Root:
        at_ = At::RootMember;
        return true;
      case At::FilesItem:
        entry_ = ManifestFile{};
        seen_ = 0;
        entry_unknown_.clear();
        at_ = At::EntryMember;
        return true;
      default:
        return value("an object");
    }
  }

  bool end_object() {
    if (skipping_) return leave_skipped();
    if (at_ == At::RootMember) {
      if (!files_seen_) return fail(R"(missing field "files")");
      at_ = At::Done;
      return true;
    }
    // The end of an entry.
    for (int f = 0; f < Unknown; ++f) {
      if ((kRequired & (1u << f)) && !(seen_ & (1u << f))) {
        return fail(fmt::format(R"(files[{}]: missing field "{}")", manifest.files.size(), kFieldNames[f]));
      }
    }
    if (manifest.files.size() >= kMaxManifestFiles) return fail(fmt::format("more than {} files", kMaxManifestFiles));
    manifest.files.push_back(std::move(entry_));
    at_ = At::FilesItem;
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_) return ++skip_depth_, true;
    if (at_ == At::FilesValue) {
      at_ = At::FilesItem;
      return true;
    }
    return value("an array");
  }

  bool end_array() {
    if (skipping_) return leave_skipped();
    at_ = At::RootMember;  // only the files array is ever entered
    return true;
  }

  bool key(string_t& k) {
    if (skipping_) return true;
    if (at_ == At::RootMember) {
      if (k == "files") {
        if (files_seen_) return fail(R"(duplicate field "files")");
        files_seen_ = true;
        at_ = At::FilesValue;
        return true;
      }
      if (!note_unknown(root_unknown_, k, "")) return false;
      return skip_next_value();
    }
    // An entry member.
    field_ = field_of(k);
    if (field_ == Unknown) {
      if (!note_unknown(entry_unknown_, k, entry_label())) return false;
      return skip_next_value();
    }
    if (seen_ & (1u << field_)) return fail(fmt::format(R"({}: duplicate field "{}")", entry_label(), k));
    seen_ |= 1u << field_;
    at_ = At::EntryValue;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

 private:
  // A scalar (or the start of a container) where the decoder has no use for one.
  bool value(std::string_view found) {
    if (skip_pending()) return true;
    switch (at_) {
      case At::Root:
        return fail(fmt::format("expected an object, found {}", found));
      case At::FilesValue:
        return fail(fmt::format("files: expected an array, found {}", found));
      case At::FilesItem:
        return fail(fmt::format("files[{}]: expected an object, found {}", manifest.files.size(), found));
      case At::EntryValue:
        if (field_ == Bpm || field_ == Bars || field_ == Key) {
          if (found == "null") return took();  // absent and null mean the same: none
        }
        return wrong_type(found);
      default:
        return fail(fmt::format("unexpected {}", found));
    }
  }

  bool wrong_type(std::string_view found) {
    switch (field_) {
      case Bpm:
      case Bars:
        return wrong("a signed 64-bit integer or null", found);
      case Key:
        return wrong("a string or null", found);
      case Bytes:
        return wrong("an integer from 0 to 18446744073709551615", found);
      default:
        return wrong("a string", found);
    }
  }

  bool wrong(std::string_view expected, std::string_view found) {
    return fail(
        fmt::format("{}.{}: expected {}, found {}", entry_label(), kFieldNames[field_], expected, found));
  }

  bool took() {
    at_ = At::EntryMember;
    return true;
  }

  std::string entry_label() const { return fmt::format("files[{}]", manifest.files.size()); }

  // Unknown members are ignored, but naming one twice is still ambiguous.
  bool note_unknown(std::vector<std::string>& names, const string_t& k, std::string_view where) {
    for (const auto& seen : names) {
      if (seen == k) {
        return fail(where.empty() ? fmt::format(R"(duplicate field "{}")", k)
                                  : fmt::format(R"({}: duplicate field "{}")", where, k));
      }
    }
    names.push_back(k);
    return true;
  }

  bool skip_next_value() {
    skipping_ = true;
    skip_depth_ = 0;
    return true;
  }

  // A scalar that is the whole of a skipped value ends the skip; inside a skipped container it is
  // just passed over.
  bool skip_pending() {
    if (!skipping_) return false;
    if (skip_depth_ == 0) skipping_ = false;
    return true;
  }

  bool leave_skipped() {
    if (--skip_depth_ == 0) skipping_ = false;
    return true;
  }

  bool fail(std::string text) {
    error = std::string(kInvalidManifest) + text;
    return false;
  }

  At at_ = At::Root;
  Field field_ = Unknown;
  ManifestFile entry_;
  unsigned seen_ = 0;
  bool files_seen_ = false;
  bool skipping_ = false;
  int skip_depth_ = 0;
  std::vector<std::string> root_unknown_;
  std::vector<std::string> entry_unknown_;
};

}  // namespace

std::expected<Manifest, std::string> decode_manifest(std::string_view json_text) {
  ManifestSax sax;
  bool ok = false;
  try {
    ok = Generic::sax_parse(json_text.begin(), json_text.end(), &sax, nlohmann::detail::input_format_t::json,
                            true);
  } catch (const Generic::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(sax.error.empty() ? std::string("invalid manifest") : std::move(sax.error));
  return std::move(sax.manifest);
}

}  // namespace porvik
