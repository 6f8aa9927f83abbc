/*
 * Reads steady_clock for the time and waits on a condition variable that a stop request can
 * interrupt.
 */
#include "base/clock.h"

#include <condition_variable>
#include <mutex>

namespace porvik {

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

  bool sleep_for(duration d, std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate stays false, so spurious wake-ups do not end the wait early.
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
  }
};

}  // namespace

Clock& system_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace porvik
