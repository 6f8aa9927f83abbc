// `porvikctl log`: where the log is, its last lines, and with --follow the lines as they come.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "base/log_file.h"
#include "commands.h"
#include "headless_app.h"
#include "platform/files.h"

namespace porvik::cli {

namespace {

// How often --follow looks for new lines.
constexpr std::chrono::milliseconds kFollowPause{250};

std::atomic<bool> g_follow_stop{false};

void on_follow_stop(int) {
  g_follow_stop = true;
}

}  // namespace

int run_log(std::size_t lines, bool follow) {
  HeadlessApp app([](std::string_view, const Json&) {});
  const auto data_dir = app.data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return kExitStartup;
  }
  const auto folder = log_folder(*data_dir);
  std::printf("%s\n", path_to_utf8(log_files(folder).front()).c_str());
  for (const auto& line : log_tail(folder, lines)) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (!follow) return kExitOk;

  // From the current end on: what the tail showed is not shown again.
  std::uint64_t offset = 0;
  (void)log_added_since(folder, offset);  // only moves `offset` to the end
  std::signal(SIGINT, on_follow_stop);
  std::signal(SIGTERM, on_follow_stop);
  while (!g_follow_stop) {
    const auto added = log_added_since(folder, offset);
    if (!added.empty()) {
      std::fwrite(added.data(), 1, added.size(), stdout);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(kFollowPause);
  }
  return kExitOk;
}

}  // namespace porvik::cli
