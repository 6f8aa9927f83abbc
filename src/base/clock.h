#pragma once

#include <chrono>
#include <stop_token>

namespace porvik {

// Monotonic time and waits, injectable so that a test of a 900 s loop takes milliseconds.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Waits for `d`; answers false when `stop` was requested before the time was up.
  virtual bool sleep_for(duration d, std::stop_token stop) = 0;
};

// The real monotonic clock.
Clock& system_clock();

}  // namespace porvik
