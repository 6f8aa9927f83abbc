#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "common/async_lock.h"
#include "common/guarded.h"
#include "sync/database.h"

namespace porvik {

// The sync side of the application: created once by the start-up routine and never replaced.
struct Library {
  std::filesystem::path settings_path;
  // A sync run holds this file locked for its whole duration too, so runs of other processes (a
  // second copy of the program, porvikctl) are refused as well.
  std::filesystem::path sync_lock_path;
  std::unique_ptr<LibraryDb> db;               // locks itself per statement
  Guarded<std::filesystem::path> folder;       // the current sync folder
  AsyncLock sync_guard;                        // held by a sync run for its whole duration
  // Asks a library check under way to stop (cancel_verify).
  Guarded<std::stop_source> verify_stop;
};

// The device code of a sign-in under way.
struct Pending {
  Guarded<std::optional<std::string>> device_code;
};

// Held by a plug-in installation for its whole duration.
struct Installer {
  AsyncLock lock;
};

// The three records, handed by shared reference to every command and task.
struct AppState {
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  std::shared_ptr<Installer> installer = std::make_shared<Installer>();
  std::shared_ptr<Library> lib;  // registered by the start-up routine
};

}  // namespace porvik
