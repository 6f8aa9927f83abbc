/*
 * Checks the start-at-login switch through its commands, and the quoting of the program's path in
 * the desktop entry. Two files in the temporary home are involved: the autostart entry, which
 * makes the program start, and the record of the user's choice, which decides whether the question
 * is still due. The tests follow both, since one can exist without the other.
 */
#include "app/start_at_login.h"

#include <gtest/gtest.h>

#include "base/dispatcher.h"
#include "platform/files.h"
#include "platform/login_item.h"
#include "support/command_fixture.h"
#include "support/temp_profile.h"
#include "support/test_app.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

class StartAtLoginTest : public test::CommandFixture {
 protected:
  fs::path entry() const { return profile.home() / ".config" / "autostart" / "com.velmora.porvik.desktop"; }
  // Holds on or off once the user has chosen; while it is missing the question is due.
  fs::path choice() const { return profile.home() / ".config" / "com.velmora.porvik" / "start-at-login"; }
};

TEST_F(StartAtLoginTest, TheSwitchWritesAndRemovesTheAutostartEntry) {
  EXPECT_EQ(run("login_start"), CommandResult(Json(false)));

  EXPECT_EQ(run("set_login_start", {{"enabled", true}}), CommandResult(Json(nullptr)));
  // Compared in full, since the desktop reads this file. The program's path contains a space, so
  // the Exec value is quoted.
  EXPECT_EQ(read_file(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velmora Porvik\n"
            "Exec=\"/opt/Velmora Porvik/velmora-porvik\"\n"
            "Icon=com.velmora.porvik\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(run("login_start"), CommandResult(Json(true)));
  EXPECT_EQ(read_file(choice()), "on");

  EXPECT_EQ(run("set_login_start", {{"enabled", false}}), CommandResult(Json(nullptr)));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(run("login_start"), CommandResult(Json(false)));
  // Switching off removes the entry but keeps a record, which sets a refusal apart from never
  // having been asked.
  EXPECT_EQ(read_file(choice()), "off");
  // Off twice is still off.
  EXPECT_EQ(run("set_login_start", {{"enabled", false}}), CommandResult(Json(nullptr)));

  // The text "true" is refused and not converted, and the refusal comes before anything is
  // written.
  EXPECT_EQ(run("set_login_start", {{"enabled", "true"}}),
            CommandResult(std::unexpected(std::string(
                "invalid args `enabled` for command `set_login_start`: invalid type: string \"true\", "
                "expected a boolean"))));
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(StartAtLoginTest, TheQuestionIsAskedUntilTheUserHasChosenAndNothingIsSwitchedOnUnasked) {
  EXPECT_EQ(run("login_start_question"), CommandResult(Json(true)));
  EXPECT_FALSE(fs::exists(entry()));

  // "Not now" is a choice too: the question is not asked again, and the entry stays away.
  EXPECT_EQ(run("set_login_start", {{"enabled", false}}), CommandResult(Json(nullptr)));
  EXPECT_EQ(run("login_start_question"), CommandResult(Json(false)));
  EXPECT_FALSE(fs::exists(entry()));

  // A host that never asks (the command line) never has a question due.
  test::TestApp quiet;
  quiet.asks = false;
  // Without the record the question would be due, so only the host's asks setting can account for
  // the answer below.
  fs::remove(choice());
  EXPECT_FALSE(login_start_question_due(quiet));
  EXPECT_TRUE(login_start_question_due(app));
}

TEST_F(StartAtLoginTest, AnEntryThatCannotBeWrittenGivesTheSystemsTextAndRecordsNoChoice) {
  fs::create_directories(profile.home() / ".config");
  // A file in place of the autostart folder makes writing the entry fail.
  ASSERT_TRUE(
      write_file_atomic(profile.home() / ".config" / "autostart", "a file where the folder should be"));
  EXPECT_EQ(run("set_login_start", {{"enabled", true}}),
            CommandResult(std::unexpected(std::string("Not a directory (os error 20)"))));
  // The choice is recorded only after the entry was written; otherwise the record would say on
  // with no entry to match.
  EXPECT_FALSE(fs::exists(choice()));
  // No choice was made, so the question is still due.
  EXPECT_EQ(run("login_start_question"), CommandResult(Json(true)));
}

TEST(DesktopExecValue, QuotesAndEscapesAsDesktopEntriesRequire) {
  // A percent sign is doubled, because a single one starts a field code, but it needs no quotes. A
  // space, $, backquote, quote or backslash puts the path in quotes. Inside them each special
  // character gets a backslash, and each backslash is then doubled for the entry's own text
  // format: $ ends up behind two backslashes, and one backslash becomes four.
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/velmora-porvik", "/usr/bin/velmora-porvik"},
      {"/opt/Velmora Porvik/velmora-porvik", "\"/opt/Velmora Porvik/velmora-porvik\""},
      {"/home/a/100%/velmora-porvik", "/home/a/100%%/velmora-porvik"},
      {"/home/a/$x`y\"z/p", "\"/home/a/\\\\$x\\\\`y\\\\\"z/p\""},
      {"/home/a\\b/p", "\"/home/a\\\\\\\\b/p\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::desktop_exec_value(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace porvik
