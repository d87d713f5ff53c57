// The application's browser-process callbacks.
#pragma once

#include "cef_base.h"
#include "cef_command_line.h"
#include "cef_values.h"

class CEF_EXPORT CefPrintHandler : public virtual CefBase {};

class CEF_EXPORT CefBrowserProcessHandler : public virtual CefBase {
 public:
  // UI thread, once CefInitialize has set the runtime up.
  virtual void OnContextInitialized() {}
  // UI thread, before a render process starts; switches added here reach the child.
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
  // The runtime's IO thread, once per render process: what is put into |extra_info| arrives in that
  // process's OnRenderThreadCreated.
  virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {}
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
  // External message pump: any thread. UI work is waiting; CefDoMessageLoopWork should run after
  // |delay_ms| (0: as soon as possible).
  virtual void OnScheduleMessagePumpWork(int64_t delay_ms) {}
};
