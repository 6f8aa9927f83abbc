#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Whether the program starts when the user logs in. Linux: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/com.velmora.porvik.desktop; Windows: the per-user value "Velmora Porvik"
// under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, written through the registry.
namespace porvik::platform {

[[nodiscard]] std::expected<bool, std::string> login_item_enabled();

// Writes the entry so that it starts `program`, or removes it (a missing one counts as removed).
// Errors are the system's text.
[[nodiscard]] std::expected<void, std::string> set_login_item(bool enabled,
                                                              const std::filesystem::path& program);

// The command to start at login: the program beside `running_executable` (the running program, or
// porvikctl beside it), as the user's system names it: on Linux its link in /usr/bin when that link
// leads to the same file (the package's command), else its own path.
std::filesystem::path login_command(const std::filesystem::path& running_executable);

// The Exec line's value for `program`, quoted and escaped as desktop entries require.
std::string desktop_exec_value(const std::filesystem::path& program);

}  // namespace porvik::platform
