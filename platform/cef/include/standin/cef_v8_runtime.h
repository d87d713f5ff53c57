// What the stand-in's render process does with V8 contexts: create one per frame and release it when the
// frame goes away. Real CEF does this inside the renderer; the runtime half and tests call it here.
#pragma once

#include <cstddef>
#include <functional>

#include "cef_v8.h"

namespace cef_standin {

// A new context with a fresh global object, on the calling thread. Registered extensions run in it first.
CEF_EXPORT CefRefPtr<CefV8Context> CreateV8Context();

// Invalidates |context| and every object value made in it; the engine frees them once unreferenced.
CEF_EXPORT void ReleaseV8Context(CefRefPtr<CefV8Context> context);

// Makes the process's heap keep the pages it frees for its next allocations rather than hand them back to
// the system at once, as the engine's own allocator does in a render process: large messages then do not
// fault in fresh pages each time. The render process calls it at start; so do stand-ins of it.
CEF_EXPORT void KeepRendererHeap();

// Where the engine reports a script exception as uncaught. As in CEF, ExecuteFunction, Eval and the
// property operations that run page code (GetValue, SetValue, DeleteValue) catch what the page throws
// verbosely: they keep it for HasException / GetException and report it here, once; a value set to rethrow
// inside a native call hands it to the calling script instead, which reports it only if it does not catch
// it. A promise rejected with no handler once the engine's queued jobs have run is reported too, its
// message beginning "Uncaught (in promise) ". The render process first lets the page's own handlers
// (onerror, 'error' and 'unhandledrejection' listeners) handle each report; the rest go to the page's
// console and to OnUncaughtException; without a reporter (null, the default) reports go nowhere. The trace is
// the thrown value's stack, at most |stack_frames| frames (null when 0); |thrown| is the value itself (the
// reason of a rejection) and |promise| the rejected promise (null for anything else). The reporter runs on
// the thread of the context, inside the operation that caught the exception, with that context current; a context
// released while its script ran (a frame that removed itself) still reports what that script throws.
using UncaughtExceptionReporter = std::function<void(
    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> trace,
    CefRefPtr<CefV8Value> thrown, CefRefPtr<CefV8Value> promise)>;
CEF_EXPORT void SetUncaughtExceptionReporter(UncaughtExceptionReporter reporter, int stack_frames);

// What this layer holds once the engine has collected everything unreachable (tests): contexts not yet
// freed (a CEF context, value or frame still refers to them), value wrappers alive, and objects and
// functions made through CefV8Value (CreateObject, CreateFunction, extension natives) not yet finalized, which
// a context's global object keeps for as long as it lives. Collecting takes as long as the heap is large;
// the thread of the contexts.
struct V8LiveObjects {
  size_t contexts = 0;
  size_t values = 0;
  size_t objects = 0;
};
CEF_EXPORT V8LiveObjects CollectAndCountV8ObjectsForTesting();

// Forgets the registered extensions (tests only: real extensions live as long as the process).
CEF_EXPORT void ClearV8ExtensionsForTesting();

// The runtime reads the characters of a page's strings where the engine stores them, once a probe of
// known strings has recognised the engine's layout, else through the engine's public sixteen-bit copy,
// which is slower. Turns reading in place off (false) or back on; returns whether the layout was recognised.
CEF_EXPORT bool ReadEngineStringsInPlace(bool in_place);

}  // namespace cef_standin
