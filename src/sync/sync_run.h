#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "sync/download.h"
#include "sync/room.h"
#include "sync/sync_lock.h"

namespace porvik {

struct Library;
struct Session;
class AppHandle;

inline constexpr std::string_view kSyncStoppedText = "The sync was stopped.";
inline constexpr std::string_view kSyncProgressEvent = "sync-progress";

// The payload of sync-progress: files and bytes of the run's downloads finished so far.
struct SyncProgress {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;

  Json to_json() const;
};

// What a run did. downloaded + failed.size() is the number of files it had to fetch, and that plus
// up_to_date is the number of sounds in the manifest. A file found already holding its sound is
// adopted and counts as up to date. `kept` names the files of the user's that were moved aside to
// make room for a sound (each of those sounds counts as downloaded).
struct SyncResult {
  std::uint64_t downloaded = 0;
  std::uint64_t up_to_date = 0;
  std::uint64_t removed = 0;
  std::vector<std::string> failed;  // "{name}: {message}", in the order the failures happened
  std::vector<std::string> kept;    // "{name}: your file was kept as {new name}", in the same order
  // Sounds of packs the user keeps elsewhere: skipped, neither fetched nor failed.
  std::uint64_t not_kept = 0;
  // Set when files were left out for lack of space (each also has a failure line).
  std::optional<RoomShortfall> room;
  // Set when so many sounds left the library that none was removed (SyncOptions::remove_departed).
  std::optional<FileTotals> held;

  Json to_json() const;
};

struct SyncOptions {
  // A download that receives nothing for this long fails; whole transfers have no time limit.
  std::chrono::milliseconds stall_period = std::chrono::seconds(60);
  std::size_t parallel_downloads = 4;
  // Asking to stop (the program is quitting) aborts the downloads under way and ends the run with
  // kSyncStoppedText; nothing else cancels a run.
  std::stop_token stop;
  // The user agreed to remove the sounds that left the library, however many (plan_sync).
  bool remove_departed = false;
};

// One sync run: takes the sync lock without waiting, carries on a move of the library left unfinished,
// reads the index and fetches the manifest, sets aside the packs the user keeps elsewhere, removes
// what left the library (a few; many only with remove_departed), leaves out what does not fit on the
// disk, then downloads the rest in batches with a sync-progress event at the start and after every
// file. A disk that fills up anyway ends the downloads: the files not started fail as not enough
// space. The error ends the run; what it already did stays done.
[[nodiscard]] std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app,
                                                              const Session& session,
                                                              const SyncOptions& options);
[[nodiscard]] std::expected<SyncResult, std::string> run_sync(Library& lib, AppHandle& app,
                                                              const Session& session);

}  // namespace porvik
