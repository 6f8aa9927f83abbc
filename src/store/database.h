#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/known_files.h"
#include "store/records.h"
#include "store/sqlite.h"

namespace porvik {

// The index of synced files and installed plug-ins: the one open handle of library.sqlite behind a
// blocking mutex. Every operation takes the mutex for exactly one statement, run to its end.
class LibraryDb {
 public:
  explicit LibraryDb(sqlite::Connection connection) : db_(std::move(connection)) {}

  // Every row with its stamp. A failure to read the index is the database's error text: taking an
  // unreadable index for an empty one would download the whole library again. With `look`, every
  // row's file is looked at too (as take_looks does), while the rows are still being read.
  [[nodiscard]] std::expected<KnownFiles, std::string> known_files(bool look = false);
  void forget_file(std::string_view sample_id);
  void record_file(const ManifestFile& file, const std::string& local_path);

  // What a file looked like when it was verified at `local_path`, in a table of our own beside the
  // declared ones (which stay exactly as they are).
  void record_stamp(std::string_view sample_id, std::string_view local_path, const FileStamp& stamp);
  void forget_stamp(std::string_view sample_id);

  // Downloads that can continue where they stopped, by the text of their .part file's path.
  std::optional<PartialDownload> partial_download(const std::string& part_path);
  void record_partial_download(const std::string& part_path, const PartialDownload& partial);
  void forget_partial_download(const std::string& part_path);

  // Makes the statements run while it lives (from any thread) one transaction, so a group of rows
  // costs one commit; should the commit fail, the rows are lost together, as rows may be (the next
  // sync fetches their files again).
  class Batch {
   public:
    explicit Batch(LibraryDb& db);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch();

   private:
    LibraryDb& db_;
    bool open_ = false;
  };

  // Points a row at the place its file moved to (its stamp is recorded again by the mover).
  void move_file(std::string_view sample_id, std::string_view local_path);

  // The packs of the library as the last sync saw them in the manifest, sorted by code; the sync
  // replaces them all at once.
  void record_library_packs(const std::vector<PackTotals>& packs);
  std::vector<PackTotals> library_packs();
  // What the index records on this computer, per pack (sorted by code) and in all.
  std::vector<PackTotals> local_packs();
  FileTotals local_totals();
  // The sample ids of a pack's rows.
  std::vector<std::string> pack_sample_ids(std::string_view pack_code);

  // The packs the user does not keep on this computer (all are kept unless named here), sorted.
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> packs_not_kept();
  [[nodiscard]] std::expected<void, std::string> set_pack_kept(std::string_view pack_code, bool keep);

  // The folder a move of the library is taking files from, while one is unfinished (stopped, or cut
  // off by a crash): the next move or sync carries on.
  std::optional<std::string> unfinished_move();
  [[nodiscard]] std::expected<void, std::string> record_unfinished_move(
      const std::optional<std::string>& from_folder);

  [[nodiscard]] std::expected<std::vector<LocalFile>, std::string> list_files();
  // The same rows one at a time, without collecting them: `visit` sees each in turn (the same record,
  // refilled). Stops at the first row that cannot be read.
  [[nodiscard]] std::expected<void, std::string> visit_files(
      const std::function<void(const LocalFile&)>& visit);
  // The row of one sound, or nothing when the index has none by that id.
  [[nodiscard]] std::expected<std::optional<LocalFile>, std::string> find_file(std::string_view sample_id);
  // How many files the index holds (0 when it cannot tell): a size hint, not a promise.
  std::size_t file_count();
  std::vector<std::pair<std::string, std::string>> installed_plugin_versions();
  void record_plugin(const std::string& slug, const std::string& version);

 private:
  // The statement in `slot`, prepared on first use and kept (its user resets it after its step), for the
  // rows a sync writes per file (tens of thousands of times a run); null when it cannot be prepared.
  // Under mutex_.
  sqlite::Statement* reused(std::optional<sqlite::Statement>& slot, std::string_view sql);

  std::mutex mutex_;
  sqlite::Connection db_;
  std::optional<sqlite::Statement> record_file_;  // after db_: finalized before it closes
  std::optional<sqlite::Statement> record_stamp_;
};

// Creates the data and configuration folders, opens library.sqlite in the data folder and applies the
// schema. Answers the open index or the error's text.
[[nodiscard]] std::expected<std::unique_ptr<LibraryDb>, std::string> open_library_db(
    const std::filesystem::path& data_dir, const std::filesystem::path& config_dir);

}  // namespace porvik
