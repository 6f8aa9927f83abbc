#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"

namespace porvik {

// Where the pictures are kept: one SQLite database in the cache folder, a row per content (its SHA-256
// and the summary's compact JSON, or `null` for a file that has no picture). One database rather than a
// file per content: a library of 50,000 small sounds made 50,000 files of a few hundred bytes, each a new
// file to create, write back and give a whole block of the disk, which cost more than downloading the
// sound. It is a cache: nothing in it is flushed to the disk, and a row lost or damaged is made again.
std::filesystem::path summary_store_path(const std::filesystem::path& cache_dir);

// Removes the pictures of the store's former layout, a file per content under summaries/, and the
// folders they leave empty; anything else there stays. Done when a store is first opened.
void remove_former_pictures(const std::filesystem::path& cache_dir);

class SummaryStore {
 public:
  // The store of one cache folder, made and opened on first use and shared by the whole process (the
  // download workers and the page's requests); null when it cannot be opened, and pictures are then
  // made each time they are asked for.
  static SummaryStore* of(const std::filesystem::path& cache_dir);

  SummaryStore(const SummaryStore&) = delete;
  SummaryStore& operator=(const SummaryStore&) = delete;
  ~SummaryStore();  // writes what still waits

  // The text kept for `sha256`, written or still waiting; nothing when there is none.
  std::optional<std::string> find(std::string_view sha256);

  // Keeps `text` for `sha256`. Rows wait and are written together, kWriteGroup at a time, or at the
  // latest by flush() or when the process ends: one transaction for many pictures.
  void put(std::string_view sha256, std::string_view text);
  void flush();

  static constexpr std::size_t kWriteGroup = 100;

 private:
  SummaryStore(sqlite::Connection db, sqlite::Statement find, sqlite::Statement put)
      : db_(std::move(db)), find_(std::move(find)), put_(std::move(put)) {}
  void write(const std::vector<std::pair<std::string, std::string>>& rows);

  std::mutex db_mutex_;  // one statement or transaction at a time on the connection, and its statements
  sqlite::Connection db_;
  sqlite::Statement find_;  // prepared once: a sync asks for tens of thousands
  sqlite::Statement put_;
  std::mutex waiting_mutex_;  // guards the rows not yet written
  std::vector<std::pair<std::string, std::string>> waiting_;
};

}  // namespace porvik
