// What the stand-in's render process does with V8 contexts: create one per frame and release it when the
// frame goes away. Real CEF does this inside the renderer; the runtime half and tests call it here.
#pragma once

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

// Forgets the registered extensions (tests only: real extensions live as long as the process).
CEF_EXPORT void ClearV8ExtensionsForTesting();

}  // namespace cef_standin
