#include "menubar/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace porvik {
namespace {

constexpr ScreenSize kWindow{400, 580};
const std::vector<MonitorRect> kOneScreen{{0, 0, 1280, 800}};

TEST(Placement, CentresOverTheIconAndKeepsTheWindowOnItsMonitor) {
  struct Case {
    const char* what;
    TrayRect tray;
    std::vector<MonitorRect> monitors;
    ScreenPoint expected;
  } cases[] = {
      {"taskbar at the bottom, icon mid-screen", {600, 768, 32, 32}, kOneScreen, {416, 188}},
      {"bottom-right corner: pushed left onto the screen", {1248, 768, 32, 32}, kOneScreen, {880, 188}},
      {"bottom-left corner: pushed right onto the screen", {0, 768, 32, 32}, kOneScreen, {0, 188}},
      {"taskbar at the top: opens below the icon", {600, 0, 32, 24}, kOneScreen, {416, 24}},
      {"odd sizes truncate", {601, 768, 33, 31}, kOneScreen, {417, 188}},
      {"icon on no monitor: no clamping", {5000, 768, 32, 32}, kOneScreen, {4816, 188}},
      {"icon on the second monitor clamps to that one",
       {2540, 1040, 32, 32},
       {{0, 0, 1280, 800}, {1280, 0, 1280, 1080}},
       {2160, 460}},
      {"monitor left of the origin",
       {-40, 700, 32, 32},
       {{-1280, 0, 1280, 800}, {0, 0, 1280, 800}},
       {-400, 120}},
      {"fractional rectangle", {600.9, 768.7, 32.5, 32.5}, kOneScreen, {416, 188}},
  };
  for (const Case& c : cases) {
    auto at = tray_position(true, c.tray, kWindow, c.monitors);
    ASSERT_TRUE(at) << c.what;
    EXPECT_EQ(*at, c.expected) << c.what << ": got " << at->x << "," << at->y;
  }
}

TEST(Placement, FailsWithoutMonitorOrTrayPosition) {
  EXPECT_EQ(tray_position(false, TrayRect{1, 2, 3, 4}, kWindow, kOneScreen).error(),
            "No monitor found for the window");
  EXPECT_EQ(tray_position(true, std::nullopt, kWindow, kOneScreen).error(), "Tray position not set");
  EXPECT_EQ(tray_position(false, std::nullopt, kWindow, kOneScreen).error(),
            "No monitor found for the window");
}

TEST(Placement, CoordinatesSaturateInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {
      {2.9, 2},         {-2.9, -2},        {0.0, 0},          {1e12, kMax},         {-1e12, kMin},
      {INFINITY, kMax}, {-INFINITY, kMin}, {std::nan(""), 0}, {2147483647.5, kMax}, {-2147483648.0, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(saturate_to_i32(c.in), c.out) << c.in;

  // An absurd rectangle still yields a position inside the integer range.
  auto at = tray_position(true, TrayRect{1e12, 1e12, 1e12, 1e12}, kWindow, kOneScreen);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, kMax);
  EXPECT_EQ(at->y, kMax - 580);
  auto nan = tray_position(true, TrayRect{std::nan(""), std::nan(""), 32, 32}, kWindow, kOneScreen);
  ASSERT_TRUE(nan);
  EXPECT_EQ(*nan, (ScreenPoint{0, 32}));  // treated as an icon at 0,0 with the taskbar on top
}

TEST(Placement, TheStoreKeepsTheLatestRectangle) {
  TrayRectStore store;
  EXPECT_FALSE(store.get());
  store.store({1, 2, 3, 4});
  store.store({5, 6, 7, 8});
  ASSERT_TRUE(store.get());
  EXPECT_EQ(store.get()->x, 5);
}

}  // namespace
}  // namespace porvik
