// Deletions that must run on the host's main thread (window, OpenGL and hook teardown) while the
// last reference may go on any thread: run at once on the main thread, posted to it otherwise.
#pragma once

#include <windows.h>

#include <functional>

namespace kst::cef {

class MainThreadRelease {
 public:
  // Called on the main thread before references can go elsewhere; idempotent.
  static void Prepare();
  // Runs `deletion` now on the main thread, else posts it there. When it cannot be posted (the main
  // thread's window is gone) it is dropped: a leak rather than a teardown on the wrong thread.
  static void Run(std::function<void()> deletion);
  static bool IsMainThread();
  // Plug-in shutdown, on the main thread: the deletions still posted run, then the window goes and its
  // class is unregistered, so that no message can reach the plug-in's code once it is unloaded.
  // Releases off the main thread after this are dropped (a leak) until the next Prepare.
  static void Shutdown();
};

}  // namespace kst::cef
