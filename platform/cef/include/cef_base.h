// CefBase: the reference-counted base of every CEF object, and IMPLEMENT_REFCOUNTING for implementations.
#pragma once

#include <atomic>

#include "internal/cef_export.h"
#include "internal/cef_ptr.h"
#include "internal/cef_string.h"
#include "internal/cef_types.h"

// Objects are shared between threads, so the count is atomic. Release returns true when it freed the object.
class CEF_EXPORT CefBase {
 public:
  virtual void AddRef() const = 0;
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;

 protected:
  // Protected, so code holding a CefBase pointer cannot delete it and has to go through Release;
  // virtual, so destruction reaches the derived class.
  virtual ~CefBase() = default;
};
using CefBaseRefCounted = CefBase;

class CefRefCount {
 public:
  // Relaxed order is enough, since taking another reference publishes no data to other threads.
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // fetch_sub yields the count before the subtraction: going from 2 to 1 gives false, from 1 to 0
  // gives true. The acquire-release order makes the other owners' earlier writes visible before
  // the object is deleted.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

 private:
  // Starts at zero, so a new object has no owner until the first AddRef.
  mutable std::atomic<int> count_{0};
};

// Place it last in the class and end it with a semicolon: it leaves the access level private and
// its final member unterminated.
#define IMPLEMENT_REFCOUNTING(ClassName)                  \
 public:                                                  \
  void AddRef() const override { ref_count_.AddRef(); }   \
  bool Release() const override {                         \
    if (ref_count_.Release()) {                           \
      delete static_cast<const ClassName*>(this);         \
      return true;                                        \
    }                                                     \
    return false;                                         \
  }                                                       \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); } \
                                                          \
 private:                                                 \
  CefRefCount ref_count_
