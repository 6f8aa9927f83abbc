/*
 * Decides when the window shows and hides. A focus loss leaves a time in the shared
 * BlurHideRecord, and the next toggle that finds the window hidden consumes it to tell a click
 * that caused the hiding from a new one.
 */
#include "menubar/main_window.h"

#include <utility>

namespace porvik {

void BlurHideRecord::record(Clock::time_point when) {
  std::lock_guard lock(mutex_);
  last_ = when;
}

bool BlurHideRecord::take_if_recent(Clock::time_point now) {
  std::optional<Clock::time_point> last;
  {
    std::lock_guard lock(mutex_);
    // Cleared even when too old, so one focus loss suppresses at most one toggle: hidden at 1000
    // ms, a click at 1200 is ignored and another at 1250 shows the window.
    last = std::exchange(last_, std::nullopt);
  }
  if (!last) return false;
  const Clock::duration elapsed = now > *last ? now - *last : Clock::duration::zero();
  return elapsed < kBlurDebounce;
}

std::optional<Clock::time_point> BlurHideRecord::peek() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void toggle_main_window(WindowControl* window, BlurHideRecord& last_blur_hide, const Clock& clock) {
  if (!window) return;
  if (window->is_visible().value_or(false)) {
    window->hide();
    return;
  }
  if (last_blur_hide.take_if_recent(clock.now())) return;
  (void)window->place_at_tray();  // unknown tray position: the window keeps its place
  window->show();
  window->focus();
}

void on_main_window_focus_lost(WindowControl& window, BlurHideRecord& last_blur_hide, const Clock& clock) {
  // Visibility must be read before hide(), or there would be nothing to record. An unknown state
  // counts as not visible.
  if (window.is_visible().value_or(false)) last_blur_hide.record(clock.now());
  window.hide();
}

void on_main_window_close_requested(WindowMode mode, WindowControl& window,
                                    const std::function<void()>& quit) {
  if (mode == WindowMode::Standalone) return quit();
  window.hide();
}

void on_main_window_focus_lost(WindowMode mode, WindowControl& window, BlurHideRecord& last_blur_hide,
                               const Clock& clock) {
  // Without a tray nothing could bring a hidden window back.
  if (mode == WindowMode::Standalone) return;
  on_main_window_focus_lost(window, last_blur_hide, clock);
}

}  // namespace porvik
