// Tracing of the runtime: one trace at a time, written as JSON ({"traceEvents": [...]}).
#pragma once

#include "cef_base.h"
#include "cef_callback.h"

class CEF_EXPORT CefEndTracingCallback : public virtual CefBase {
 public:
  // The file the trace went to; called on the UI thread.
  virtual void OnEndTracingComplete(const CefString& tracing_file) = 0;
};

// Starts tracing the given comma-separated categories (empty: the default ones). False when tracing
// already runs or the runtime is not started. The callback completes on the UI thread.
CEF_EXPORT bool CefBeginTracing(const CefString& categories, CefRefPtr<CefCompletionCallback> callback);
// Ends tracing and writes the trace to |tracing_file|, or to a new temporary file when empty. False when
// no trace runs.
CEF_EXPORT bool CefEndTracing(const CefString& tracing_file, CefRefPtr<CefEndTracingCallback> callback);
// Microseconds on the runtime's clock.
CEF_EXPORT int64_t CefNowFromSystemTraceTime();
