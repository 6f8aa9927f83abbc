#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace porvik {

// A click on the tray icon takes the focus from the window first, which hides it; the click's own
// toggle must not show it again straight away.
inline constexpr std::chrono::milliseconds kBlurDebounce{300};

// The window "main" as its rules see it; the shell implements it with the real window.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // nullopt when the window cannot be asked.
  virtual std::optional<bool> is_visible() = 0;
  // Window operations; their failures are ignored.
  virtual void hide() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  // Moves the window over the tray icon, or says why it could not.
  [[nodiscard]] virtual std::expected<void, std::string> place_at_tray() = 0;
};

// How the window lives. A desktop without a system tray (none within kTrayWait of start) gets a window
// of its own: title bar, task bar entry, not on top, not hidden on focus loss, and closing it ends the
// program as the tray menu's quit would. A tray that appears later changes nothing until the next start.
enum class WindowMode { Popover, Standalone };
inline constexpr std::chrono::seconds kTrayWait{3};

// `last_blur_hide`: when the window was last hidden because it lost the focus while visible.
class BlurHideRecord {
 public:
  void record(Clock::time_point when);
  // Takes the record, leaving none; true when it is younger than the debounce (a clock that went
  // backwards counts as no time passed).
  bool take_if_recent(Clock::time_point now);
  std::optional<Clock::time_point> peek() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> last_;
};

// Hides a visible window; otherwise shows it over the tray icon and focuses it, unless a blur-hide
// happened a moment ago. `window` is null when there is no window "main".
void toggle_main_window(WindowControl* window, BlurHideRecord& last_blur_hide, const Clock& clock);

// A window that loses the focus hides, remembering when if it was visible.
void on_main_window_focus_lost(WindowControl& window, BlurHideRecord& last_blur_hide, const Clock& clock);

// The window events as each mode answers them: `quit` ends the program (the tray menu's quit).
void on_main_window_close_requested(WindowMode mode, WindowControl& window,
                                    const std::function<void()>& quit);
void on_main_window_focus_lost(WindowMode mode, WindowControl& window, BlurHideRecord& last_blur_hide,
                               const Clock& clock);

}  // namespace porvik
