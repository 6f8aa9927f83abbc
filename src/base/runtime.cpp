/*
 * Runs each spawned task on its own thread; spawn and shutdown share the task list under one
 * mutex.
 */
#include "base/runtime.h"

namespace porvik {

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  // The mutex is free by now, so a task that calls spawn while stopping does not deadlock.
  for (auto& task : tasks) task.thread.request_stop();
  for (auto& task : tasks) task.thread.join();
}

void Runtime::spawn(std::function<void(std::stop_token)> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  reap_finished_locked();
  tasks_.push_back(Task{std::jthread([task = std::move(task), done](std::stop_token stop) {
                          task(stop);
                          // Set last, so reaping joins only threads that have finished their task.
                          done->store(true);
                        }),
                        done});
}

void Runtime::reap_finished_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace porvik
