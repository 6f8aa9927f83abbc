#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/async_lock.h"
#include "common/guarded.h"
#include "store/database.h"

namespace porvik {

class AppHandle;

// Told of each file a sync or a repair verified, with its content hash, on the worker that downloaded it
// (others may be told at the same time): `file` is its temporary path, before it is put in place.
using VerifiedHook =
    std::function<void(AppHandle& app, const std::filesystem::path& file, std::string_view sha256)>;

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
  // Set by the composition root before any run; empty: nobody is told.
  VerifiedHook on_verified;
  // How the last sync of this process ended, as its log line says; empty before the first.
  Guarded<std::string> last_outcome;
};

}  // namespace porvik
