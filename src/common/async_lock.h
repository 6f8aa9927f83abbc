#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace porvik {

// A single-holder lock that is only ever tried, never waited for: a second sync or a second
// plug-in installation fails at once instead of queueing behind the first.
class AsyncLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (lock_) lock_->held_.store(false, std::memory_order_release);
    }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_;
  };

  std::optional<Guard> try_lock() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
    return Guard(this);
  }

  bool held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace porvik
