#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace porvik {

class AppHandle;
class AppState;
class CommandTable;

// How many of the log's last lines go into the diagnostics.
inline constexpr std::size_t kDiagnosticsLogLines = 200;
inline constexpr std::string_view kNoSyncYetText = "none since the program started";

// What the user hands to support: version and platform, the sync folder and its free space, the last
// sync's outcome and the log's last lines. Nothing in it is secret: the log never holds a secret.
[[nodiscard]] std::expected<std::string, std::string> diagnostics_text(AppHandle& app, AppState& state);

// diagnostics (the text above) and log_folder (where the log's files are, for the page to reveal).
void register_diagnostics_commands(CommandTable& table);

}  // namespace porvik
