/*
 * Checks that a detached program gets its arguments byte for byte, inherits no stray descriptor
 * and runs in its own session, and that a failed start is reported to the caller. The child cannot
 * be waited for, so it writes what it saw to a file that the test polls.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/temp_profile.h"

namespace porvik::platform {
namespace {

namespace fs = std::filesystem;

// Waits for a file the detached child writes last.
std::string await_file(const fs::path& path) {
  // 500 tries 10 ms apart give the child about five seconds; after that the empty string tells the
  // caller it never finished.
  for (int i = 0; i < 500; ++i) {
    if (auto text = read_file(path); text && !text->empty() && text->back() == '\n') return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(StartDetached, PassesArgumentsExactlyAndLeavesNoOtherDescriptorOpen) {
  test::TempProfile profile;
  const fs::path report = profile.root() / "report";
  // Opened the way some libraries open theirs: without close-on-exec.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which would say nothing about a leaked descriptor.
  ASSERT_GE(leaky, 3);

  // The shell takes the report path as $0 and the descriptor number as $1, which shift drops
  // before the arguments are printed. Field 6 of /proc/$$/stat is the session id. Writing to a
  // .tmp name and moving it last keeps a half-written report from being read.
  const std::string script =
      "fd=$1; shift; "
      "{ printf '%s|' \"$@\"; echo; "
      "  if [ -e /proc/self/fd/$fd ]; then echo open; else echo closed; fi; "
      "  cut -d' ' -f6 /proc/$$/stat; } > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
  auto started = start_detached(
      "/bin/sh", {"-c", script, report.string(), std::to_string(leaky), "two words", "", "quote\"d", "\xff"});
  ::close(leaky);
  ASSERT_TRUE(started) << started.error();

  const std::string text = await_file(report);
  ASSERT_FALSE(text.empty()) << "the child never wrote its report";
  const auto first = text.find('\n');
  const auto second = text.find('\n', first + 1);
  // Each argument is followed by a bar, so the empty one shows as two bars in a row.
  EXPECT_EQ(text.substr(0, first), "two words||quote\"d|\xff|");
  EXPECT_EQ(text.substr(first + 1, second - first - 1), "closed");
  // A session of its own: its session id is not ours.
  EXPECT_NE(text.substr(second + 1, text.size() - second - 2), std::to_string(::getsid(0)));
}

TEST(StartDetached, AProgramThatCannotBeStartedSaysWhy) {
  auto started = start_detached("/nonexistent/velmora-porvik", {});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("No such file or directory"), std::string::npos) << started.error();
}

TEST(ProgramArguments, AreTheArgumentsAfterTheProgramsNameAsGiven) {
  char program[] = "velmora-porvik";
  char one[] = "--flag";
  // \xff is never valid UTF-8, so this argument shows that the bytes are passed on without
  // conversion.
  char two[] = "two words \xff";
  char* argv[] = {program, one, two, nullptr};
  EXPECT_EQ(program_arguments(3, argv), (std::vector<std::string>{"--flag", "two words \xff"}));
  EXPECT_TRUE(program_arguments(1, argv).empty());
}

}  // namespace
}  // namespace porvik::platform
