#pragma once

#include <QSystemTrayIcon>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "menubar/tray_events.h"

namespace porvik::shell {

struct TrayHandlers {
  std::function<void(const TrayEvent&)> on_icon_event;
  std::function<void(std::string_view id)> on_menu_entry;
};

// The tray icon "main" with its menu, shown. Fails when the icon image or the menu cannot be made.
[[nodiscard]] std::expected<QSystemTrayIcon*, std::string> build_tray(QObject* parent, TrayHandlers handlers);

// The icon's rectangle as the tray reports it now; none before the tray has placed it.
std::optional<TrayRect> tray_icon_rect(const QSystemTrayIcon& icon);

}  // namespace porvik::shell
