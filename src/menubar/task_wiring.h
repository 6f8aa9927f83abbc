#pragma once

#include <memory>

#include "menubar/tasks.h"

namespace porvik {

class AppHandle;
struct Library;

// The one place where the shell's tasks meet the domain code they run.

// A background round: the stored session, then one sync run with it.
SyncRound background_sync_round(AppHandle& app, std::shared_ptr<Library> lib);

// The update check the tray menu starts.
UpdateCheck menu_update_check(AppHandle& app);

}  // namespace porvik
