#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "support/test_app.h"

namespace porvik::test {

// A clock whose waits end at once, a given number of times, and then last until the task is stopped.
// Each finished wait moves `now` on by its length, so a 900 s loop runs in microseconds.
class StepClock final : public Clock {
 public:
  explicit StepClock(std::size_t finished_waits) : finished_waits_(finished_waits) {}

  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool sleep_for(duration d, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    waits_.push_back(d);
    changed_.notify_all();
    if (finished_waits_ > 0) {
      --finished_waits_;
      now_ += d;
      return true;
    }
    changed_.wait(lock, stop, [] { return false; });
    return false;
  }

  // Blocks until the task has started `n` waits.
  void await_waits(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waits_.size() >= n; });
  }

  std::vector<duration> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  time_point now_{};
  std::size_t finished_waits_;
  std::vector<duration> waits_;
};

// A test host whose tasks wait on a StepClock.
class ClockedApp final : public TestApp {
 public:
  explicit ClockedApp(std::size_t finished_waits) : clock_(finished_waits) {}
  Clock& clock() override { return clock_; }
  StepClock& step_clock() { return clock_; }

 private:
  StepClock clock_;
};

}  // namespace porvik::test
