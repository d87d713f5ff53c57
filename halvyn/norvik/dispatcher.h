// Runs tasks on one owner thread (the creating thread) from its Windows message loop, woken by a
// registered message sent to a hidden message-only window.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <windows.h>

#include "norvik/lockable.h"
#include "norvik/recycled_blocks.h"

namespace norvik::thread {

// 0: on the owner run at once, elsewhere queue and wake the owner; when the owner is not draining,
// wait until the task ran (false when it was dropped), otherwise false with the task still queued.
// 1: on the owner run at once, elsewhere queue. 2: always queue.
enum PostMode : int { Sync = 0, InlineOrAsync = 1, Async = 2 };

class Dispatcher : public Lockable {
 public:
  class Task {
   public:
    virtual ~Task();
    virtual void Run() = 0;  // on the owner thread
  };

  // Call on the thread that is to own the dispatcher; it must run a message loop for queued tasks.
  static std::shared_ptr<Dispatcher> Create(bool usePost);
  virtual ~Dispatcher();

  // Any thread. False for a null task, after Shutdown, when the task would have to be queued but the
  // dispatcher has no window, or (mode 0) when the queued task was dropped unrun or is still queued
  // behind a drain in progress on the owner. An exception from an inline run reaches the caller.
  bool Post(const std::shared_ptr<Task>& task, PostMode mode);
  // A task in a recycled block: tasks made on worker threads and freed on the owner go back to the
  // posting threads in batches instead of to the heap one by one.
  template <class T, class... Args>
  static std::shared_ptr<T> MakeTask(Args&&... args) {
    return std::allocate_shared<T>(RecyclingAllocator<T>(), std::forward<Args>(args)...);
  }

  // Any thread; final. Queued tasks are dropped unrun.
  void Shutdown();
  bool IsOwnerThread() const;

  // The registered wake-up message shared by all dispatchers.
  static UINT WakeMessage();

 private:
  struct Completion;
  struct Entry {
    std::shared_ptr<Task> task;
    std::shared_ptr<Completion> completion;  // only for waiting posts
  };
  struct WindowRecord;

  explicit Dispatcher(bool usePost);
  void CreateDispatcherWindow();
  void DestroyDispatcherWindow();  // under the lock
  void RunQueuedTasks();
  void Wake(HWND window, bool wait);
  bool WaitForCompletion(const std::shared_ptr<Completion>& completion);
  static void Drop(std::vector<Entry>& entries);
  static LRESULT CALLBACK DispatcherWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<Entry> queue_;
  // The last drained batch's block, empty, handed back to the queue at the next drain so that a
  // steady stream of posts grows no block and faults in no fresh pages.
  std::vector<Entry> spare_;
  std::weak_ptr<Dispatcher> self_;
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> draining_{false};
  const bool usePost_;
  const DWORD ownerThread_;
  HWND window_ = nullptr;
};

}  // namespace norvik::thread
