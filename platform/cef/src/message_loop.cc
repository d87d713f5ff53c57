// CefDoMessageLoopWork: one pass of the UI thread's queue, with CEF's re-entrancy check. A work function
// installed by a test replaces the runtime's pass.
#include <mutex>

#include "cef_app.h"
#include "runtime.h"
#include "standin/cef_message_loop.h"

namespace cef_impl {
void RunUiPass();
}

namespace {

std::mutex& WorkLock() {
  static std::mutex lock;
  return lock;
}
std::function<void()>& Work() {
  static std::function<void()> work;
  return work;
}
thread_local bool t_inside = false;

}  // namespace

void CefDoMessageLoopWork() {
  if (t_inside) {
    cef_impl::CheckFailed("CefDoMessageLoopWork called re-entrantly");
    return;
  }
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> l(WorkLock());
    work = Work();
  }
  t_inside = true;
  struct Reset {
    ~Reset() { t_inside = false; }
  } reset;
  if (work) {
    work();
  } else {
    cef_impl::RunUiPass();
  }
}

namespace cef_standin {

void SetMessageLoopWork(std::function<void()> work) {
  std::lock_guard<std::mutex> l(WorkLock());
  Work() = std::move(work);
}

}  // namespace cef_standin
