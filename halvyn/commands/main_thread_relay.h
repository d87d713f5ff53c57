// Brings the host's answers that arrive on its other threads to its main thread, where the commands
// waiting for them live. Opened on the main thread by the first command that waits for the host;
// closed when the registry closes, after the waiting requests were withdrawn: from then on it accepts
// nothing, drops what is still queued and releases its dispatcher.
#pragma once

#include <functional>

namespace kst::cef {

// Main thread; again after a close.
void OpenMainThreadRelay();
// Any thread. On the main thread the work runs at once; elsewhere it is queued for the main thread's
// message loop. False when it was dropped: the relay is closed (or was never opened).
bool RunOnMainThread(std::function<void()> work);
// Main thread; final until the next open.
void CloseMainThreadRelay();

}  // namespace kst::cef
