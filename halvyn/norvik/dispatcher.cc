// The dispatcher: a queue drained on the owner thread when its window receives the wake-up message.
#include "norvik/dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "norvik/spin_lock.h"
#include "norvik/system_interfaces.h"

namespace norvik::thread {
namespace {

const UINT gWakeMessage = RegisterWindowMessageA("com.vantrel.norvik.dispatcher");
const char kProperty[] = "norvik.thread.Dispatcher";
constexpr size_t kSpareEntries = 64 * 1024;

}  // namespace

struct Dispatcher::Completion {
  std::mutex mutex;
  std::condition_variable cv;
  int state = 0;  // 0 queued, 1 ran, 2 dropped

  void Finish(int result) {
    std::lock_guard lock(mutex);
    state = result;
    cv.notify_all();
  }
};

struct Dispatcher::WindowRecord {
  WNDPROC previous;
  std::weak_ptr<Dispatcher> dispatcher;
};

Dispatcher::Task::~Task() = default;

UINT Dispatcher::WakeMessage() { return gWakeMessage; }

Dispatcher::Dispatcher(bool usePost) : usePost_(usePost), ownerThread_(GetCurrentThreadId()) {}

std::shared_ptr<Dispatcher> Dispatcher::Create(bool usePost) {
  std::shared_ptr<Dispatcher> dispatcher(new Dispatcher(usePost));
  dispatcher->self_ = dispatcher;
  dispatcher->CreateDispatcherWindow();
  return dispatcher;
}

Dispatcher::~Dispatcher() {
  std::vector<Entry> left;
  {
    auto lock = Lock();
    DestroyDispatcherWindow();
    left.swap(queue_);
  }
  Drop(left);
}

bool Dispatcher::IsOwnerThread() const { return GetCurrentThreadId() == ownerThread_; }

void Dispatcher::CreateDispatcherWindow() {
  HWND window = CreateWindowInActivationContext(0, u"Static", nullptr, WS_DISABLED, 0, 0, 0, 0, HWND_MESSAGE,
                                                nullptr, nullptr, nullptr);
  if (!window) return;
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DispatcherWindowProc)));
  auto* record = new WindowRecord{previous, self_};
  SetPropA(window, kProperty, record);
  auto lock = Lock();
  window_ = window;
}

void Dispatcher::DestroyDispatcherWindow() {
  if (!window_) return;
  HWND window = window_;
  window_ = nullptr;
  WindowRecord* record;
  {
    // The window procedure reads the record under the same lock, so it never sees a freed one.
    AddressSpinLockGuard guard(reinterpret_cast<uintptr_t>(window));
    record = static_cast<WindowRecord*>(GetPropA(window, kProperty));
    RemovePropA(window, kProperty);
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record ? record->previous : nullptr));
  delete record;
  if (IsOwnerThread()) {
    DestroyWindow(window);
  } else {
    SendNotifyMessageW(window, WM_CLOSE, 0, 0);
  }
}

bool Dispatcher::Post(const std::shared_ptr<Task>& task, PostMode mode) {
  if (!task) return false;
  bool inlineRun = false;
  bool wasEmpty = false;
  std::shared_ptr<Completion> completion;
  HWND window;
  {
    auto lock = Lock();
    window = window_;
    if (shutDown_) return false;
    inlineRun = mode != Async && IsOwnerThread();
    if (!inlineRun) {
      // Without a window nothing would ever run a queued task.
      if (!window) return false;
      if (mode == Sync) completion = std::make_shared<Completion>();
      wasEmpty = queue_.empty();
      queue_.push_back({task, completion});
    }
  }
  if (inlineRun) {
    task->Run();
    return true;
  }
  if (wasEmpty || mode == Sync) Wake(window, mode == Sync);
  if (!completion) return true;
  return WaitForCompletion(completion);
}

void Dispatcher::Wake(HWND window, bool wait) {
  auto self = self_.lock();
  if (!self) return;
  if (wait) {
    SendMessageW(window, gWakeMessage, 0, 0);
  } else if (usePost_) {
    PostMessageW(window, gWakeMessage, 0, 0);
  } else {
    SendNotifyMessageW(window, gWakeMessage, 0, 0);
  }
}

// When the wake-up returns with the task still queued because the owner is inside a drain, that
// drain may be waiting for this very caller: waiting here would block both threads for good, so the
// caller learns that its task is still queued (it runs in a later drain). Otherwise the task is
// about to run (a drain finished just now and woke the owner again) or nobody will run it.
bool Dispatcher::WaitForCompletion(const std::shared_ptr<Completion>& completion) {
  std::unique_lock wait(completion->mutex);
  if (completion->state == 0 && draining_) return false;
  while (completion->state == 0) {
    wait.unlock();
    bool windowGone;
    {
      auto lock = Lock();
      windowGone = !window_ || !IsWindow(window_);
      if (windowGone) {
        // Nobody will drain: take the task back unrun.
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
          if (it->completion == completion) {
            queue_.erase(it);
            break;
          }
        }
      }
    }
    wait.lock();
    if (windowGone && completion->state == 0) return false;
    completion->cv.wait_for(wait, std::chrono::milliseconds(50));
  }
  return completion->state == 1;
}

void Dispatcher::Drop(std::vector<Entry>& entries) {
  for (auto& e : entries) {
    if (e.completion) e.completion->Finish(2);
  }
  entries.clear();
}

void Dispatcher::RunQueuedTasks() {
  bool expected = false;
  if (!draining_.compare_exchange_strong(expected, true)) return;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{draining_};

  std::vector<Entry> batch;
  {
    auto lock = Lock();
    batch.swap(queue_);
    queue_.swap(spare_);
  }
  size_t next = 0;
  for (; next < batch.size() && !shutDown_; ++next) {
    Entry entry = std::move(batch[next]);
    try {
      entry.task->Run();
    } catch (...) {
    }
    if (entry.completion) entry.completion->Finish(1);
  }
  std::vector<Entry> skipped(std::make_move_iterator(batch.begin() + next),
                             std::make_move_iterator(batch.end()));
  batch.clear();
  HWND window;
  bool more;
  {
    auto lock = Lock();
    more = !queue_.empty();
    window = window_;
    // A block kept for a burst far above the usual stays with nobody.
    if (batch.capacity() <= kSpareEntries && batch.capacity() > spare_.capacity()) spare_.swap(batch);
  }
  if (!shutDown_ && more && window) Wake(window, false);
  Drop(skipped);
}

void Dispatcher::Shutdown() {
  {
    auto lock = Lock();
    shutDown_ = true;
    DestroyDispatcherWindow();
  }
  // A drain now runs nothing and drops what is queued (unless a drain is already under way).
  bool expected = false;
  if (draining_.compare_exchange_strong(expected, true)) {
    std::vector<Entry> left;
    {
      auto lock = Lock();
      left.swap(queue_);
    }
    Drop(left);
    draining_ = false;
  }
}

LRESULT CALLBACK Dispatcher::DispatcherWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = nullptr;
  std::shared_ptr<Dispatcher> dispatcher;
  bool hasRecord = false;
  {
    AddressSpinLockGuard guard(reinterpret_cast<uintptr_t>(hwnd));
    if (auto* record = hwnd ? static_cast<WindowRecord*>(GetPropA(hwnd, kProperty)) : nullptr) {
      hasRecord = true;
      previous = record->previous;
      if (message == gWakeMessage) dispatcher = record->dispatcher.lock();
    }
  }
  if (message != gWakeMessage) {
    return hasRecord ? CallWindowProcW(previous, hwnd, message, wParam, lParam)
                     : DefWindowProcW(hwnd, message, wParam, lParam);
  }
  try {
    if (dispatcher) dispatcher->RunQueuedTasks();
  } catch (...) {
  }
  return 0;
}

}  // namespace norvik::thread
