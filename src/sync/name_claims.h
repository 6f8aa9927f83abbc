#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_table.h"

namespace porvik {

// The files a sync's downloads write: each entry's destination, and its temporary file beside it
// (part_text). The first entry in manifest order to claim a name keeps it, whether it is fetched or
// already in place; a later entry that needs one of its names is refused, so two downloads never
// write one file. Names are compared as destination_key compares them.
class NameClaims {
 public:
  enum class Outcome {
    Granted,        // both names are now the entry's own
    SameFile,       // an earlier entry goes to the same destination
    SameTemporary,  // a temporary file and a destination, or two temporary files, are one file
  };

  void reserve(std::size_t entries) { names_.reserve(entries * 2); }

  // Claims the destination `dest` (text, as destination_text builds it) and its temporary file.
  Outcome claim(std::string_view dest);

 private:
  enum Kind : std::uint32_t { kDestination, kTemporary };

  TextArena text_;
  TextIndex names_;  // each claimed name's key, and whether it is a destination or a temporary file
  std::string key_;
  std::string part_;
};

}  // namespace porvik
