#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/app_state.h"
#include "base/runtime.h"
#include "menubar/file_grants.h"
#include "menubar/main_window.h"
#include "menubar/placement.h"

class QSystemTrayIcon;
class QWebChannel;
class QWebEngineProfile;

namespace porvik {
class Dispatcher;
}

namespace porvik::shell {

class Bridge;
class PopoverWindow;
class PopoverControl;

// The desktop program: the core's host, its window, tray and tasks. One per process.
class DesktopShell final : public AppHandle {
 public:
  // `arguments`: the program's own command-line arguments, for a restart.
  explicit DesktopShell(std::vector<std::string> arguments);
  ~DesktopShell() override;

  // Builds the window, runs the start-up routine, builds the tray, starts the tasks and runs the event
  // loop. Never returns: the process ends with the loop's exit code, or with a fatal report.
  [[noreturn]] void run();

  void emit(std::string_view event, const Json& payload) override;
  void serve_folder(const std::filesystem::path& folder) override;
  void serve_also(const std::filesystem::path& folder) override;
  [[nodiscard]] std::expected<void, std::string> restart() override;
  void exit(int code) override;
  Runtime& runtime() override { return runtime_; }

 private:
  void build_window();
  void watch_main_window();
  // Pop-over if a tray is there now or within kTrayWait, else a window of its own.
  void choose_window_mode();
  void enter_window_mode(WindowMode mode);
  // The first-show task's toggle, held back until the window's mode is known.
  void first_show();
  void toggle();
  // The page's requests: Escape puts the pop-over away; a confirmed sign-in brings the window back.
  void hide_on_request();
  void show_on_request();
  // The tray icon's place as the tray reports it now, kept when no click has told it yet.
  void learn_tray_place();
  // The tray menu's entries for the page ([{id, text}]): all of them in the standalone mode, else none.
  Json window_menu() const;
  // The tray menu's handler, for its items and the page's menu alike.
  void menu_action(std::string_view id);
  void spawn_update_check_task();
  [[noreturn]] void fail_start(const std::string& error);
  // Removes the tray icon; everything else goes with the process.
  void clean_up();
  // Starts the program again, or answers why it could not be started.
  [[nodiscard]] std::expected<void, std::string> relaunch();
  [[noreturn]] void end(int code);

  std::vector<std::string> arguments_;
  AppState state_;
  FileGrants grants_;
  TrayRectStore tray_rect_;
  BlurHideRecord last_blur_hide_;
  std::atomic<bool> restart_requested_{false};
  std::optional<WindowMode> window_mode_;
  bool first_show_due_ = false;

  std::unique_ptr<Dispatcher> dispatcher_;
  QWebEngineProfile* profile_ = nullptr;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
  PopoverWindow* window_ = nullptr;
  std::unique_ptr<PopoverControl> control_;
  QSystemTrayIcon* tray_ = nullptr;

  // Last, so that it is destroyed first: its tasks use everything above.
  Runtime runtime_;
};

}  // namespace porvik::shell
