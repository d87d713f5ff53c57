// Generic callbacks: continue or cancel an asynchronous request, and completion notices.
#pragma once

#include "cef_base.h"

class CEF_EXPORT CefCallback : public virtual CefBase {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class CEF_EXPORT CefCompletionCallback : public virtual CefBase {
 public:
  virtual void OnComplete() = 0;
};
