#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "menubar/placement.h"

namespace porvik {

class AppHandle;

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kTrayTooltip = "Velmora Porvik";

// One entry of the tray menu; an empty identifier is a separator.
struct TrayMenuEntry {
  std::string_view id;
  std::string_view text;
};

// In menu order. No entry has a keyboard accelerator.
inline constexpr std::array<TrayMenuEntry, 5> kTrayMenu{{
    {"open", "Open Velmora Porvik"},
    {"sync", "Sync now"},
    {"update", "Check for updates\u2026"},
    {"", ""},
    {"quit", "Quit Velmora Porvik"},
}};

inline constexpr std::string_view kSyncRequestEvent = "sync-request";

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Down, Up };

// A tray icon event as the system reports it, with the icon's rectangle when it carries one.
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
  std::optional<TrayRect> rect;
};

// Stores the rectangle of every click or pointer event (not of a double click) and toggles the window
// on the release of a left click.
void handle_tray_event(const TrayEvent& event, TrayRectStore& tray_rect, const std::function<void()>& toggle);

struct TrayMenuActions {
  std::function<void()> toggle_main_window;
  std::function<void()> spawn_update_check;
};

// Runs the action of the chosen menu entry; an unknown identifier does nothing.
void handle_menu_event(std::string_view id, AppHandle& app, const TrayMenuActions& actions);

}  // namespace porvik
