/*
 * Translates tray icon events and menu choices into a stored rectangle, a callback, a page event
 * or program exit.
 */
#include "menubar/tray_events.h"

#include "base/app_handle.h"

namespace porvik {

void handle_tray_event(const TrayEvent& event, TrayRectStore& tray_rect,
                       const std::function<void()>& toggle) {
  // Stored before the toggle below, so a toggle that places the window can already read this
  // click's rectangle.
  if (event.kind != TrayEventKind::DoubleClick && event.rect) tray_rect.store(*event.rect);
  if (event.kind == TrayEventKind::Click && event.button == TrayButton::Left &&
      event.state == TrayButtonState::Up) {
    toggle();
  }
}

void handle_menu_event(std::string_view id, AppHandle& app, const TrayMenuActions& actions) {
  if (id == "open") {
    actions.toggle_main_window();
  } else if (id == "sync") {
    // The page answers by starting the sync itself; the menu never runs one.
    app.emit(kSyncRequestEvent, Json(nullptr));
  } else if (id == "update") {
    actions.spawn_update_check();
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace porvik
