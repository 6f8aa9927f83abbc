// `porvikctl sync`: one sync run with live progress, then the summary, any failure lines and any
// files of the user's that were moved aside.
// `porvikctl verify`: the library check, with the same progress bar for each of its phases.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/catalogue.h"
#include "api/session.h"
#include "commands.h"
#include "core.h"
#include "platform/process.h"
#include "sync/library.h"
#include "sync/sync_run.h"
#include "sync/verify.h"
#include "texts.h"

namespace porvik::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBarRedraw = std::chrono::milliseconds(100);
constexpr auto kPlainEvery = std::chrono::seconds(1);
constexpr int kBarWidth = 24;
constexpr const char* kFailuresHeading = "Sync failures:";
// Above the lines of files of the user's that were moved aside to make room for sounds.
constexpr const char* kKeptHeading = "Your files kept aside:";

std::string duration_text(double seconds) {
  const auto s = static_cast<long>(seconds + 0.5);
  return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                   : fmt::format("{}:{:02}", s / 60, s % 60);
}

std::uint64_t member(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// A heading and the lines under it, indented; nothing when there are no lines.
void print_lines(const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::printf("%s\n", heading);
  for (const auto& line : lines) std::printf("  %s\n", line.c_str());
}

// Shows sync-progress events (and each phase of verify-progress): a bar redrawn in place on a
// terminal, a plain line now and then otherwise (and always the first and the last).
class ProgressView {
 public:
  explicit ProgressView(bool terminal, std::string verb = "Syncing")
      : terminal_(terminal), verb_(std::move(verb)) {}

  // The next events are a new phase, announced with `verb`.
  void start_phase(std::string verb) {
    std::lock_guard lock(mutex_);
    verb_ = std::move(verb);
    started_.reset();
  }

  void update(const Json& progress) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const std::uint64_t done = member(progress, "filesDone"), total = member(progress, "filesTotal");
    const std::uint64_t bytes = member(progress, "bytesDone"), bytes_total = member(progress, "bytesTotal");
    if (!started_) {
      started_ = now;
      last_drawn_ = now;
      if (total == 0) return;
      std::printf("%s %llu files (%s)\n", verb_.c_str(), static_cast<unsigned long long>(total),
                  size_text(bytes_total).c_str());
      std::fflush(stdout);
      if (!terminal_) return;
    }
    const bool last = done == total;
    if (!last && now - last_drawn_ < (terminal_ ? kBarRedraw : kPlainEvery)) return;
    last_drawn_ = now;

    const double elapsed = std::chrono::duration<double>(now - *started_).count();
    const double rate = elapsed > 0 ? static_cast<double>(bytes) / elapsed : 0;
    std::string line =
        fmt::format("{}/{} files  {} of {}", done, total, size_text(bytes), size_text(bytes_total));
    if (rate > 0) line += fmt::format("  {}/s", size_text(static_cast<std::uint64_t>(rate)));
    if (!last && rate > 0) line += fmt::format("  {} left", duration_text((bytes_total - bytes) / rate));
    if (terminal_) {
      const auto filled = total ? static_cast<int>(done * kBarWidth / total) : kBarWidth;
      std::printf("\r[%s%s] %s\033[K", std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '.').c_str(), line.c_str());
      if (last) std::fputc('\n', stdout);
    } else {
      std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  std::string verb_;
  std::mutex mutex_;
  std::optional<Clock::time_point> started_;
  Clock::time_point last_drawn_{};
};

}  // namespace

int run_sync(std::optional<double> stall_after_seconds, bool remove_departed) {
  SyncOptions options;
  options.remove_departed = remove_departed;
  if (stall_after_seconds) {
    options.stall_period = std::chrono::milliseconds(
        std::max<long long>(1, static_cast<long long>(*stall_after_seconds * 1000)));
  }
  ProgressView view(platform::standard_output_is_terminal());
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    if (event == kSyncProgressEvent) view.update(payload);
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }

  // The run itself, as sync_now makes it, with this run's options (as the desktop's background task).
  const auto session = load_session();
  if (!session) {
    std::fprintf(stderr, "%s\n", std::string(kSignInFirstText).c_str());
    return kExitFailed;
  }
  const auto result = porvik::run_sync((*core)->state().get<Library>(), (*core)->app(), *session, options);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return kExitFailed;
  }
  std::printf("Downloaded %llu, up to date %llu, removed %llu, failed %zu.\n",
              static_cast<unsigned long long>(result->downloaded),
              static_cast<unsigned long long>(result->up_to_date),
              static_cast<unsigned long long>(result->removed), result->failed.size());
  print_lines(kFailuresHeading, result->failed);
  print_lines(kKeptHeading, result->kept);
  if (result->room) {
    std::printf(kRoomFormat, space_text(result->room->needed_bytes).c_str(),
                space_text(result->room->free_bytes).c_str());
  }
  if (result->held) {
    std::printf(kHeldFormat, static_cast<unsigned long long>(result->held->files),
                space_text(result->held->bytes).c_str());
  }
  std::fflush(stdout);
  return result->failed.empty() ? kExitOk : kExitFailed;
}

int run_verify() {
  ProgressView view(platform::standard_output_is_terminal(), "Checking");
  std::string phase;
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    if (event != kVerifyProgressEvent) return;
    const std::string now = payload.value("phase", std::string(kCheckingPhase));
    if (now != phase) {
      phase = now;
      view.start_phase(now == kRepairingPhase ? "Repairing" : "Checking");
    }
    view.update(payload);
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }

  // Ctrl+C asks the check to stop, as the page's Stop does; what it repaired stays repaired.
  const CommandResult result = (*core)->call_stoppable("verify_library", Json::object(), "cancel_verify");
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return kExitFailed;
  }
  const Json counts = result->value();
  std::printf("Checked %llu, repaired %llu, failed %llu.\n",
              static_cast<unsigned long long>(member(counts, "checked")),
              static_cast<unsigned long long>(member(counts, "repaired")),
              static_cast<unsigned long long>(member(counts, "failed")));
  std::vector<std::string> kept;
  if (const auto it = counts.find("kept"); it != counts.end() && it->is_array()) {
    for (const auto& line : *it) {
      if (line.is_string()) kept.push_back(line.get<std::string>());
    }
  }
  print_lines(kKeptHeading, kept);
  std::fflush(stdout);
  return member(counts, "failed") == 0 ? kExitOk : kExitFailed;
}

}  // namespace porvik::cli
