// CefProcessMessage: a named list of values sent between the browser and a render process.
#pragma once

#include "cef_base.h"
#include "cef_values.h"

class CEF_EXPORT CefProcessMessage : public virtual CefBase {
 public:
  // Null for an empty name.
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual bool IsValid() = 0;
  // True for a received message: its arguments cannot be changed.
  virtual bool IsReadOnly() = 0;
  // A writable copy with a deep copy of the arguments.
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  // The same list on every call; read-only when the message is.
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
