#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "app/clock.h"

namespace porvik {

// Watches the downloads of a sync run and aborts any that receives nothing for the stall period,
// so a dead connection cannot hold the sync for ever. Whole transfers have no time limit.
class StallWatch {
 public:
  // One download under watch: the request aborts when `stop()` is requested.
  class Ticket {
   public:
    std::stop_token stop() const { return source_.get_token(); }
    // Marks data as received now.
    void touch();
    // Whether this watch aborted the download.
    bool stalled() const { return stalled_.load(); }

   private:
    friend class StallWatch;
    explicit Ticket(Clock& clock) : clock_(clock), last_(clock.now().time_since_epoch().count()) {}
    Clock& clock_;
    std::stop_source source_;
    std::atomic<Clock::duration::rep> last_;
    std::atomic<bool> stalled_{false};
  };

  // `run_stop` aborts every watched download (the program is quitting).
  StallWatch(Clock& clock, Clock::duration period, std::stop_token run_stop);
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  ~StallWatch();

  // Starts watching one download; it stays watched while the ticket lives.
  std::shared_ptr<Ticket> watch();

 private:
  void check();

  Clock& clock_;
  Clock::duration period_;
  std::stop_token run_stop_;
  std::mutex mutex_;
  std::list<std::weak_ptr<Ticket>> tickets_;
  std::jthread thread_;
};

}  // namespace porvik
