// Helper threads kept for work split into independent tasks, so that a call starts none.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace caffe {

// One job uses the helpers at a time; a caller that finds them busy runs its tasks on its own thread,
// so tasks must give the same result whichever thread runs them.
class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  // Runs task(0) .. task(count - 1) on the calling thread and up to `helpers` other threads; returns
  // when all have run. The first exception a task throws reaches the caller once all are done.
  void run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& task);

 private:
  std::size_t takeTasks();
  void work();

  std::mutex jobMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  // The job: set under mutex_ before generation_ moves on, read by the helpers that take a seat.
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> finished_{0};
  std::size_t seats_ = 0;                // helpers the current job may still take
  std::atomic<std::size_t> active_{0};  // helpers inside the current job
  std::atomic<std::uint64_t> generation_{0};
  std::exception_ptr error_;
  std::atomic<bool> stopping_{false};
};

}  // namespace caffe
