#pragma once

#include <expected>
#include <string>

namespace porvik {

class AppHandle;

// "Start at login", the switch on the library screen. Its state is the system's own entry (an XDG
// autostart entry, the Run value on Windows); the user's choice is remembered beside the settings, so
// that the first successful sign-in turns it on only for someone who never chose.
[[nodiscard]] std::expected<bool, std::string> start_at_login();
[[nodiscard]] std::expected<void, std::string> set_login_start(AppHandle& app, bool enabled);

// After a successful sign-in: on, unless the user has chosen before. Failures are ignored: the sign-in
// stands, and the switch shows the truth.
void start_at_login_after_sign_in(AppHandle& app);

}  // namespace porvik
