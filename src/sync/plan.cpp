#include "sync/plan.h"

#include <string_view>
#include <system_error>

#include "common/text_table.h"
#include "platform/files.h"
#include "sync/database.h"
#include "sync/hashing.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Removes the file at `path` but never a folder; whatever goes wrong is ignored, since the row is
// dropped either way and the file then simply stays untracked. Answers whether a file went.
bool delete_recorded_file(std::string_view path) {
  std::error_code ec;
  const fs::path p = system_path(path_from_text(path));
  if (fs::is_directory(fs::symlink_status(p, ec))) return false;
  return fs::remove(p, ec);
}

bool in_place(const ManifestFile& file, const KnownFile* row, const std::string& dest, LibraryDb& db) {
  if (!row || row->sha256 != file.sha256) return false;
  // The look was taken at the row's path: the same file as the destination exactly when this holds.
  if (!same_path(row->local_path, dest)) return false;
  const auto& look = row->look;  // follows links
  if (!look || look->size != file.bytes) return false;
  if (row->stamp) return *row->stamp == *look;
  // Verified before looks were kept: the content is checked once, and then its look stands for it.
  const auto digest = sha256_file(path_from_text(dest));
  if (!digest || *digest != file.sha256) return false;
  db.record_stamp(file.sample_id, row->local_path, *look);
  return true;
}

}  // namespace

SyncPlan plan_sync(Manifest manifest, const fs::path& folder, KnownFiles known, LibraryDb& db) {
  if (!known.looked()) take_looks(known);
  std::vector<ManifestFile>& files = manifest.files;
  SyncPlan plan;

  // Each entry's row, found once; the rows no entry names are the sounds that left the library.
  std::vector<const KnownFile*> rows(files.size());
  {
    std::vector<bool> listed(known.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      rows[i] = known.find(files[i].sample_id);
      if (rows[i]) listed[known.position(*rows[i])] = true;
    }
    bool deleted = false;
    for (const auto& row : known.rows()) {
      if (listed[known.position(row)]) continue;
      deleted |= delete_recorded_file(row.local_path);
      db.forget_file(row.sample_id);
      db.forget_stamp(row.sample_id);
      ++plan.removed;
    }
    // A file deleted just now may have been where a listed sound's row points too (an index from
    // before destinations were checked): what was seen of the files before is no longer certain.
    if (deleted) take_looks(known);
  }

  const std::string folder_text = path_text(folder);
  // Two entries with one destination would write one file from two downloads.
  TextArena key_text;
  TextIndex destinations;
  destinations.reserve(files.size());
  std::string dest;
  // Rows an entry that keeps its destination stands for: a later entry of the same sample id does
  // not take them away.
  std::vector<bool> claimed(known.size());
  // The files to download stay where the manifest holds them, in its order: a second list of a
  // large library would cost as much memory again.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ManifestFile& file = files[i];
    const bool safe = !destination_problem(file);
    bool placed = false;
    if (safe) {
      destination_text(dest, folder_text, file);
      placed = in_place(file, rows[i], dest, db);
      std::string key = destination_key(std::move(dest));
      const bool first = destinations.insert(key_text.keep(key), 0).second;
      dest = std::move(key);  // its buffer serves the next entry
      if (!first) {
        // Its row, if any, names another sound's file.
        if (rows[i] && !claimed[known.position(*rows[i])]) {
          db.forget_file(file.sample_id);
          db.forget_stamp(file.sample_id);
        }
        plan.bytes_total += file.bytes;
        plan.refused.push_back({std::move(file), kSameDestinationText});
        continue;
      }
      if (rows[i]) claimed[known.position(*rows[i])] = true;
    }
    if (placed) {
      ++plan.up_to_date;
      continue;
    }
    plan.bytes_total += file.bytes;
    if (kept != i) files[kept] = std::move(file);
    ++kept;
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
  plan.to_download = std::move(files);
  plan.files_total = plan.to_download.size() + plan.refused.size();
  return plan;
}

}  // namespace porvik
