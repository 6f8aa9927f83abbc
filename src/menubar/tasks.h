#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/json.h"

namespace porvik {

class AppHandle;

inline constexpr std::chrono::milliseconds kFirstShowDelay{400};
inline constexpr std::chrono::seconds kBackgroundSyncPeriod{900};

inline constexpr std::string_view kSyncFinishedEvent = "sync-finished";
inline constexpr std::string_view kUpdateCheckedEvent = "update-checked";

// Shows the window once, shortly after start-up. `toggle` must carry the toggle to the event loop.
void spawn_first_show(AppHandle& app, std::function<void()> toggle);

// One background sync: success, or an error (no session, a sync already running, a failed run) that
// the task drops. The token asks a run under way to stop.
using SyncRound = std::function<std::expected<void, std::string>(std::stop_token)>;

// Every period, forever: one round, then `sync-finished` if it succeeded. The first round comes one
// period after start-up, never at start-up.
void spawn_background_sync(AppHandle& app, SyncRound round);

// One update check; what `update-checked` tells the page: true when it installed a newer version,
// false when not, or the text that says how to update instead.
using UpdateCheck = std::function<Json()>;

// Runs one check and tells the page with `update-checked`.
void spawn_update_check(AppHandle& app, UpdateCheck check);

}  // namespace porvik
