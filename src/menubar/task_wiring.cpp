#include "menubar/task_wiring.h"

#include <string>

namespace porvik {

SyncRound background_sync_round(AppHandle& /*app*/, std::shared_ptr<Library> /*lib*/) {
  // No session store yet: every round finds no session and is skipped without network traffic.
  return []() -> std::expected<void, std::string> { return std::unexpected(std::string("no session")); };
}

UpdateCheck menu_update_check(AppHandle& /*app*/) {
  // No release channel yet: the check always finds this version current.
  return [] { return false; };
}

}  // namespace porvik
