#include "base/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Starts the log on `folder`, writes `lines` and waits until every one is written.
void write_lines(const fs::path& folder, LogRotation rotation, const std::vector<std::string>& lines) {
  auto sink = open_log_sink(folder, rotation);
  ASSERT_TRUE(sink) << sink.error();
  log::start(*sink, "tests");
  for (const auto& line : lines) log::info("{}", line);
  log::stop();
}

std::string contents(const fs::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string();
}

TEST(LogFile, LinesCarryTimeProgramLevelAndTextAndStopEndsTheLog) {
  test::TempProfile profile;
  const auto folder = log_folder(profile.data_dir());
  auto sink = open_log_sink(folder);
  ASSERT_TRUE(sink) << sink.error();
  log::start(*sink, "tests");
  EXPECT_TRUE(log::enabled());
  log::info("sync: {} downloaded", 3);
  log::warn("a warning");
  log::error("an error");
  log::stop();
  EXPECT_FALSE(log::enabled());
  log::info("after the end");

  const auto lines = log_tail(folder, 10);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" info: sync: 3 downloaded")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" warning: a warning")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" error: an error")) << lines[2];
  EXPECT_NE(lines[0].find(" tests["), std::string::npos) << lines[0];
  EXPECT_EQ(folder, profile.data_dir() / "logs");
}

// A full file moves aside before the line that would overfill it; five files are kept, the oldest
// lines dropped; the tail reads across the parts in order.
TEST(LogFile, RotatesBySizeKeepingFiveFiles) {
  test::TempProfile profile;
  const auto folder = profile.root() / "logs";
  const LogRotation rotation{.max_bytes = 400, .files = 5};
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back(fmt::format("line {:03}", i));
  write_lines(folder, rotation, lines);

  int present = 0;
  for (const auto& file : log_files(folder, rotation)) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_LE(fs::file_size(file), rotation.max_bytes) << file;
    ++present;
  }
  EXPECT_EQ(present, 5);
  EXPECT_FALSE(fs::exists(folder / "porvik.5.log"));
  EXPECT_NE(contents(folder / "porvik.log").find("line 199"), std::string::npos);
  EXPECT_EQ(contents(folder / "porvik.4.log").find("line 000"), std::string::npos);

  // Five files of 400 bytes hold a little over 20 lines of about 60 bytes.
  const auto tail = log_tail(folder, 20, rotation);
  ASSERT_EQ(tail.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(tail[i].ends_with(fmt::format("line {:03}", 180 + i))) << tail[i];
  EXPECT_LT(log_tail(folder, 100, rotation).size(), 100u);

  // A later run adds to the current file rather than starting it again.
  write_lines(folder, rotation, {"next run"});
  const auto last = log_tail(folder, 2, rotation);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_TRUE(last[0].ends_with("line 199"));
  EXPECT_TRUE(last[1].ends_with("next run"));
}

// A link (or a second name) where the log goes is never written through: the log does not open, and
// what it points at is unchanged. An older part that is a link is not read by the tail either.
TEST(LogFile, ALinkWhereTheLogGoesIsNotFollowed) {
  test::TempProfile profile;
  const auto folder = profile.root() / "logs";
  fs::create_directories(folder);
  const auto target = profile.root() / "precious.txt";
  std::ofstream(target) << "keep me\n";

  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& at);
  };
  const Case cases[] = {
      {"symbolic link", [](const fs::path& t, const fs::path& at) { fs::create_symlink(t, at); }},
      {"dangling link",
       [](const fs::path& t, const fs::path& at) { fs::create_symlink(t.string() + ".new", at); }},
      {"hard link", [](const fs::path& t, const fs::path& at) { fs::create_hard_link(t, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "porvik.log");
    c.plant(target, folder / "porvik.log");
    const auto sink = open_log_sink(folder);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error(), platform::kLinkInTheWayText);
    EXPECT_EQ(contents(target), "keep me\n");
    EXPECT_FALSE(fs::exists(profile.root() / "precious.txt.new"));
  }

  fs::remove(folder / "porvik.log");
  fs::create_symlink(target, folder / "porvik.1.log");
  write_lines(folder, {}, {"own line"});
  const auto tail = log_tail(folder, 10);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_TRUE(tail[0].ends_with("own line"));
}

// A link planted while the log runs is moved aside as a name when the log rotates, and the new current
// file is made afresh rather than opened through it.
TEST(LogFile, ALinkPlantedBeforeARotationIsNotWrittenThrough) {
  test::TempProfile profile;
  const auto folder = profile.root() / "logs";
  const auto target = profile.root() / "precious.txt";
  std::ofstream(target) << "keep me\n";
  const LogRotation rotation{.max_bytes = 100, .files = 3};
  auto sink = open_log_sink(folder, rotation);
  ASSERT_TRUE(sink) << sink.error();
  log::start(*sink, "tests");
  log::info("first line, long enough to fill most of the file");
  log::stop();
  fs::rename(folder / "porvik.log", folder / "porvik.1.log");
  fs::create_symlink(target, folder / "porvik.log");
  log::start(*sink, "tests");
  log::info("second line, long enough to need a rotation first");
  log::stop();
  EXPECT_EQ(contents(target), "keep me\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "porvik.log")));
  EXPECT_NE(contents(folder / "porvik.log").find("second line"), std::string::npos);
}

// A folder that cannot be made answers why, and nothing is logged.
TEST(LogFile, AFolderThatCannotBeMadeAnswersWhy) {
  test::TempProfile profile;
  std::ofstream(profile.root() / "logs") << "a file where the folder goes";
  const auto sink = open_log_sink(profile.root() / "logs");
  ASSERT_FALSE(sink);
  EXPECT_FALSE(sink.error().empty());
  EXPECT_TRUE(log_tail(profile.root() / "logs", 10).empty());
}

}  // namespace
}  // namespace porvik
