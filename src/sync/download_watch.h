#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/clock.h"

namespace porvik {

// The slowest a download may be, as a whole stall period's average, before it counts as stalled: a
// server that trickles a few bytes now and then would otherwise hold the sync (and its lock) for ever.
inline constexpr std::uint64_t kSlowestBytesPerSecond = 1024;

// Watches the downloads of a sync run and aborts any that receives nothing for the stall period, or
// less than the slowest rate's worth over a whole period, so a dead or crawling connection cannot hold
// the sync for ever. Whole transfers have no time limit.
class StallWatch {
 public:
  // One download under watch: the request aborts when `stop()` is requested.
  class Ticket {
   public:
    std::stop_token stop() const { return source_.get_token(); }
    // Marks `bytes` of data (none for a header) as received now.
    void touch(std::uint64_t bytes = 0);
    // Whether this watch aborted the download.
    bool stalled() const { return stalled_.load(); }

   private:
    friend class StallWatch;
    explicit Ticket(Clock& clock)
        : clock_(clock), last_(clock.now().time_since_epoch().count()), window_start_(last_.load()) {}
    Clock& clock_;
    std::stop_source source_;
    std::atomic<Clock::duration::rep> last_;
    // The period being measured for the slowest rate: when it began, and what arrived since.
    std::atomic<Clock::duration::rep> window_start_;
    std::atomic<std::uint64_t> window_bytes_{0};
    std::atomic<bool> stalled_{false};
  };

  // `run_stop` aborts every watched download (the program is quitting).
  StallWatch(Clock& clock, Clock::duration period, std::stop_token run_stop,
             std::uint64_t slowest_bytes_per_second = kSlowestBytesPerSecond);
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  ~StallWatch();

  // Starts watching one download; it stays watched while the ticket lives.
  std::shared_ptr<Ticket> watch();

 private:
  void check();

  Clock& clock_;
  Clock::duration period_;
  std::uint64_t slowest_per_period_;  // bytes
  std::stop_token run_stop_;
  std::mutex mutex_;
  std::list<std::weak_ptr<Ticket>> tickets_;
  std::jthread thread_;
};

}  // namespace porvik
