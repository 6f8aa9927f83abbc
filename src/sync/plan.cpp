#include "sync/plan.h"

#include <string_view>
#include <system_error>
#include <unordered_set>

#include "platform/files.h"
#include "sync/database.h"
#include "sync/hashing.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Removes the file at `path` but never a folder; whatever goes wrong is ignored, since the row is
// dropped either way and the file then simply stays untracked.
void delete_recorded_file(const std::string& path) {
  std::error_code ec;
  const fs::path p = path_from_text(path);
  if (fs::is_directory(fs::symlink_status(p, ec))) return;
  fs::remove(p, ec);
}

bool in_place(const ManifestFile& file, const std::string& dest,
              const std::unordered_map<std::string, KnownFile>& known, LibraryDb& db) {
  const auto row = known.find(file.sample_id);
  if (row == known.end() || row->second.sha256 != file.sha256) return false;
  if (!same_path(row->second.local_path, dest)) return false;
  const fs::path path = path_from_text(dest);
  const auto look = file_stamp(path);  // follows links
  if (!look || look->size != file.bytes) return false;
  if (row->second.stamp) return *row->second.stamp == *look;
  // Verified before looks were kept: the content is checked once, and then its look stands for it.
  const auto digest = sha256_file(path);
  if (!digest || *digest != file.sha256) return false;
  db.record_stamp(file.sample_id, row->second.local_path, *look);
  return true;
}

}  // namespace

SyncPlan plan_sync(Manifest manifest, const fs::path& folder,
                   const std::unordered_map<std::string, KnownFile>& known, LibraryDb& db) {
  SyncPlan plan;
  {
    std::unordered_set<std::string_view> listed;
    listed.reserve(manifest.files.size());
    for (const auto& f : manifest.files) listed.insert(f.sample_id);
    for (const auto& [sample_id, row] : known) {
      if (listed.contains(sample_id)) continue;
      delete_recorded_file(row.local_path);
      db.forget_file(sample_id);
      db.forget_stamp(sample_id);
      ++plan.removed;
    }
  }
  const std::string folder_text = path_text(folder);
  // Two entries with one destination would write one file from two downloads.
  std::unordered_set<std::string> destinations;
  destinations.reserve(manifest.files.size());
  for (auto& file : manifest.files) {
    plan.bytes_total += file.bytes;
    const bool safe = !destination_problem(file);
    const std::string dest = destination_text(folder_text, file);
    if (safe && !destinations.insert(destination_key(dest)).second) {
      // Its row, if any, names another sound's file.
      if (known.contains(file.sample_id)) {
        db.forget_file(file.sample_id);
        db.forget_stamp(file.sample_id);
      }
      plan.refused.push_back({std::move(file), kSameDestinationText});
      continue;
    }
    if (safe && in_place(file, dest, known, db)) {
      plan.bytes_total -= file.bytes;
      ++plan.up_to_date;
      continue;
    }
    plan.to_download.push_back(std::move(file));
  }
  plan.files_total = plan.to_download.size() + plan.refused.size();
  return plan;
}

}  // namespace porvik
