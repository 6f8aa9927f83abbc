#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/async_lock.h"
#include "common/guarded.h"
#include "store/database.h"
#include "sync/room.h"

namespace porvik {

class AppHandle;

// Told of each file a sync or a repair verified, with its content hash, on the worker that downloaded it
// (others may be told at the same time): `file` is its temporary path, before it is put in place, and
// `content` its whole content when the download kept it in memory (a small file, VerifiedFile::content).
using VerifiedHook = std::function<void(AppHandle& app, const std::filesystem::path& file,
                                        std::string_view sha256, std::optional<std::string_view> content)>;
// Told once the downloads of a sync or a repair have ended (after the last VerifiedHook of them), on
// the thread that ran them: what the hook kept waiting to write together is written now.
using FetchedHook = std::function<void(AppHandle& app)>;

// What a run found about space: the files it left out, and the removals it held back.
struct SpaceNotes {
  std::optional<RoomShortfall> room;
  std::optional<FileTotals> held;
};

// The sync side of the application (sync's state record): created once by the start-up routine and never
// replaced.
struct Library {
  std::filesystem::path settings_path;
  // A sync run holds this file locked for its whole duration too, so runs of other processes (a
  // second copy of the program, porvikctl) are refused as well.
  std::filesystem::path sync_lock_path;
  std::shared_ptr<LibraryDb> db;          // locks itself per statement; plugins share it
  Guarded<std::filesystem::path> folder;  // the current sync folder
  AsyncLock sync_guard;                   // held by a sync run for its whole duration
  // Asks a library check under way to stop (cancel_verify).
  Guarded<std::stop_source> verify_stop;
  // Asks a move of the library under way to stop (cancel_move).
  Guarded<std::stop_source> move_stop;
  // What the last sync run of this program found about space, for the library screen: files left out
  // for lack of room, and sounds that left the library kept until the user agrees.
  Guarded<SpaceNotes> last_run;
  // Set by the composition root before any run; empty: nobody is told.
  VerifiedHook on_verified;
  FetchedHook on_fetched;
  // How the last sync of this process ended, as its log line says; empty before the first.
  Guarded<std::string> last_outcome;
};

}  // namespace porvik
