#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace porvik {

class AppHandle;
class CommandTable;

// The drag image's path in the cache folder, written there first if nothing is at that path yet.
[[nodiscard]] std::expected<std::string, std::string> drag_icon(AppHandle& app);

// app_version, drag_icon, restart, login_start, login_start_question, set_login_start.
void register_app_commands(CommandTable& table);

}  // namespace porvik
