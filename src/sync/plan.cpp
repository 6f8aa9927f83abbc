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

bool in_place(const ManifestEntry& file, const KnownFile* row, const std::string& dest, LibraryDb& db) {
  if (!row || !row->sha256_is(file.sha256)) return false;
  // The look was taken at the row's path: the same file as the destination exactly when this holds.
  if (!same_path(*row, dest)) return false;
  const auto look = row->look();  // follows links
  if (!look || look->size != file.bytes) return false;
  if (const auto stamp = row->stamp()) return *stamp == *look;
  // Verified before looks were kept: the content is checked once, and then its look stands for it.
  const auto digest = sha256_file(path_from_text(dest));
  if (!digest || *digest != file.sha256) return false;
  db.record_stamp(file.sample_id, row->local_path(), *look);
  return true;
}

// The position of a manifest entry's row in KnownFiles::rows(), or kNoRow.
constexpr std::uint32_t kNoRow = UINT32_MAX;

}  // namespace

SyncPlan plan_sync(Manifest manifest, const fs::path& folder, KnownFiles known, LibraryDb& db,
                   const PlanChoices& choices) {
  if (!known.looked()) take_looks(known);
  SyncPlan plan;

  // Each entry's row, found once; the rows no entry names are the sounds that left the library.
  std::vector<std::uint32_t> rows(manifest.size(), kNoRow);
  const auto row_of = [&](std::size_t i) { return rows[i] == kNoRow ? nullptr : &known.rows()[rows[i]]; };
  {
    std::vector<bool> listed(known.size());
    for (std::size_t i = 0; i < manifest.size(); ++i) {
      if (const KnownFile* row = known.find(manifest[i].sample_id)) {
        rows[i] = static_cast<std::uint32_t>(known.position(*row));
        listed[rows[i]] = true;
      }
    }
    // Sounds of packs kept elsewhere go as the user asked; sounds that left the library go on their
    // own only while they are few, since a list that lost a large part of the library is more often
    // the service's mistake than the customer's wish.
    const auto chosen = [&](const KnownFile& row) {
      return !choices.not_kept.empty() && choices.not_kept.contains(std::string(row.sample_id()));
    };
    FileTotals departed;
    for (const auto& row : known.rows()) {
      if (listed[known.position(row)] || chosen(row)) continue;
      ++departed.files;
      if (const auto look = row.look()) departed.bytes += look->size;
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
      db.forget_file(row.sample_id());
      db.forget_stamp(row.sample_id());
      ++plan.removed;
    }
    // A file deleted just now may have been where a listed sound's row points too (an index from
    // before destinations were checked): what was seen of the files before is no longer certain.
    if (deleted) take_looks(known);
  }

  const std::string folder_text = path_text(folder);
  // Two entries with one destination, or one whose temporary file is another's destination, would
  // write one file from two downloads.
  NameClaims claims(
      [&](std::uint32_t entry, std::string& out) { destination_text(out, folder_text, manifest[entry]); });
  claims.reserve(manifest.size());
  std::string dest;
  // Rows an entry that keeps its destination stands for: a later entry of the same sample id does
  // not take them away.
  std::vector<bool> claimed(known.size());
  // What becomes of each entry; the records of those to fetch are made once their number is known,
  // so the list is made once at its size.
  enum class Outcome : std::uint8_t { InPlace, Fetch, SameFile, SameTemporary };
  std::vector<Outcome> outcomes(manifest.size(), Outcome::Fetch);
  std::size_t fetched = 0;
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    const ManifestEntry file = manifest[i];
    const bool safe = !destination_problem(file);
    bool placed = false;
    if (safe) {
      destination_text(dest, folder_text, file);
      placed = in_place(file, row_of(i), dest, db);
      const auto claim = claims.claim(static_cast<std::uint32_t>(i), dest);
      if (claim != NameClaims::Outcome::Granted) {
        // Its row, if any, names another sound's file.
        if (rows[i] != kNoRow && !claimed[rows[i]]) {
          db.forget_file(file.sample_id);
          db.forget_stamp(file.sample_id);
        }
        plan.bytes_total += file.bytes;
        outcomes[i] = claim == NameClaims::Outcome::SameFile ? Outcome::SameFile : Outcome::SameTemporary;
        continue;
      }
      if (rows[i] != kNoRow) claimed[rows[i]] = true;
    }
    if (placed) {
      outcomes[i] = Outcome::InPlace;
      ++plan.up_to_date;
      continue;
    }
    plan.bytes_total += file.bytes;
    ++fetched;
  }
  plan.to_download.reserve(fetched);
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    switch (outcomes[i]) {
      case Outcome::InPlace:
        break;
      case Outcome::Fetch:
        plan.to_download.push_back(manifest[i].file());
        break;
      case Outcome::SameFile:
        plan.refused.push_back({manifest[i].file(), kSameDestinationText});
        break;
      case Outcome::SameTemporary:
        plan.refused.push_back({manifest[i].file(), kSameTemporaryText});
        break;
    }
  }
  plan.files_total = plan.to_download.size() + plan.refused.size();
  adopt_found_files(plan, folder, known, db);
  return plan;
}

}  // namespace porvik
