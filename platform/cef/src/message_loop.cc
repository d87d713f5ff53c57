// CefDoMessageLoopWork over the work function the runtime installs, with CEF's re-entrancy check.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cef_app.h"
#include "standin/cef_message_loop.h"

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
    std::fprintf(stderr, "[cef] CefDoMessageLoopWork called re-entrantly\n");
    std::abort();
  }
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> l(WorkLock());
    work = Work();
  }
  if (!work) return;
  t_inside = true;
  struct Reset {
    ~Reset() { t_inside = false; }
  } reset;
  work();
}

namespace cef_standin {

void SetMessageLoopWork(std::function<void()> work) {
  std::lock_guard<std::mutex> l(WorkLock());
  Work() = std::move(work);
}

}  // namespace cef_standin
