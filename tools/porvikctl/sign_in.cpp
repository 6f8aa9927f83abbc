// `porvikctl sign-in`: the device sign-in on the command line, polling like the window does.
#include "api/sign_in.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands.h"
#include "core.h"
#include "net/web_address.h"
#include "platform/process.h"

namespace porvik::cli {

namespace {

constexpr auto kSlowDownStep = std::chrono::seconds(5);
constexpr auto kTick = std::chrono::milliseconds(100);

constexpr const char* kDeniedText = "Sign-in was cancelled in the browser.";
constexpr const char* kExpiredText = "The code expired. Sign in again for a new one.";
constexpr const char* kCancelledText = "Sign-in cancelled.";
// The service gave no web address to open (or one the browser must not be handed): the code is typed
// in by hand on the address to type it at, or on the web site.
constexpr const char* kNoAddressText = "Velmora sent no web address to open.";
constexpr const char* kWebSiteText = "the Velmora web site";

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

// The core holds the waits within its bounds; they are read within them all the same, as seconds that
// cannot wrap around.
std::chrono::seconds seconds_of(const Json& value, std::string_view key, std::chrono::seconds fallback,
                                std::chrono::seconds low, std::chrono::seconds high) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer()) return fallback;
  std::uint64_t seconds = 0;
  if (it->is_number_unsigned()) {
    seconds = it->get<std::uint64_t>();
  } else if (const auto signed_seconds = it->get<std::int64_t>(); signed_seconds >= 0) {
    seconds = static_cast<std::uint64_t>(signed_seconds);
  } else {
    return fallback;
  }
  return std::chrono::seconds(std::clamp<std::uint64_t>(seconds, low.count(), high.count()));
}

std::string web_address_of(const Json& value, std::string_view key) {
  const std::string address = value.value(std::string(key), "");
  return net::is_web_address(address) ? address : std::string();
}

}  // namespace

int run_sign_in() {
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
  const auto expires =
      std::chrono::steady_clock::now() +
      seconds_of(*started, "expiresIn", kDefaultCodeLife, std::chrono::seconds(0), kLongestCodeLife);
  const std::string code = started->value("userCode", "");
  const std::string address = web_address_of(*started, "verificationUriComplete");
  if (!address.empty()) {
    std::printf("To sign in this computer, open\n\n    %s\n\nand check that the page shows the code  %s\n\n",
                address.c_str(), code.c_str());
  } else {
    const std::string by_hand = web_address_of(*started, "verificationUri");
    std::printf("%s To sign in this computer, go to\n\n    %s\n\nin your browser and enter the code  %s\n\n",
                kNoAddressText, by_hand.empty() ? kWebSiteText : by_hand.c_str(), code.c_str());
  }
  std::printf("Waiting for you to confirm in the browser (Ctrl+C cancels)...\n");
  std::fflush(stdout);
  if (!address.empty()) platform::open_in_browser(address);

  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  std::chrono::milliseconds delay =
      seconds_of(*started, "interval", kDefaultPollInterval, kShortestPollInterval, kLongestPollInterval);
  while (true) {
    // A code is polled only while it lives; a poll under way at its end still has its answer heard.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(expires - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) {
      std::fprintf(stderr, "%s\n", kExpiredText);
      return kExitFailed;
    }
    if (!wait_unless_interrupted(std::min(delay, left))) break;
    if (std::chrono::steady_clock::now() >= expires) continue;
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
