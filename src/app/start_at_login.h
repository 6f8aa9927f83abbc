#pragma once

#include <expected>
#include <string>

namespace porvik {

class AppHandle;

// "Start at login", the switch on the library screen. Its state is the system's own entry (an XDG
// autostart entry, the Run value on Windows); the user's choice is remembered beside the settings, so
// that the library screen asks only someone who never chose.
[[nodiscard]] std::expected<bool, std::string> start_at_login();
[[nodiscard]] std::expected<void, std::string> set_login_start(AppHandle& app, bool enabled);

// Whether the library screen asks "Start Velmora Porvik when you log in?": only in a host that asks
// (the desktop program), and only until the user has answered it or used the switch.
[[nodiscard]] bool login_start_question_due(AppHandle& app);

}  // namespace porvik
