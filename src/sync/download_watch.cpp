/*
 * A background thread wakes every tick and compares what each ticket last recorded with the
 * current time, requesting stop on silent or slow transfers. Transfers report through touch, which
 * writes only atomics and never takes the mutex; that lock guards the ticket list between watch
 * and check.
 */
#include "sync/download_watch.h"

#include <algorithm>

namespace porvik {

namespace {

// How often the watch looks: often enough to be near the period, never busy.
Clock::duration tick_for(Clock::duration period) {
  // A 2 s period gives a 500 ms tick; 20 ms is raised to 10 ms and 60 s lowered to 1 s.
  return std::clamp<Clock::duration>(period / 4, std::chrono::milliseconds(10), std::chrono::seconds(1));
}

}  // namespace

void StallWatch::Ticket::touch(std::uint64_t bytes) {
  last_.store(clock_.now().time_since_epoch().count());
  window_bytes_.fetch_add(bytes);
}

StallWatch::StallWatch(Clock& clock, Clock::duration period, std::stop_token run_stop,
                       std::uint64_t slowest_bytes_per_second)
    : clock_(clock),
      period_(period),
      slowest_per_period_(static_cast<std::uint64_t>(static_cast<double>(slowest_bytes_per_second) *
                                                     std::chrono::duration<double>(period).count())),
      run_stop_(std::move(run_stop)) {
  thread_ = std::jthread([this](std::stop_token own) {
    const auto tick = tick_for(period_);
    while (clock_.sleep_for(tick, own)) check();
  });
}

StallWatch::~StallWatch() {
  thread_.request_stop();
  thread_.join();
}

std::shared_ptr<StallWatch::Ticket> StallWatch::watch() {
  std::shared_ptr<Ticket> ticket(new Ticket(clock_));
  if (run_stop_.stop_requested()) ticket->source_.request_stop();
  std::lock_guard lock(mutex_);
  tickets_.push_back(ticket);
  return ticket;
}

void StallWatch::check() {
  const auto now = clock_.now().time_since_epoch().count();
  const bool quitting = run_stop_.stop_requested();
  std::lock_guard lock(mutex_);
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    auto ticket = it->lock();
    // Tickets are held weakly, so a finished download is dropped here once its last owner lets go.
    if (!ticket) {
      it = tickets_.erase(it);
      continue;
    }
    // stalled_ stays false on this path, so a quit can be told from a stall.
    if (quitting) {
      ticket->source_.request_stop();
    } else if (!ticket->stalled_) {
      const bool silent = Clock::duration(now - ticket->last_.load()) >= period_;
      bool crawling = false;
      if (Clock::duration(now - ticket->window_start_.load()) >= period_) {
        // Reading and zeroing in one step loses no bytes that touch adds meanwhile. At 1024 bytes
        // per second and a 30 s period, 30719 bytes is crawling and 30720 is not.
        crawling = ticket->window_bytes_.exchange(0) < slowest_per_period_;
        ticket->window_start_.store(now);
      }
      if (silent || crawling) {
        ticket->stalled_ = true;
        ticket->source_.request_stop();
      }
    }
    ++it;
  }
}

}  // namespace porvik
