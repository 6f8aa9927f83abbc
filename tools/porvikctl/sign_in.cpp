// `porvikctl sign-in`: the device sign-in on the command line, polling like the window does.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands.h"
#include "core.h"
#include "platform/process.h"

namespace porvik::cli {

namespace {

constexpr auto kSlowDownStep = std::chrono::seconds(5);
constexpr auto kTick = std::chrono::milliseconds(100);

constexpr const char* kDeniedText = "Sign-in was cancelled in the browser.";
constexpr const char* kExpiredText = "The code expired. Sign in again for a new one.";
constexpr const char* kCancelledText = "Sign-in cancelled.";

std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
  g_interrupted = true;
}

// Waits `d`; false when Ctrl+C came first.
bool wait_unless_interrupted(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    if (g_interrupted) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kTick, until - std::chrono::steady_clock::now()));
  }
  return !g_interrupted;
}

std::int64_t count_of(const Json& value, std::string_view key, std::int64_t fallback) {
  const auto it = value.find(key);
  return it != value.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

}  // namespace

int run_sign_in(std::span<const std::string> args) {
  if (!args.empty()) {
    std::fputs("usage: porvikctl sign-in\n", stderr);
    return kExitUsage;
  }
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }

  auto started = (*core)->call_value("start_sign_in");
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return kExitFailed;
  }
  const std::string address = started->value("verificationUriComplete", "");
  std::printf("To sign in this computer, open\n\n    %s\n\nand check that the page shows the code  %s\n\n",
              address.c_str(), started->value("userCode", "").c_str());
  std::printf("Waiting for you to confirm in the browser (Ctrl+C cancels)...\n");
  std::fflush(stdout);
  platform::open_in_browser(address);

  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  auto delay = std::chrono::milliseconds(std::chrono::seconds(count_of(*started, "interval", 5)));
  while (true) {
    if (!wait_unless_interrupted(delay)) break;
    auto polled = (*core)->call_value("poll_sign_in");
    if (g_interrupted) break;
    if (!polled) {
      std::fprintf(stderr, "%s\n", polled.error().c_str());
      return kExitFailed;
    }
    const std::string status = polled->value("status", "");
    if (status == "signedIn") {
      std::printf("Signed in as %s.\n", polled->value("email", "").c_str());
      return kExitOk;
    }
    if (status == "denied" || status == "expired") {
      std::fprintf(stderr, "%s\n", status == "denied" ? kDeniedText : kExpiredText);
      return kExitFailed;
    }
    if (status == "slowDown") delay += kSlowDownStep;
  }
  (void)(*core)->call_value("cancel_sign_in");
  std::fprintf(stderr, "\n%s\n", kCancelledText);
  return kExitFailed;
}

}  // namespace porvik::cli
