/*
 * Hands three jobs to the runtime: a delayed first show, a periodic sync and a single update
 * check. Each captures `app` by reference, so it must outlive them.
 */
#include "menubar/tasks.h"

#include "base/app_handle.h"
#include "base/clock.h"
#include "base/runtime.h"

namespace porvik {

void spawn_first_show(AppHandle& app, std::function<void()> toggle) {
  app.runtime().spawn([&app, toggle = std::move(toggle)](std::stop_token stop) {
    if (app.clock().sleep_for(kFirstShowDelay, stop)) toggle();
  });
}

void spawn_background_sync(AppHandle& app, SyncRound round) {
  app.runtime().spawn([&app, round = std::move(round)](std::stop_token stop) {
    // The wait comes before the round, and a false result from sleep_for ends the task.
    while (app.clock().sleep_for(kBackgroundSyncPeriod, stop)) {
      if (round(stop)) app.emit(kSyncFinishedEvent, Json(nullptr));
    }
  });
}

void spawn_update_check(AppHandle& app, UpdateCheck check) {
  app.runtime().spawn(
      [&app, check = std::move(check)](std::stop_token) { app.emit(kUpdateCheckedEvent, check()); });
}

}  // namespace porvik
