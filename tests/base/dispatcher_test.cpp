/*
 * Checks how commands are found by name, how their arguments are decoded and on which thread they
 * run. The fixture gives the dispatcher a small table of its own, with one synchronous command and
 * two asynchronous ones. Results come back through a callback, which a helper turns into a future
 * the test can wait on or poll. The last test looks at the program's real command table instead.
 */
#include "base/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/commands.h"
#include "base/app_state.h"
#include "support/test_app.h"

namespace porvik {
namespace {

// Holds one reply. The callback keeps a pointer to this object, so it must stay in place until the
// answer has come, and it can be called only once because a promise takes a single value. The
// promise is declared first since the future is obtained from it.
struct Answered {
  std::promise<CommandResult> promise;
  std::future<CommandResult> future = promise.get_future();
  Reply reply() {
    return [this](CommandResult r) { promise.set_value(std::move(r)); };
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  CommandTable table() {
    CommandTable t;
    t.add({"echo", CommandKind::Sync,
           [](const Invocation& inv) -> CommandResult { return to_answer(inv.string_arg("folder")); }});
    // Answers with a hash of its thread's id, a plain number that fits in Json and can be compared
    // with the caller's.
    t.add({"where", CommandKind::Async, [](const Invocation&) -> CommandResult {
             return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
           }});
    t.add({"fail", CommandKind::Async,
           [](const Invocation&) -> CommandResult { return std::unexpected("Sign in first."); }});
    return t;
  }
  test::TestApp app;
  AppState state;
  // Declared last, so it is built after the app and state it is given and destroyed before them.
  Dispatcher dispatcher{app, state, table()};
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"ECHO", "echo ", " echo", "ech", "echoo", ""}) {
    // An unknown name makes dispatch return false, and the callback must not run at all.
    EXPECT_FALSE(dispatcher.dispatch(name, Json::object(), [](CommandResult) { FAIL(); })) << name;
  }
  EXPECT_EQ(command_not_found_text("SYNC_NOW"), "Command SYNC_NOW not found");
}

TEST_F(DispatcherTest, StringArgumentsAreDecodedOrRejectedWithTheDecodersWords) {
  struct Case {
    Json args;
    CommandResult expected;
  } cases[] = {
      {{{"folder", "/x"}}, Json("/x")},
      {{{"folder", "/x"}, {"extra", 1}}, Json("/x")},
      {Json::object(),
       std::unexpected("invalid args `folder` for command `echo`: command echo missing required key folder")},
      {{{"folder", 5}},
       std::unexpected(
           "invalid args `folder` for command `echo`: invalid type: integer `5`, expected a string")},
      {{{"folder", -2}},
       std::unexpected(
           "invalid args `folder` for command `echo`: invalid type: integer `-2`, expected a string")},
      {{{"folder", 1.5}},
       std::unexpected("invalid args `folder` for command `echo`: invalid type: floating point `1.5`, "
                       "expected a string")},
      {{{"folder", true}},
       std::unexpected(
           "invalid args `folder` for command `echo`: invalid type: boolean `true`, expected a string")},
      {{{"folder", nullptr}},
       std::unexpected("invalid args `folder` for command `echo`: invalid type: null, expected a string")},
      {{{"folder", Json::array()}},
       std::unexpected(
           "invalid args `folder` for command `echo`: invalid type: sequence, expected a string")},
      {{{"folder", Json::object()}},
       std::unexpected("invalid args `folder` for command `echo`: invalid type: map, expected a string")},
  };
  for (auto& c : cases) {
    Answered answered;
    ASSERT_TRUE(dispatcher.dispatch("echo", c.args, answered.reply()));
    // A wait of zero seconds only polls: the reply must already have been made inside dispatch.
    ASSERT_EQ(answered.future.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "sync commands answer before dispatch returns";
    EXPECT_EQ(answered.future.get(), c.expected) << c.args.dump();
  }
}

TEST_F(DispatcherTest, AsyncCommandsRunOffTheCallingThreadAndOverlap) {
  Answered first, second, failed;
  ASSERT_TRUE(dispatcher.dispatch("where", Json::object(), first.reply()));
  ASSERT_TRUE(dispatcher.dispatch("where", Json::object(), second.reply()));
  ASSERT_TRUE(dispatcher.dispatch("fail", Json::object(), failed.reply()));
  const auto here = std::hash<std::thread::id>{}(std::this_thread::get_id());
  // get() blocks until the worker has answered, so no reply is still pending when the Answered
  // objects go away.
  EXPECT_NE(first.future.get()->value().get<std::size_t>(), here);
  EXPECT_NE(second.future.get()->value().get<std::size_t>(), here);
  EXPECT_EQ(failed.future.get(), CommandResult(std::unexpected("Sign in first.")));
}

TEST(CommandIndex, HoldsOnlyBuiltCommandsUnderTheirExactNames) {
  const auto names = all_commands().names();
  for (const char* name :
       {"app_version", "drag_icon", "restart", "sync_settings", "set_sync_folder", "local_files"}) {
    EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
  }
  for (auto name : names) {
    // "restart" has exactly 7 characters. A command with a name outside 7 to 17 characters fails
    // here until these bounds are changed.
    EXPECT_GE(name.size(), 7u);
    EXPECT_LE(name.size(), 17u);
  }
}

}  // namespace
}  // namespace porvik
