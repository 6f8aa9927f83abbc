#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_table.h"

namespace porvik {

// The files a sync's downloads write: each entry's destination, and its temporary file beside it
// (part_text). The first entry in manifest order to claim a destination keeps it, whether it is
// fetched or already in place; a later entry that needs the same file, or whose destination or
// temporary file is an earlier entry's temporary file or destination, is refused, so two downloads
// never write one file. Names are compared as destination_key compares them.
class NameClaims {
 public:
  enum class Outcome {
    Granted,        // the destination and its temporary file are now the entry's own
    SameFile,       // an earlier entry goes to the same destination
    SameTemporary,  // a temporary file and a destination, or two temporary files, are one file
  };

  void reserve(std::size_t entries) { destinations_.reserve(entries); }

  // Claims the destination `dest` (text, as destination_text builds it) and its temporary file.
  Outcome claim(std::string_view dest);

 private:
  bool temporary_collides(std::string_view dest);
  // Whether an earlier entry claimed `text` as its destination (`text` need not be in key form).
  bool claimed(std::string_view text);

  TextArena text_;
  TextIndex destinations_;  // every claimed destination's key
  // The claimed destinations whose names end in ".part": only these can be another entry's
  // temporary file, so an entry looks for its own temporary file's name only once there are some.
  TextIndex part_named_;
  std::string key_;
  std::string other_;
};

}  // namespace porvik
