#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/known_files.h"
#include "store/records.h"
#include "sync/manifest_decode.h"

namespace porvik {

class LibraryDb;

// The message of an entry whose destination an earlier entry of the manifest already has.
inline constexpr std::string_view kSameDestinationText =
    "refused: another sound in the library goes to the same file";
// The message of an entry whose destination is an earlier entry's temporary file, or whose temporary
// file is an earlier entry's destination or temporary file (Kick.wav and Kick.wav.part).
inline constexpr std::string_view kSameTemporaryText =
    "refused: another sound in the library uses the same file while it downloads";

// An entry that is failed without fetching anything, and why.
struct RefusedFile {
  ManifestFile file;
  std::string_view message;
};

// How many sounds that left the library a run removes on its own: up to this many, or up to this
// share of the library (one in kDepartedShareDivisor), whichever is more.
inline constexpr std::uint64_t kFewDepartedFiles = 100;
inline constexpr std::uint64_t kDepartedShareDivisor = 10;

// What the user chose that the plan follows.
struct PlanChoices {
  // Sample ids of the sounds of packs the user does not keep on this computer: the manifest's
  // entries of these are left out before planning, and their files go whatever their number.
  std::unordered_set<std::string> not_kept;
  // The user agreed to remove the sounds that left the library, however many.
  bool remove_departed = false;
};

// What one sync run has to do, worked out from the manifest, the index and the disk. The files to
// fetch are to_download and refused together: files_total and bytes_total count both.
struct SyncPlan {
  std::vector<ManifestFile> to_download;  // in manifest order
  std::vector<RefusedFile> refused;       // in manifest order
  // For each file of to_download (or empty: none), the look of the verified file of ours at its
  // destination that the download may replace; nothing where no file of ours is (a file found there
  // then is the user's, kept aside when the download is placed).
  std::vector<std::optional<FileStamp>> replaceable;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t up_to_date = 0;
  std::uint64_t removed = 0;
  // Sounds that left the library, too many to remove without asking: none of them was removed.
  std::optional<FileTotals> held;
};

// Deletes the files of sounds that left the library (only files the index recorded, wherever they
// are, and only while each is still the file that was verified: one changed since stays) and drops
// their rows, then compares each manifest entry with the index and the disk. A file is in place when
// its row agrees and the file still looks as it did when it was verified (a row from before such
// looks were kept has its file hashed once instead). The first entry to reach a destination keeps it;
// every later one is refused, and so is a later entry whose destination or temporary file is one an
// earlier entry writes. Files found where the rest go are adopted when they already hold the sound
// (adopt_found_files). `folder` is the sync folder, copied once for the whole run. The files' looks
// are taken here unless take_looks already took them (a sync does while the manifest is on its way).
// Nothing is deleted through a link.
// The sounds that left the library are removed only while they are few (kFewDepartedFiles, or
// a tenth of the library), unless choices.remove_departed; otherwise they all stay and `held` says how
// many. Rows of sounds in choices.not_kept always go.
SyncPlan plan_sync(Manifest manifest, const std::filesystem::path& folder, KnownFiles known, LibraryDb& db,
                   const PlanChoices& choices = {});

}  // namespace porvik
