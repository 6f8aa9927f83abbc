#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/text_table.h"
#include "platform/files.h"

namespace porvik {

// What the index remembers of a sound for the next sync plan: its row, what the file looked like
// when it was verified there (nothing for a row written before such looks were kept), and what it
// looks like now (nothing when no file is there), once take_looks has looked. The texts are kept by
// the KnownFiles it belongs to, packed: the path as its folder's text (shared by the files of that
// folder) and its name, the SHA-256 as 32 bytes when it is 64 lowercase hex digits (as the index
// writes it); any other text is kept as it is. Each text reads back exactly as it was added.
class KnownFile {
 public:
  // A row's flags live in the arena beside its texts, where a copy would share them: rows are only
  // moved, by the list that holds them.
  KnownFile(const KnownFile&) = delete;
  KnownFile& operator=(const KnownFile&) = delete;
  KnownFile(KnownFile&&) = default;
  KnownFile& operator=(KnownFile&&) = default;

  std::string_view sample_id() const;
  std::string sha256() const;
  // Whether the row's SHA-256 is this text, without spelling it out.
  bool sha256_is(std::string_view text) const;
  std::string local_path() const;
  // The same written over `out`, whose buffer is reused.
  void local_path(std::string& out) const;
  // Whether the row's path is this text, byte for byte.
  bool local_path_is(std::string_view text) const;

  std::optional<FileStamp> stamp() const;
  std::optional<FileStamp> look() const;
  void set_stamp(const FileStamp& stamp);
  void set_look(const std::optional<FileStamp>& look);

 private:
  friend class KnownFiles;
  KnownFile(char* text, const char* folder) : text_(text), folder_(folder) {}

  std::string_view folder() const;
  // The name of the file, and where the SHA-256 begins after it.
  std::pair<std::string_view, const char*> name() const;

  // The row's own texts, in the arena: a byte of flags, the sample id, the name, the SHA-256. The flags
  // say whether there is a stamp and a look, so that a row is 48 bytes.
  char* text_;
  const char* folder_;  // the folder's text, in the arena
  FileStamp stamp_;
  FileStamp look_;
};

// The index as the sync plan reads it: the rows in the order read, their texts kept in one arena
// and found by sample id through a flat table of hashes, so a library of 200,000 sounds costs a few
// hundred allocations and about 130 bytes a sound (its row, its texts and its slots).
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
  // How many rows there is room for before the rows move.
  std::size_t capacity() const { return rows_.capacity(); }
  bool empty() const { return rows_.empty(); }

  // Whether take_looks has looked at every row's file.
  bool looked() const { return looked_; }
  void set_looked() { looked_ = true; }

 private:
  const char* keep_folder(std::string_view folder);

  TextArena text_;
  std::vector<KnownFile> rows_;
  KeyIndex by_id_;
  // The folders the rows' files are in, each kept once; rows come in the order their files were
  // written, so the folder of the last row is tried first.
  std::vector<const char*> folders_;
  KeyIndex folder_index_;
  const char* last_folder_ = nullptr;
  bool looked_ = false;
};

// Takes the look (file_stamp) of every row's file, on a few threads at once and folder by folder,
// so a sync can do it while the manifest is still on its way.
void take_looks(KnownFiles& known);

// Takes the looks of rows while more rows are still being read: each run of rows goes to one of a few
// threads as soon as it is complete, so the looks are done about when the reading is. Rows are added
// through it; none that a thread may be looking at ever moves: the rows are reserved first
// (KnownFiles::reserve), and a row beyond that room waits until the threads are done. A row's look is
// its thread's alone until finish, so nothing else of a row may be set before then.
class LookAhead {
 public:
  explicit LookAhead(KnownFiles& known);
  ~LookAhead();
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  void add(std::string_view sample_id, std::string_view sha256, std::string_view local_path);
  // Looks at the rows not looked at yet and waits for every look; then known.looked().
  void finish();

 private:
  void work();
  // Lets the threads finish what they were handed and waits for them.
  void stop();

  KnownFiles& known_;
  KnownFile* rows_;         // the reserved rows, which do not move while the threads run
  std::size_t room_;        // how many there is room for
  std::size_t handed_ = 0;  // rows handed to the threads (in runs)
  std::size_t ready_ = 0;   // rows complete, to be handed
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<std::jthread> threads_;
};

}  // namespace porvik
