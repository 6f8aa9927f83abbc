#include "sync/adoption.h"

#include <string>
#include <vector>

#include "common/parallel.h"
#include "common/text_table.h"
#include "store/database.h"
#include "sync/hashing.h"
#include "sync/ownership.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Hashing found files waits on the disk; a few at once keep it busy without crowding a small machine.
constexpr std::size_t kHashThreads = 4;

// A plain file found where an entry of to_download goes (its destination is written again when it is
// needed: a copied library finds a file for every entry).
struct Found {
  std::size_t entry;               // its position in to_download
  FileStamp look;                  // taken before any hashing: a change made meanwhile shows at the next look
  const KnownFile* row = nullptr;  // the index's row for that place, if it has one
};

enum class Verdict { Ours, Adopted, Users };

Verdict judge(const Found& found, const ManifestFile& file, std::string_view folder_text) {
  if (found.row && found.row->stamp() == found.look) return Verdict::Ours;
  const auto digest = sha256_file(path_from_text(destination_text(folder_text, file)));
  // A file that cannot be read is not taken for anything; keeping it aside still works.
  if (!digest) return Verdict::Users;
  if (*digest == file.sha256) return Verdict::Adopted;
  // A row from before looks were kept vouches for its file by its hash.
  if (found.row && !found.row->stamp() && found.row->sha256_is(*digest)) return Verdict::Ours;
  return Verdict::Users;
}

// The row the index has for the place `dest`: the entry's own row when it is there, else any row
// that names the same file (the index of places is built on first need: most runs find nothing). The
// index keeps hashes of the places' keys, each confirmed on its row's path.
class RowsByPlace {
 public:
  explicit RowsByPlace(const KnownFiles& known) : known_(known) {}

  const KnownFile* find(const ManifestFile& file, const std::string& dest) {
    if (const KnownFile* own = known_.find(file.sample_id); own && same_path(*own, dest)) return own;
    if (!built_) build();
    const std::string key = destination_key(dest);
    const auto at = places_.find(text_hash(key), [&](std::uint32_t row) { return key_of(row) == key; });
    return at ? &known_.rows()[*at] : nullptr;
  }

 private:
  std::string key_of(std::uint32_t row) const { return destination_key(known_.rows()[row].local_path()); }

  void build() {
    built_ = true;
    places_.reserve(known_.size());
    for (std::uint32_t row = 0; row < known_.size(); ++row) {
      const std::string key = key_of(row);
      places_.insert(text_hash(key), row, [&](std::uint32_t earlier) { return key_of(earlier) == key; });
    }
  }

  const KnownFiles& known_;
  bool built_ = false;
  KeyIndex places_;
};

}  // namespace

void adopt_found_files(SyncPlan& plan, const fs::path& folder, const KnownFiles& known, LibraryDb& db) {
  std::vector<ManifestFile>& files = plan.to_download;
  const std::string folder_text = path_text(folder);
  std::vector<Found> found;
  RowsByPlace rows(known);
  std::string dest;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (destination_problem(files[i])) continue;
    destination_text(dest, folder_text, files[i]);
    const auto look = regular_file_look(path_from_text(dest));
    if (!look) continue;
    const KnownFile* row = rows.find(files[i], dest);
    found.push_back(Found{i, *look, row});
  }
  if (found.empty()) return;

  std::vector<Verdict> verdicts(found.size(), Verdict::Users);
  run_parallel(
      found.size(), kHashThreads,
      [&](std::size_t k) { return judge(found[k], files[found[k].entry], folder_text); },
      [&](std::size_t k, Verdict verdict) { verdicts[k] = verdict; });

  plan.replaceable.assign(files.size(), std::nullopt);
  std::vector<bool> adopted(files.size());
  {
    LibraryDb::Batch batch(db);
    for (std::size_t k = 0; k < found.size(); ++k) {
      const Found& f = found[k];
      if (verdicts[k] == Verdict::Ours) plan.replaceable[f.entry] = f.look;
      if (verdicts[k] != Verdict::Adopted) continue;
      const ManifestFile& file = files[f.entry];
      destination_text(dest, folder_text, file);
      db.record_file(file, dest);
      db.record_stamp(file.sample_id, dest, f.look);
      adopted[f.entry] = true;
    }
  }
  // The adopted leave the list to fetch, which keeps its order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (adopted[i]) {
      ++plan.up_to_date;
      plan.bytes_total -= files[i].bytes;
      continue;
    }
    if (kept != i) {
      files[kept] = std::move(files[i]);
      plan.replaceable[kept] = plan.replaceable[i];
    }
    ++kept;
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
  plan.replaceable.resize(kept);
  plan.files_total = files.size() + plan.refused.size();
}

}  // namespace porvik
