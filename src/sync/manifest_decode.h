#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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

  // Leaves out the entries `drop` answers true for; the others keep their order.
  template <typename Drop>
  void erase_if(Drop drop) {
    std::erase_if(records_, [&](const Record& r) { return drop(entry(r)); });
  }

 private:
  friend class ManifestBuilder;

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
  // Appends a record of these texts and numbers (the builder's and the constructor's one way in).
  void add(const ManifestEntry& e);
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

// Reads a manifest reply piece by piece as it arrives, without ever holding the whole reply: the
// entries of its "files" list are decoded a window of about half a megabyte at a time and only their
// records kept. Unknown members are ignored but must be valid JSON; a member given twice, a missing
// required member or a value of the wrong type fails, and the text names the entry and the member.
// Text that is not JSON fails with the parser's description, which begins "parse error". The entries
// are read in order, so the first fault of the list is the one named; the members around the list
// are read at the end. How the reply is cut into pieces never changes the outcome.
class ManifestReader {
 public:
  // Entries are decoded once about this much of the list has arrived.
  static constexpr std::size_t kWindow = std::size_t{512} << 10;

  // `expected_size`, when known (the reply's declared length), sizes the manifest's storage once.
  // `window` is kWindow but in tests, which cut the list between every two entries with a tiny one.
  explicit ManifestReader(std::size_t expected_size = 0, std::size_t window = kWindow);
  ~ManifestReader();
  ManifestReader(const ManifestReader&) = delete;
  ManifestReader& operator=(const ManifestReader&) = delete;

  // Takes the next piece of the reply. After an error, the reader takes nothing more and finish
  // answers the same error.
  [[nodiscard]] std::expected<void, std::string> feed(std::string_view piece);
  // The manifest once the whole reply has been fed.
  [[nodiscard]] std::expected<Manifest, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole reply at once.
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest(std::string_view json_text);

}  // namespace porvik
