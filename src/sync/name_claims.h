#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/text_table.h"

namespace porvik {

// The files a sync's downloads write: each entry's destination, and its temporary file beside it
// (part_text). The first entry in manifest order to claim a destination keeps it, whether it is
// fetched or already in place; a later entry that needs the same file, or whose destination or
// temporary file is an earlier entry's temporary file or destination, is refused, so two downloads
// never write one file. Names are compared as destination_key compares them.
//
// No name is kept: only a hash of each claimed destination's key and the entry that claimed it. A
// hash met again is confirmed on the earlier entry's own destination, which the caller writes out
// again (destination_of), so a library of 200,000 sounds costs its table of 8-byte slots.
class NameClaims {
 public:
  enum class Outcome {
    Granted,        // the destination and its temporary file are now the entry's own
    SameFile,       // an earlier entry goes to the same destination
    SameTemporary,  // a temporary file and a destination, or two temporary files, are one file
  };

  // Writes the destination (as destination_text builds it) of an entry that claimed one over `out`.
  using DestinationOf = std::function<void(std::uint32_t entry, std::string& out)>;
  using Hash = std::uint32_t (*)(std::string_view key);

  explicit NameClaims(DestinationOf destination_of, Hash hash = text_hash)
      : destination_of_(std::move(destination_of)), hash_(hash) {}

  void reserve(std::size_t entries) { destinations_.reserve(entries); }

  // Claims the destination `dest` (text, as destination_text builds it) and its temporary file for
  // the entry `entry`.
  Outcome claim(std::uint32_t entry, std::string_view dest);

 private:
  bool temporary_collides(std::string_view dest);
  // Whether an earlier entry claimed `text` as its destination (`text` need not be in key form).
  bool claimed(std::string_view text);
  // Whether an earlier entry claimed the key `key` (of this `hash`) in `index`.
  bool claimed_key(const KeyIndex& index, std::string_view key, std::uint32_t hash);

  DestinationOf destination_of_;
  Hash hash_;
  KeyIndex destinations_;  // every claimed destination's key
  // The claimed destinations whose names end in ".part": only these can be another entry's
  // temporary file, so an entry looks for its own temporary file's name only once there are some.
  KeyIndex part_named_;
  std::string key_;
  std::string other_;
  std::string earlier_;
};

}  // namespace porvik
