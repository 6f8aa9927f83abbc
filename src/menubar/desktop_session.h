#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvik {

// The Qt platform to ask for, given the session's WAYLAND_DISPLAY, DISPLAY and QT_QPA_PLATFORM: on a
// Wayland session that also offers XWayland, the X one (falling back to Wayland), because only under X
// can a window be placed at the tray icon; nullopt leaves Qt's own choice (a user's QT_QPA_PLATFORM wins).
std::optional<std::string> qt_platform_for_session(std::string_view wayland_display, std::string_view display,
                                                   std::string_view qt_qpa_platform);

}  // namespace porvik
