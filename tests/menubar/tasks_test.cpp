#include "menubar/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "step_clock.h"

namespace porvik {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> event_names(test::TestApp& app) {
  std::vector<std::string> names;
  for (const auto& e : app.events()) names.push_back(e.name);
  return names;
}

TEST(FirstShow, TogglesOnceAfter400Milliseconds) {
  test::ClockedApp app(1);
  std::promise<Clock::time_point> toggled;
  spawn_first_show(app, [&] { toggled.set_value(app.clock().now()); });
  auto when = toggled.get_future().get();
  EXPECT_EQ(app.step_clock().waits(), std::vector<Clock::duration>{400ms});
  EXPECT_EQ(when - Clock::time_point{}, 400ms);
}

TEST(FirstShow, AStoppedRuntimeNeverToggles) {
  std::atomic<int> toggles = 0;
  {
    test::ClockedApp app(0);
    spawn_first_show(app, [&] { ++toggles; });
    app.step_clock().await_waits(1);
    app.runtime().shutdown();
  }
  EXPECT_EQ(toggles, 0);
}

TEST(BackgroundSync, RoundsComeEvery900SecondsAndOnlySuccessesAreAnnounced) {
  test::ClockedApp app(4);
  std::vector<std::expected<void, std::string>> outcomes{
      std::unexpected(std::string("no session")),
      {},
      std::unexpected(std::string("A sync is already running.")),
      {},
  };
  std::vector<Clock::time_point> rounds;
  spawn_background_sync(app, [&](std::stop_token) -> std::expected<void, std::string> {
    rounds.push_back(app.clock().now());
    return outcomes[rounds.size() - 1];
  });
  app.step_clock().await_waits(5);  // four rounds done, waiting for the fifth
  app.runtime().shutdown();

  ASSERT_EQ(rounds.size(), 4u);
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    EXPECT_EQ(rounds[i] - Clock::time_point{}, (i + 1) * 900s) << "never at start-up, then every 900 s";
  }
  for (auto wait : app.step_clock().waits()) EXPECT_EQ(wait, 900s);
  EXPECT_EQ(event_names(app), (std::vector<std::string>{"sync-finished", "sync-finished"}));
  for (const auto& e : app.events()) EXPECT_TRUE(e.payload.is_null());
}

TEST(UpdateCheck, TellsThePageWhetherAnUpdateWasInstalled) {
  for (bool installed : {false, true}) {
    test::TestApp app;
    spawn_update_check(app, [installed] { return installed; });
    app.runtime().shutdown();  // waits for the task
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "update-checked");
    EXPECT_EQ(app.events()[0].payload, Json(installed));
  }
}

}  // namespace
}  // namespace porvik
