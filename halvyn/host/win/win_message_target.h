// kst::WinMessageTarget: attaches an object to a window so that the window's messages reach it
// (subclassing through one shared window procedure). Several targets may sit on one window: they
// form a chain per window, the latest handling messages first and passing them down with
// CallPrevious; any of them may go first. Only the thread that owns the window uses its targets.
#pragma once

#include <windows.h>

namespace kst {

class WinMessageTarget {
 public:
  // A null window is a require failure.
  explicit WinMessageTarget(HWND window);
  virtual ~WinMessageTarget();
  WinMessageTarget(const WinMessageTarget&) = delete;
  WinMessageTarget& operator=(const WinMessageTarget&) = delete;

  // A message for the window; the answer goes into `result`. Exceptions never reach Windows.
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  // The window procedure in place before the window was first subclassed.
  virtual WNDPROC GetPreviousProcedure();

  // The latest target on the window, or null.
  static WinMessageTarget* FromWindow(HWND window);
  HWND GetWindow() const { return window_; }

  // The next target down the window's chain, or the previous window procedure; WM_NCDESTROY is
  // passed on by the shared procedure itself, so it answers 0 here.
  LRESULT CallPrevious(UINT message, WPARAM wParam, LPARAM lParam);
  // Leaves the window: the chain goes on without this target, and the last one out restores the
  // window procedure.
  void Detach();
  // Leaves and destroys a window the owner created itself. When foreign code subclassed the window
  // after us, a stand-in target stays to restore the chain when the window goes.
  void DestroyWindow();

 private:
  friend struct TargetChain;
  friend LRESULT CALLBACK SharedWindowProc(HWND, UINT, WPARAM, LPARAM);
  HWND window_;
};

// The procedure every subclassed window gets.
LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kst
