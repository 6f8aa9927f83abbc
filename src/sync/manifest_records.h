#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_table.h"
#include "store/records.h"

namespace porvik {

// The account's whole library as the service lists it, in the service's order. Each entry's own
// texts (sample id, path, name, SHA-256) are copied into one text, one after another; the texts that
// repeat across a library (pack codes, types, instruments, keys) are kept once each. A library of
// 200,000 sounds costs about 180 bytes a sound, and nothing of the reply it came in.
class Manifest {
 public:
  Manifest() = default;
  // A manifest of these entries.
  Manifest(const std::vector<ManifestFile>& files);  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // The entry at `index`: views into this manifest, valid while it lives and is not changed.
  ManifestEntry operator[](std::size_t index) const { return entry(records_[index]); }
  // Copies of every entry, in order.
  std::vector<ManifestFile> files() const;

  // Room for `count` entries whose own texts take `text_size` bytes, so neither list moves as it grows.
  void reserve(std::size_t count, std::size_t text_size);
  // Appends a copy of the entry.
  void add(const ManifestEntry& e);
  // The bytes the entries' own texts take; at most 4 GiB, as records keep 32-bit places in them.
  std::size_t text_size() const { return text_.size(); }

  // Leaves out the entries `drop` answers true for; the others keep their order.
  template <typename Drop>
  void erase_if(Drop drop) {
    std::erase_if(records_, [&](const Record& r) { return drop(entry(r)); });
  }

 private:
  enum Has : std::uint8_t { HasBpm = 1, HasKey = 2, HasBars = 4 };
  // The entry's own texts lie in text_ from `at` on, in this order: sample id, path, name, SHA-256;
  // a name that is its path's file name without the extension, as most are, is not kept again
  // (kNameIsStem). The others are numbers of texts kept once (words_).
  struct Record {
    std::uint32_t at = 0;
    std::uint32_t sample_id_size = 0, path_size = 0, name_size = 0, sha256_size = 0;
    std::uint32_t pack_code = 0, type = 0, instrument = 0, key = 0;
    std::uint8_t has = 0;
    std::int64_t bpm = 0;
    std::int64_t bars = 0;
    std::uint64_t bytes = 0;
  };

  static constexpr std::uint32_t kNameIsStem = 0xFFFF'FFFF;

  ManifestEntry entry(const Record& r) const;
  std::uint32_t word(std::string_view text);

  std::string text_;
  TextArena word_text_;
  KeyIndex word_index_;
  std::vector<std::string_view> words_;
  std::vector<Record> records_;
};

// The most files a manifest may list. Each costs a few hundred bytes while a sync plans (its texts,
// its record, its row of the index), so this bound, with the reply's size limit, keeps the program's
// memory bounded whatever the service sends.
inline constexpr std::size_t kMaxManifestFiles = 200'000;

}  // namespace porvik
