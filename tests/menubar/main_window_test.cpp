/*
 * Runs the rules for showing, hiding and quitting the main window against a fake window that logs
 * its calls and a clock moved by hand. The rules share a BlurHideRecord: losing the focus hides
 * the window and notes the time, and the next toggle uses that note up to tell whether the same
 * click caused both. Choosing the Qt platform from the session's settings is checked separately.
 */
#include "menubar/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menubar/desktop_session.h"

namespace porvik {
namespace {

using namespace std::chrono_literals;

// Time moves only when a test says so, and sleep_for returns at once without moving it. Starting
// an hour past the epoch leaves room for go_back.
class ManualClock final : public Clock {
 public:
  time_point now() const override { return now_; }
  bool sleep_for(duration, std::stop_token) override { return true; }
  void advance(duration d) { now_ += d; }
  void go_back(duration d) { now_ -= d; }

 private:
  time_point now_ = time_point{} + 1h;
};

// Records what the rules asked of the window, in order.
class FakeWindow final : public WindowControl {
 public:
  // An empty answer stands for a query that failed. The query itself is not logged, so the
  // expected call lists hold only actions.
  std::optional<bool> is_visible() override {
    return answers_visibility ? std::optional(visible) : std::nullopt;
  }
  void hide() override {
    calls.push_back("hide");
    visible = false;
  }
  void show() override {
    calls.push_back("show");
    visible = true;
  }
  void focus() override { calls.push_back("focus"); }
  std::expected<void, std::string> place_at_tray() override {
    // Logged before the outcome is decided, so a failed placement still appears in calls.
    calls.push_back("place");
    if (tray_known) return {};
    return std::unexpected(std::string("Tray position not set"));
  }

  bool visible = false;
  bool answers_visibility = true;
  bool tray_known = true;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class ToggleTest : public ::testing::Test {
 protected:
  void toggle() { toggle_main_window(&window, record, clock); }
  FakeWindow window;
  BlurHideRecord record;
  ManualClock clock;
};

TEST_F(ToggleTest, ShowsAHiddenWindowOverTheTrayAndHidesAVisibleOne) {
  toggle();
  // The order matters: the window is placed before it is shown, so it does not appear elsewhere
  // and jump.
  EXPECT_EQ(window.calls, (Calls{"place", "show", "focus"}));
  window.calls.clear();
  toggle();
  EXPECT_EQ(window.calls, (Calls{"hide"}));
}

TEST_F(ToggleTest, AnUnknownTrayPositionOrAFailedVisibilityQueryStillShows) {
  window.tray_known = false;
  window.answers_visibility = false;
  window.visible = true;  // cannot be asked: treated as hidden
  toggle();
  EXPECT_EQ(window.calls, (Calls{"place", "show", "focus"}));
}

TEST_F(ToggleTest, TheClickThatTookTheFocusDoesNotShowTheWindowAgain) {
  window.visible = true;
  on_main_window_focus_lost(window, record, clock);  // the press on the tray icon
  EXPECT_FALSE(window.visible);
  // 120 ms after the blur the toggle is taken as part of the same click and only uses up the
  // record. The second click comes 170 ms after the blur, still under the 300 ms limit, and works
  // only because the record is gone.
  clock.advance(120ms);
  toggle();  // its release
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(record.peek()) << "the record is consumed";

  clock.advance(50ms);  // a second click, even a quick one, shows it
  toggle();
  EXPECT_TRUE(window.visible);
}

TEST_F(ToggleTest, DebounceBoundaryAndABackwardsClock) {
  // The limit itself already counts as a new click: 299 ms is swallowed, 300 ms shows. A clock set
  // back gives a negative gap, which counts as recent. The record is used up in each case, whether
  // the window shows or not.
  struct Case {
    const char* what;
    std::chrono::milliseconds shift;
    bool backwards;
    bool shows;
  } cases[] = {
      {"299 ms later", 299ms, false, false},
      {"300 ms later", 300ms, false, true},
      {"a second later", 1000ms, false, true},
      {"clock went back", 5000ms, true, false},
  };
  for (const Case& c : cases) {
    FakeWindow w;
    BlurHideRecord r;
    r.record(clock.now());
    // A copy, so the shift of one case does not carry over into the next.
    ManualClock later = clock;
    if (c.backwards) {
      later.go_back(c.shift);
    } else {
      later.advance(c.shift);
    }
    toggle_main_window(&w, r, later);
    EXPECT_EQ(w.visible, c.shows) << c.what;
    EXPECT_FALSE(r.peek()) << c.what;
  }
}

TEST_F(ToggleTest, FocusLossRecordsOnlyWhenTheWindowWasVisible) {
  // The window is already hidden: hide is still called, but nothing is recorded, or the next click
  // on the tray would be swallowed for no reason.
  on_main_window_focus_lost(window, record, clock);
  EXPECT_FALSE(record.peek());
  EXPECT_EQ(window.calls, (Calls{"hide"}));

  window.answers_visibility = false;
  window.visible = true;
  on_main_window_focus_lost(window, record, clock);
  EXPECT_FALSE(record.peek()) << "an unanswered question leaves the record alone";

  window.answers_visibility = true;
  window.visible = true;
  on_main_window_focus_lost(window, record, clock);
  EXPECT_EQ(record.peek(), clock.now());
}

TEST_F(ToggleTest, APopoverHidesOnCloseAndBlurAndAStandaloneWindowQuitsOnCloseAndStaysOnBlur) {
  int quits = 0;
  const auto quit = [&] { ++quits; };
  window.visible = true;
  on_main_window_close_requested(WindowMode::Popover, window, quit);
  EXPECT_EQ(window.calls, (Calls{"hide"}));
  EXPECT_EQ(quits, 0);

  window.calls.clear();
  window.visible = true;
  // The window stays visible here, which is why the popover blur at the end of the test still
  // finds it visible and records the time.
  on_main_window_focus_lost(WindowMode::Standalone, window, record, clock);
  EXPECT_TRUE(window.calls.empty()) << "nothing could bring a hidden standalone window back";
  EXPECT_FALSE(record.peek());
  on_main_window_close_requested(WindowMode::Standalone, window, quit);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(quits, 1);

  on_main_window_focus_lost(WindowMode::Popover, window, record, clock);
  EXPECT_EQ(window.calls, (Calls{"hide"}));
  EXPECT_EQ(record.peek(), clock.now());
}

TEST(QtPlatformForSession, XWaylandIsPreferredOnlyWhereItIsThereAndTheUserChoseNothing) {
  // An empty string stands for a setting that is absent. In Qt's platform list, "xcb;wayland"
  // tries xcb first and falls back to wayland; nullopt leaves the choice as it is.
  struct Case {
    const char* wayland;
    const char* display;
    const char* qpa;
    std::optional<std::string> platform;
  } cases[] = {
      {"wayland-0", ":0", "", "xcb;wayland"},
      {"wayland-0", "", "", std::nullopt},           // no XWayland
      {"", ":0", "", std::nullopt},                  // an X session
      {"wayland-0", ":0", "wayland", std::nullopt},  // the user's choice
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qt_platform_for_session(c.wayland, c.display, c.qpa), c.platform)
        << c.wayland << " / " << c.display << " / " << c.qpa;
  }
}

TEST_F(ToggleTest, NoWindowDoesNothing) {
  record.record(clock.now());
  toggle_main_window(nullptr, record, clock);
  // Without a window the toggle must not use up the record, unlike the toggles above.
  EXPECT_TRUE(record.peek());
}

}  // namespace
}  // namespace porvik
