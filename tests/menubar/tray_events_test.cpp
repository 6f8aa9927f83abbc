#include "menubar/tray_events.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace porvik {
namespace {

TEST(TrayMenu, EntriesTextsAndOrder) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : kTrayMenu) entries.emplace_back(e.id, e.text);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"open", "Open Velmora Porvik"},
      {"sync", "Sync now"},
      {"update", "Check for updates\xE2\x80\xA6"},  // one character, U+2026
      {"", ""},
      {"quit", "Quit Velmora Porvik"},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(kTrayTooltip, "Velmora Porvik");
  for (const auto& e : kTrayMenu)
    EXPECT_EQ(std::string(e.text).find('&'), std::string::npos) << "no accelerators";
}

TEST(TrayMenu, EachEntryDoesItsOwnThing) {
  struct Case {
    const char* id;
    int toggles;
    int checks;
    std::vector<std::string> events;
    int exit_code;
  } cases[] = {
      {"open", 1, 0, {}, -1},      {"sync", 0, 0, {"sync-request"}, -1},
      {"update", 0, 1, {}, -1},    {"quit", 0, 0, {}, 0},
      {"Quit", 0, 0, {}, -1},      {"", 0, 0, {}, -1},
      {"separator", 0, 0, {}, -1},
  };
  for (const Case& c : cases) {
    test::TestApp app;
    int toggles = 0;
    int checks = 0;
    handle_menu_event(c.id, app, {[&] { ++toggles; }, [&] { ++checks; }});
    EXPECT_EQ(toggles, c.toggles) << c.id;
    EXPECT_EQ(checks, c.checks) << c.id;
    std::vector<std::string> names;
    for (const auto& e : app.events()) {
      names.push_back(e.name);
      EXPECT_TRUE(e.payload.is_null());
    }
    EXPECT_EQ(names, c.events) << c.id;
    EXPECT_EQ(app.exit_code, c.exit_code) << c.id;
  }
}

TEST(TrayIcon, EventsStoreTheirRectangleAndOnlyALeftReleaseToggles) {
  using K = TrayEventKind;
  using B = TrayButton;
  using S = TrayButtonState;
  struct Case {
    const char* what;
    TrayEvent event;
    bool stores;
    bool toggles;
  } cases[] = {
      {"left release", {K::Click, B::Left, S::Up, TrayRect{1, 2, 3, 4}}, true, true},
      {"left press", {K::Click, B::Left, S::Down, TrayRect{1, 2, 3, 4}}, true, false},
      {"right release", {K::Click, B::Right, S::Up, TrayRect{1, 2, 3, 4}}, true, false},
      {"middle release", {K::Click, B::Middle, S::Up, TrayRect{1, 2, 3, 4}}, true, false},
      {"double click", {K::DoubleClick, B::Left, S::Up, TrayRect{1, 2, 3, 4}}, false, false},
      {"enter", {K::Enter, B::Left, S::Up, TrayRect{1, 2, 3, 4}}, true, false},
      {"move", {K::Move, B::Left, S::Up, TrayRect{1, 2, 3, 4}}, true, false},
      {"leave", {K::Leave, B::Left, S::Up, TrayRect{1, 2, 3, 4}}, true, false},
      {"left release without a rectangle", {K::Click, B::Left, S::Up, std::nullopt}, false, true},
  };
  for (const Case& c : cases) {
    TrayRectStore store;
    int toggles = 0;
    handle_tray_event(c.event, store, [&] { ++toggles; });
    EXPECT_EQ(store.get().has_value(), c.stores) << c.what;
    EXPECT_EQ(toggles, c.toggles ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace porvik
