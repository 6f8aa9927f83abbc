/*
 * Checks the embedded icon, its copy in the cache folder and the restart command. The icon tests
 * call their functions directly on a temporary profile, and the bytes checked in the first test
 * are the ones drag_icon must write in the second. The restart test goes through a Dispatcher
 * holding all commands and gathers the replies, because it matters how many arrive as well as what
 * they say.
 */
#include "app/app_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands.h"
#include "app/embedded_icon.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "platform/files.h"
#include "support/temp_profile.h"
#include "support/test_app.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedIcon, IsA32By32RgbaPng) {
  const std::string_view png = embedded_icon_png();
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4), so
  // beyond 33 bytes every fixed offset below is in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // Reads a big-endian number: the bytes 0, 0, 0, 32 give 32. The casts keep a byte of 0x80 or
  // more from being sign-extended and spoiling the others.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 32u);
  EXPECT_EQ(be32(20), 32u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
}

TEST(DragIcon, WritesOnceAndNeverTouchesAnExistingFile) {
  test::TempProfile profile;
  test::TestApp app;
  const fs::path expected = profile.cache_dir() / "drag-icon.png";

  auto first = drag_icon(app);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, expected.string());
  EXPECT_EQ(*read_file(expected), embedded_icon_png());

  // Changed contents tell a file that was left alone from one that was written again with the same
  // bytes.
  std::ofstream(expected, std::ios::trunc) << "replaced by someone";
  auto second = drag_icon(app);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(*read_file(expected), "replaced by someone");
}

TEST(DragIcon, AnUncreatableCacheFolderGivesTheSystemsText) {
  test::TempProfile profile;
  test::TestApp app;
  // A plain file where a folder must be makes creating the cache folder fail for root as well.
  std::ofstream(profile.home() / ".cache") << "a file where the cache folder should be";
  auto result = drag_icon(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

TEST(Restart, AFailedStartAnswersTheSystemsTextAndAStartedOneNothingAtAll) {
  test::TempProfile profile;
  test::TestApp app;
  AppState state;
  Dispatcher dispatcher(app, state, all_commands());
  std::vector<CommandResult> answers;
  const auto reply = [&](CommandResult result) { answers.push_back(std::move(result)); };

  app.restart_failure = "No such file or directory (os error 2)";
  ASSERT_TRUE(dispatcher.dispatch("restart", Json::object(), reply));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::unexpected(std::string("No such file or directory (os error 2)")));

  // A host that lives on after starting the new process (a test's) hears null; the program never does.
  app.restart_failure.reset();
  ASSERT_TRUE(dispatcher.dispatch("restart", Json::object(), reply));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], CommandResult(Json(nullptr)));
  // The host counts both attempts, the failed one included.
  EXPECT_EQ(app.restarts, 2);
}

}  // namespace
}  // namespace porvik
