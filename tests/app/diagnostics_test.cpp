/*
 * Checks the diagnostics report line by line, and the answer of the log_folder command. Start-up
 * runs first so that the library state exists; the test then writes a log of known length, closes
 * it and runs the commands through the fixture.
 */
#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "base/log_file.h"
#include "common/log.h"
#include "platform/files.h"
#include "support/command_fixture.h"
#include "support/process.h"
#include "sync/library.h"

namespace porvik {
namespace {

class DiagnosticsTest : public test::CommandFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(run_startup(app, state)); }
  // Stops the log even when a fatal assertion leaves the test early. After a full run the log has
  // already been stopped, so stopping must work twice.
  void TearDown() override { log::stop(); }
};

TEST_F(DiagnosticsTest, TellVersionPlatformFolderSpaceLastSyncAndTheLogsLastLines) {
  auto sink = open_log_sink(log_folder(profile.data_dir()));
  ASSERT_TRUE(sink) << sink.error();
  log::start(*sink, "tests");
  // The report shows the last 200 of these 250 lines, numbered 000 to 249, so its first is 250 -
  // 200 = 050.
  for (int i = 0; i < 250; ++i) log::info("line {:03}", i);
  log::stop();

  const auto folder = path_to_utf8(state.get<Library>().folder.copy());
  auto text = run("diagnostics");
  ASSERT_TRUE(text) << text.error();
  const auto lines = test::lines_of(text->value().get<std::string>());
  // Eight lines come before the log: six facts, an empty line and the heading.
  ASSERT_EQ(lines.size(), 8u + 200u) << text->value().get<std::string>();
  EXPECT_EQ(lines[0], "Velmora Porvik 0.2.0");
  EXPECT_EQ(lines[1], "Platform: linux-x64");
  EXPECT_EQ(lines[2], "Sync folder: " + folder);
  EXPECT_TRUE(lines[3].starts_with("Free space: ") && lines[3].ends_with(" GB")) << lines[3];
  EXPECT_EQ(lines[4], "Last sync: none since the program started");
  EXPECT_EQ(lines[5], "Log: " + path_to_utf8(profile.data_dir() / "logs" / "porvik.log"));
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Last 200 log lines:");
  EXPECT_TRUE(lines[8].ends_with("line 050")) << lines[8];
  EXPECT_TRUE(lines.back().ends_with("line 249")) << lines.back();

  // Set by hand in place of a real sync; the line breaks in the search below make sure it fills a
  // whole line.
  state.get<Library>().last_outcome.set("3 downloaded, 1 up to date, 0 removed, 1 failed");
  text = run("diagnostics");
  ASSERT_TRUE(text);
  EXPECT_NE(
      text->value().get<std::string>().find("\nLast sync: 3 downloaded, 1 up to date, 0 removed, 1 failed\n"),
      std::string::npos);

  const auto log_folder_answer = run("log_folder");
  ASSERT_TRUE(log_folder_answer);
  EXPECT_EQ(log_folder_answer->value(), Json(path_to_utf8(profile.data_dir() / "logs")));
}

}  // namespace
}  // namespace porvik
