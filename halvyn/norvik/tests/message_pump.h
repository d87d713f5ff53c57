// Tests that run the thread's message loop by hand.
#pragma once

#include <windows.h>

namespace norvik::test_support {

// Dispatches every message waiting for this thread.
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace norvik::test_support
