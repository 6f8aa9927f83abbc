#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace porvik {

class AppHandle;
class AppState;
struct Library;
struct PluginTrust;

// The core's part of start-up: per-user folders, the index, the sync folder, every module's state
// record with the hooks between modules, and the grant of the sync folder to the local-file protocol.
// Answers success or one error text; on failure nothing half-made is left behind and no Library is put.
[[nodiscard]] std::expected<void, std::string> run_startup(AppHandle& app, AppState& state);

// Puts `lib` and the records that follow from it: the index it opened, which plugins share, and the
// sync folder audition may read from; a verified download's picture is made through its hook.
void put_library(AppState& state, std::shared_ptr<Library> lib);

// What the build says a plug-in installer must carry.
PluginTrust build_plugin_trust();

// Said on standard error, once, when the log cannot be opened; the program then runs without one.
inline constexpr std::string_view kNoLogText = "Velmora Porvik: no log is kept this time: {}";

// Starts the log in the per-user data folder, its first line naming `program`'s version and platform.
// Never fails: a log that cannot be opened is told in one line on standard error (kNoLogText).
void start_log(AppHandle& app, std::string_view program);

// Writes the log's last line and what is still waiting: before the process ends.
void stop_log(int exit_code);

// The fatal report for a start-up error.
std::string setup_failure_text(const std::string& error);

}  // namespace porvik
