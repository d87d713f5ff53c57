// Request contexts: the stand-in has one, the global one; browsers created with null use it.
#pragma once

#include "cef_base.h"

class CEF_EXPORT CefRequestContext : public virtual CefBase {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  virtual bool IsGlobal() = 0;
};
