#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace porvik {

// The asynchronous runtime: every task gets a thread of its own. Tasks here are few and mostly wait
// on the network or on a timer, so a thread each is simpler than a pool and can never starve one
// task behind another. On destruction every task is asked to stop and is joined.
class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  void spawn(std::function<void(std::stop_token)> task);
  // Asks every task to stop and waits for all of them; later spawns still work.
  void shutdown();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished_locked();

  std::mutex mutex_;
  std::list<Task> tasks_;
};

}  // namespace porvik
