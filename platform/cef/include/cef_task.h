// Tasks on the runtime's named threads. In the browser process TID_UI is the thread that called
// CefInitialize (its tasks run inside CefDoMessageLoopWork) and TID_IO the runtime's own thread, which
// also serves the other browser-process ids; in a render process TID_RENDERER is its main thread.
#pragma once

#include <cstdint>

#include "cef_base.h"

class CEF_EXPORT CefTask : public virtual CefBase {
 public:
  virtual void Execute() = 0;
};

class CEF_EXPORT CefTaskRunner : public virtual CefBase {
 public:
  // Null when the calling thread is none of the runtime's.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  // Null before the runtime started.
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId threadId);

  virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
  virtual bool BelongsToCurrentThread() = 0;
  virtual bool BelongsToThread(CefThreadId threadId) = 0;
  virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) = 0;
};

CEF_EXPORT bool CefCurrentlyOn(CefThreadId threadId);
// False when the thread does not exist (before CefInitialize, after CefShutdown). Posting to TID_UI asks
// the application for a pump through OnScheduleMessagePumpWork.
CEF_EXPORT bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
// Delays count on the runtime's clock (GetTickCount64).
CEF_EXPORT bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delay_ms);
