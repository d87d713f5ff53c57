// Enters a V8 context for a scope and exits it on every path out, exceptions included.
#pragma once

#include "cef_v8.h"

namespace zel {

class ScopedV8Context {
 public:
  explicit ScopedV8Context(CefRefPtr<CefV8Context> context)
      : context_(context && context->Enter() ? context : nullptr) {}
  ~ScopedV8Context() {
    if (context_) context_->Exit();
  }
  ScopedV8Context(const ScopedV8Context&) = delete;
  ScopedV8Context& operator=(const ScopedV8Context&) = delete;
  bool IsEntered() const { return context_ != nullptr; }

 private:
  CefRefPtr<CefV8Context> context_;
};

}  // namespace zel
