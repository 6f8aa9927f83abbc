#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace porvik {

// The account's whole library as the service lists it, in the service's order. The entries are kept
// as places in the reply's text (only a text that had escapes is kept apart, unescaped), so a library
// of 200,000 sounds costs its reply and a hundred bytes a sound rather than eight strings each.
class Manifest {
 public:
  Manifest() = default;
  // A manifest of these entries, its texts copied into one text of its own.
  Manifest(const std::vector<ManifestFile>& files);  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // The entry at `index`: views into this manifest, valid while it lives and is not changed.
  ManifestEntry operator[](std::size_t index) const { return entry(records_[index]); }
  // Copies of every entry, in order.
  std::vector<ManifestFile> files() const;

  // Leaves out the entries `drop` answers true for; the others keep their order.
  template <typename Drop>
  void erase_if(Drop drop) {
    std::erase_if(records_, [&](const Record& r) { return drop(entry(r)); });
  }

 private:
  friend struct ManifestBuilder;

  // A text of the manifest: where it starts and how long it is. Starts at or past kApart are in
  // apart_ (texts that were unescaped), the others in text_.
  struct Text {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  static constexpr std::uint32_t kApart = 1u << 31;
  enum Has : std::uint8_t { HasBpm = 1, HasKey = 2, HasBars = 4 };
  struct Record {
    Text sample_id, pack_code, path, name, type, instrument, key, sha256;
    std::int64_t bpm = 0;
    std::int64_t bars = 0;
    std::uint64_t bytes = 0;
    std::uint8_t has = 0;
  };

  std::string_view view(Text t) const {
    return t.at >= kApart ? std::string_view(apart_).substr(t.at - kApart, t.size)
                          : std::string_view(text_).substr(t.at, t.size);
  }
  ManifestEntry entry(const Record& r) const;

  std::string text_;   // the reply as it came, or the texts of the entries given
  std::string apart_;  // texts that had escapes, unescaped
  std::vector<Record> records_;
};

// The most files a manifest may list. Each costs a few hundred bytes while a sync plans (its text, its
// record, the parser's index of it, its row of the index), so this bound, with the reply's size
// limit, keeps the program's memory bounded whatever the service sends.
inline constexpr std::size_t kMaxManifestFiles = 200'000;

// Decodes a manifest reply in one pass without building a document tree (a library of a hundred
// thousand sounds is a reply of tens of megabytes). Unknown members are ignored but must be valid
// JSON; a member given twice, a missing required member or a value of the wrong type fails, and the
// text names the entry and the member. Text that is not JSON fails with the parser's description,
// which begins "parse error".
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest(std::string_view json_text);

// The same on a reply body read in place and then kept by the manifest: the parser reads ahead in
// blocks, so a body with enough spare capacity past its end (as net::http_send leaves it) is not
// copied first.
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest_in_place(std::string body);

}  // namespace porvik
