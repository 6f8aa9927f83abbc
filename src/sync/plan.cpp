#include "sync/plan.h"

#include <string_view>
#include <system_error>
#include <unordered_set>

#include "sync/database.h"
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

bool in_place(const ManifestFile& file, const std::string& folder_text,
              const std::unordered_map<std::string, KnownFile>& known) {
  if (destination_problem(file)) return false;
  const auto row = known.find(file.sample_id);
  if (row == known.end() || row->second.sha256 != file.sha256) return false;
  const std::string dest = destination_text(folder_text, file);
  if (!same_path(row->second.local_path, dest)) return false;
  std::error_code ec;
  const auto size = fs::file_size(path_from_text(dest), ec);  // follows links
  return !ec && size == file.bytes;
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
      ++plan.removed;
    }
  }
  const std::string folder_text = path_text(folder);
  // The files to download are kept where the manifest holds them, in its order: a second list of a
  // large library would cost as much memory again.
  std::erase_if(manifest.files, [&](const ManifestFile& file) {
    if (!in_place(file, folder_text, known)) return false;
    ++plan.up_to_date;
    return true;
  });
  for (const auto& file : manifest.files) plan.bytes_total += file.bytes;
  plan.to_download = std::move(manifest.files);
  plan.files_total = plan.to_download.size();
  return plan;
}

}  // namespace porvik
