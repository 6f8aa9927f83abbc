#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace porvik {

// Runs work(i) for i in [0, count) on at most `parallel` threads, started in order, and hands each
// outcome to handle(i, outcome) on the calling thread as soon as it is ready, so the caller's
// bookkeeping (index rows, progress events) stays on one thread and in completion order.
template <typename Work, typename Handle>
void run_parallel(std::size_t count, std::size_t parallel, Work&& work, Handle&& handle) {
  using Outcome = decltype(work(std::size_t{}));
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<std::size_t, Outcome>> finished;
  std::atomic<std::size_t> next{0};

  const std::size_t workers = std::min(std::max<std::size_t>(parallel, 1), count);
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) {
        auto outcome = work(i);
        {
          std::lock_guard lock(mutex);
          finished.emplace_back(i, std::move(outcome));
        }
        ready.notify_one();
      }
    });
  }
  for (std::size_t handled = 0; handled < count; ++handled) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !finished.empty(); });
    auto f = std::move(finished.front());
    finished.pop_front();
    lock.unlock();
    handle(f.first, std::move(f.second));
  }
}

}  // namespace porvik
