#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace porvik {

struct Library;
class AppHandle;

inline constexpr std::string_view kMoveProgressEvent = "move-progress";
inline constexpr std::string_view kMoveStoppedText = "The move was stopped.";
// Messages of a file's failure line, "{file name}: {message}". Such a file stays where it was, and the
// next sync fetches its sound into the new folder.
inline constexpr std::string_view kMoveMissingText = "not found where it was; the next sync fetches it";
inline constexpr std::string_view kMoveChangedText = "changed since it was synced, so it stays where it was";
inline constexpr std::string_view kMoveInTheWayText =
    "another file is at its place in the new folder, so it stays where it was";
inline constexpr std::string_view kMoveCopyMismatchText = "its copy did not match, so it stays where it was";

// What a move did: the files now in the new folder and their bytes, and one line per file left where
// it was.
struct MoveResult {
  std::uint64_t moved = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> failed;

  Json to_json() const;
};

// Moves the synced files (only those the index records below the current sync folder, and only while
// each is still the file the sync verified) to the same places below `folder`, which becomes the sync
// folder as the move begins: renamed where both are on one file system, else copied, checked against
// the file's hash and only then deleted. Nothing is ever overwritten. Each file's row follows it once
// it is durable in its new place, so a crash leaves every file in one of the two folders and its row
// true (a file renamed just before the crash is found at its new place by the next move or sync). A
// move-progress event comes after every file; a stop request (cancel_move) ends it with
// kMoveStoppedText, and the next move or sync carries on. Refused like set_sync_folder for a folder
// that cannot be the sync folder, and with kSyncRunningText while a sync or check runs.
[[nodiscard]] std::expected<MoveResult, std::string> move_library(Library& lib, AppHandle& app,
                                                                  const std::string& folder,
                                                                  std::stop_token stop = {});

// Carries on a move that did not finish, into the current sync folder; nothing when none is recorded.
// The caller holds the sync lock.
[[nodiscard]] std::expected<MoveResult, std::string> continue_move(Library& lib, AppHandle& app,
                                                                   std::stop_token stop);

// Makes the index true again after a move was cut off by a crash: each row whose file is found at its
// place in the new folder, looking as verified, follows it. Nothing moves (the next move or sync does
// that). Nothing happens while another run holds the sync folder.
void settle_unfinished_move(Library& lib);

// Asks the move under way, if any, to stop.
void cancel_move(Library& lib);

}  // namespace porvik
