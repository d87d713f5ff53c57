// The part of CEF's application interface built so far: one pass of the browser process's message loop.
#pragma once

#include "cef_base.h"

// Runs one pass of pending message-loop work on the calling (UI) thread. Calling it from inside a pass is a
// fatal error, as in CEF.
CEF_EXPORT void CefDoMessageLoopWork();
