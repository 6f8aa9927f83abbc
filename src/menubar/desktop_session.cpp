/*
 * An empty string counts as unset here, so one test on three strings separates an override from
 * nullopt.
 */
#include "menubar/desktop_session.h"

namespace porvik {

std::optional<std::string> qt_platform_for_session(std::string_view wayland_display, std::string_view display,
                                                   std::string_view qt_qpa_platform) {
  if (!qt_qpa_platform.empty() || wayland_display.empty() || display.empty()) return std::nullopt;
  return "xcb;wayland";
}

}  // namespace porvik
