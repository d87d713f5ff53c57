// A CefTask over a function object.
#pragma once

#include <functional>
#include <utility>

#include "cef_task.h"

namespace cef_closure_internal {
class ClosureTask : public CefTask {
 public:
  // Taken by value and moved into the task, which then holds whatever the function captured until
  // the task itself is released.
  explicit ClosureTask(std::function<void()> f) : f_(std::move(f)) {}
  void Execute() override {
    // Calling an empty std::function throws, hence the test.
    if (f_) f_();
  }

 private:
  std::function<void()> f_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};
}  // namespace cef_closure_internal

inline CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> f) {
  return new cef_closure_internal::ClosureTask(std::move(f));
}
