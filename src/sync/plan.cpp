#include "sync/plan.h"

#include <expected>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "store/database.h"
#include "sync/adoption.h"
#include "sync/file_spot.h"
#include "sync/hashing.h"
#include "sync/name_claims.h"
#include "sync/ownership.h"
#include "sync/plan_paths.h"
#include "sync/removal.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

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

SyncPlan plan_sync(Manifest manifest, const fs::path& folder, KnownFiles known, LibraryDb& db,
                   const PlanChoices& choices) {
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
    // Sounds of packs kept elsewhere go as the user asked; sounds that left the library go on their
    // own only while they are few, since a list that lost a large part of the library is more often
    // the service's mistake than the customer's wish.
    const auto chosen = [&](const KnownFile& row) {
      return !choices.not_kept.empty() && choices.not_kept.contains(std::string(row.sample_id));
    };
    FileTotals departed;
    for (const auto& row : known.rows()) {
      if (listed[known.position(row)] || chosen(row)) continue;
      ++departed.files;
      if (row.look) departed.bytes += row.look->size;
    }
    const bool hold = !choices.remove_departed && departed.files > kFewDepartedFiles &&
                      departed.files * kDepartedShareDivisor > known.size();
    if (hold) plan.held = departed;
    bool deleted = false;
    RecordedFileRemover remover(folder);
    for (const auto& row : known.rows()) {
      if (listed[known.position(row)]) continue;
      if (hold && !chosen(row)) continue;
      // A file changed since it was verified is the user's now: it stays, untracked.
      deleted |= remover.remove_if_verified(row);
      db.forget_file(row.sample_id);
      db.forget_stamp(row.sample_id);
      ++plan.removed;
    }
    // A file deleted just now may have been where a listed sound's row points too (an index from
    // before destinations were checked): what was seen of the files before is no longer certain.
    if (deleted) take_looks(known);
  }

  const std::string folder_text = path_text(folder);
  // Two entries with one destination, or one whose temporary file is another's destination, would
  // write one file from two downloads.
  NameClaims claims;
  claims.reserve(files.size());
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
      const auto claim = claims.claim(dest);
      if (claim != NameClaims::Outcome::Granted) {
        // Its row, if any, names another sound's file.
        if (rows[i] && !claimed[known.position(*rows[i])]) {
          db.forget_file(file.sample_id);
          db.forget_stamp(file.sample_id);
        }
        plan.bytes_total += file.bytes;
        plan.refused.push_back({std::move(file), claim == NameClaims::Outcome::SameFile
                                                     ? kSameDestinationText
                                                     : kSameTemporaryText});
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
  adopt_found_files(plan, folder, known, db);
  return plan;
}

}  // namespace porvik
