// The render thread's task queue.
#include "renderer_tasks.h"

#include <deque>
#include <mutex>
#include <thread>

#include "task_record.h"

namespace cef_impl {
namespace {

// Guards gTasks. It is held only to push, pop or test for empty, not while a task executes, so a
// running task can post another without deadlock.
std::mutex gLock;
std::deque<CefRefPtr<CefTask>> gTasks;

class RendererRunner : public CefTaskRunner {
 public:
  // Remembers the constructing thread, so the first call to RendererTaskRunner decides which
  // thread BelongsToCurrentThread accepts.
  RendererRunner() : thread_(std::this_thread::get_id()) {}
  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    // Every RendererRunner feeds the one gTasks queue, so matching the type is enough. A null
    // runner yields false.
    return dynamic_cast<RendererRunner*>(that.get()) != nullptr;
  }
  bool BelongsToCurrentThread() override { return std::this_thread::get_id() == thread_; }
  bool BelongsToThread(CefThreadId threadId) override { return threadId == TID_RENDERER; }
  bool PostTask(CefRefPtr<CefTask> task) override {
    if (!task) return false;
    std::lock_guard lock(gLock);
    gTasks.push_back(task);
    return true;
  }
  // The render loop has no delayed queue; delayed tasks run on its next turn.
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t) override { return PostTask(task); }

 private:
  std::thread::id thread_;
  IMPLEMENT_REFCOUNTING(RendererRunner);
};

}  // namespace

CefRefPtr<CefTaskRunner> RendererTaskRunner() {
  static CefRefPtr<CefTaskRunner> runner = new RendererRunner();
  return runner;
}

bool HasRendererTasks() {
  std::lock_guard lock(gLock);
  return !gTasks.empty();
}

void RunRendererTasks() {
  for (;;) {
    CefRefPtr<CefTask> task;
    {
      std::lock_guard lock(gLock);
      // Emptiness is checked again on each turn, so tasks posted by the task just run are drained
      // too.
      if (gTasks.empty()) return;
      task = gTasks.front();
      gTasks.pop_front();
    }
    TaskScope scope;
    task->Execute();
  }
}

}  // namespace cef_impl
