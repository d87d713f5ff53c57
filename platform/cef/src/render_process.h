// The render-process role inside the stand-in: its browsers and frames, for the renderer-side pieces of
// the V8 interface (the browser and frame of a context).
#pragma once

#include "cef_browser.h"
#include "cef_v8.h"

namespace cef_impl {

// The frame and browser whose document runs in |context|; null when none (another process role, a
// context this process did not make for a page, or a released one).
CefRefPtr<CefFrame> FrameForContext(CefRefPtr<CefV8Context> context);
CefRefPtr<CefBrowser> BrowserForContext(CefRefPtr<CefV8Context> context);

}  // namespace cef_impl
