#include "menubar/task_wiring.h"

#include <string>
#include <variant>

#include "api/session.h"
#include "sync/sync_run.h"
#include "updates/update_check.h"

namespace porvik {

namespace {

// Never shown: the background task drops every error.
constexpr std::string_view kNoSessionText = "Sign in first.";

}  // namespace

SyncRound background_sync_round(AppHandle& app, std::shared_ptr<Library> lib) {
  return [&app, lib = std::move(lib)](std::stop_token stop) -> std::expected<void, std::string> {
    // Read afresh every round: the user may have signed in or out since the last one. A signed-out
    // user causes no network traffic.
    const std::optional<Session> session = load_session();
    if (!session) return std::unexpected(std::string(kNoSessionText));
    SyncOptions options;
    options.stop = stop;
    auto result = run_sync(*lib, app, *session, options);
    if (!result) return std::unexpected(result.error());
    return {};
  };
}

UpdateCheck menu_update_check(AppHandle& app) {
  return [&app] { return update_checked_payload(check_for_update(app)); };
}

}  // namespace porvik
