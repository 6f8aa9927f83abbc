#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/text_table.h"
#include "platform/files.h"

namespace porvik {

// What the index remembers of a sound for the next sync plan: its row, what the file looked like
// when it was verified there (nothing for a row written before such looks were kept), and what it
// looks like now (nothing when no file is there), once take_looks has looked.
struct KnownFile {
  std::string_view sample_id;
  std::string_view sha256;
  std::string_view local_path;
  std::optional<FileStamp> stamp;
  std::optional<FileStamp> look;
};

// The index as the sync plan reads it: the rows in the order read, their texts kept in one arena
// and found by sample id through a flat table, so a library of 50,000 sounds costs a few dozen
// allocations rather than several per sound.
class KnownFiles {
 public:
  KnownFiles() = default;
  KnownFiles(KnownFiles&&) = default;
  KnownFiles& operator=(KnownFiles&&) = default;

  // Room for `count` rows, so neither the rows nor their index is moved while they are read.
  void reserve(std::size_t count) {
    rows_.reserve(count);
    by_id_.reserve(count);
  }

  // Adds a row; a sample id read twice keeps its first row.
  void add(std::string_view sample_id, std::string_view sha256, std::string_view local_path);

  const KnownFile* find(std::string_view sample_id) const;
  KnownFile* find(std::string_view sample_id);
  bool contains(std::string_view sample_id) const { return find(sample_id) != nullptr; }
  // The row of `sample_id`; throws std::out_of_range when there is none.
  const KnownFile& at(std::string_view sample_id) const;
  // The position of a row in rows().
  std::size_t position(const KnownFile& row) const { return static_cast<std::size_t>(&row - rows_.data()); }

  std::span<const KnownFile> rows() const { return rows_; }
  std::span<KnownFile> rows() { return rows_; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Whether take_looks has looked at every row's file.
  bool looked() const { return looked_; }
  void set_looked() { looked_ = true; }

 private:
  TextArena text_;
  std::vector<KnownFile> rows_;
  TextIndex by_id_;
  bool looked_ = false;
};

// Takes the look (file_stamp) of every row's file, on a few threads at once and folder by folder,
// so a sync can do it while the manifest is still on its way.
void take_looks(KnownFiles& known);

}  // namespace porvik
