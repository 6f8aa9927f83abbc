#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "support/temp_profile.h"
#include "support/test_app.h"

namespace porvik::test {

// A fresh profile, a fake host and the real dispatcher, for tests of synchronous commands.
class CommandFixture : public ::testing::Test {
 protected:
  [[nodiscard]] CommandResult run(std::string_view name, Json args = Json::object()) {
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [&](CommandResult r) { answer = std::move(r); }));
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  TempProfile profile;
  TestApp app;
  AppState state;
  Dispatcher dispatcher{app, state, all_commands()};
};

}  // namespace porvik::test
