#pragma once

#include <functional>
#include <thread>

namespace kelvo::ui {

// One background task at a time, owned by the view that starts it: it is joined, never
// detached, so that no task outlives its view.
class Worker {
 public:
  Worker() = default;
  ~Worker() { join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `fn` on a thread of its own; a task that ended before is joined first.
  void run(std::function<void()> fn) {
    join();
    thread_ = std::thread(std::move(fn));
  }
  // Waits for the task. Called once the task has said it is done, this returns at once.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace kelvo::ui
