// The try-only lock and the runtime, on many threads at once: the thread sanitizer build runs these
// to check that what a holder or a task wrote is seen by whoever comes next.
#include "common/async_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/runtime.h"

namespace porvik {
namespace {

TEST(AsyncLock, OneHolderAtATimeAndTheNextSeesWhatTheLastWrote) {
  AsyncLock lock;
  long guarded = 0;  // plain memory: only the lock orders the holders' writes
  std::atomic<int> holding{0}, most_at_once{0}, taken{0}, refused{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          auto guard = lock.try_lock();
          if (!guard) {
            ++refused;
            continue;
          }
          const int now = ++holding;
          for (int seen = most_at_once.load();
               now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
          }
          ++guarded;
          ++taken;
          --holding;
        }
      });
    }
  }
  EXPECT_EQ(most_at_once.load(), 1);
  EXPECT_EQ(guarded, taken.load());
  EXPECT_EQ(taken + refused, 8000);
  EXPECT_FALSE(lock.held());
}

TEST(Runtime, TasksSpawnedFromManyThreadsAllRunAndShutdownStopsAndJoinsThem) {
  Runtime runtime;
  std::atomic<int> finished{0}, stopped{0};
  std::vector<int> written(40, 0);  // each task writes its own slot; shutdown's join publishes them
  {
    std::vector<std::jthread> spawners;
    for (int s = 0; s < 4; ++s) {
      spawners.emplace_back([&, s] {
        for (int i = 0; i < 10; ++i) {
          const int slot = s * 10 + i;
          runtime.spawn([&, slot](std::stop_token stop) {
            written[slot] = slot + 1;
            // Every fifth task waits to be told to stop, as the background loops do.
            if (slot % 5 == 0) {
              std::mutex mutex;
              std::condition_variable_any woken;
              std::unique_lock hold(mutex);
              if (!woken.wait(hold, stop, [] { return false; })) ++stopped;
            }
            ++finished;
          });
        }
      });
    }
  }
  runtime.shutdown();
  EXPECT_EQ(finished.load(), 40);
  EXPECT_EQ(stopped.load(), 8);
  for (int slot = 0; slot < 40; ++slot) EXPECT_EQ(written[slot], slot + 1);

  // Later spawns still work.
  std::atomic<bool> ran{false};
  runtime.spawn([&](std::stop_token) { ran = true; });
  runtime.shutdown();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace porvik
