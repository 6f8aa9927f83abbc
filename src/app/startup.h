#pragma once

#include <expected>
#include <string>

namespace porvik {

class AppHandle;
struct AppState;

// The core's part of start-up: per-user folders, the index, the sync folder, the Library record and
// the grant of the sync folder to the local-file protocol. Answers success or one error text; on
// failure nothing half-made is left behind and `state.lib` stays empty.
std::expected<void, std::string> run_startup(AppHandle& app, AppState& state);

// The fatal report for a start-up error.
std::string setup_failure_text(const std::string& error);

}  // namespace porvik
