// Mouse capture per thread and the GUI state GetGUIThreadInfo reports (capture, menu modes).
#include <windows.h>

#include <map>

#include "internal.h"
#include "win32_standin_input.h"

using namespace w32;

namespace {

// Keeps, for each thread, the window holding the mouse capture and the menu state that
// GetGUIThreadInfo reports. The table is guarded by the user lock and filled on demand by
// SetCapture and SetThreadMenuMode. Windows are checked for existence when the state is read, so
// nothing here has to be told when one is destroyed. Messages about lost capture go out after the
// lock is released.
struct ThreadInput {
  HWND capture = nullptr;
  DWORD menuFlags = 0;
  HWND menuOwner = nullptr;
};

// Under the user lock.
std::map<DWORD, ThreadInput>& Inputs() {
  static auto* inputs = new std::map<DWORD, ThreadInput>;
  return *inputs;
}

// The thread's capture window while it lives; a destroyed window no longer holds the capture.
HWND LiveCaptureLocked(DWORD thread) {
  auto it = Inputs().find(thread);
  if (it == Inputs().end() || !it->second.capture) return nullptr;
  if (!FindWindowLocked(it->second.capture)) it->second.capture = nullptr;
  return it->second.capture;
}

void NotifyCaptureLost(HWND previous, HWND next) {
  // Setting the capture to the window that already holds it sends nothing.
  if (previous && previous != next)
    SendInternal(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(next));
}

}  // namespace

HWND WINAPI SetCapture(HWND hwnd) {
  const DWORD thread = GetCurrentThreadId();
  HWND previous;
  {
    std::lock_guard lock(UserLock());
    if (hwnd) {
      std::shared_ptr<Window> w = FindWindowLocked(hwnd);
      // A thread can give the capture only to a window of its own. A null handle skips this test
      // and drops the capture.
      if (!w || w->thread != thread) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    previous = LiveCaptureLocked(thread);
    Inputs()[thread].capture = hwnd;
  }
  // Sent outside the locked block because a window procedure may call GetCapture, which takes the
  // same non-recursive lock.
  NotifyCaptureLost(previous, hwnd);
  return previous;
}

HWND WINAPI GetCapture(void) {
  std::lock_guard lock(UserLock());
  return LiveCaptureLocked(GetCurrentThreadId());
}

BOOL WINAPI ReleaseCapture(void) {
  const DWORD thread = GetCurrentThreadId();
  HWND previous;
  {
    std::lock_guard lock(UserLock());
    previous = LiveCaptureLocked(thread);
    if (previous) Inputs()[thread].capture = nullptr;
  }
  NotifyCaptureLost(previous, nullptr);
  return TRUE;
}

// Thread 0 is the foreground window's thread.
BOOL WINAPI GetGUIThreadInfo(DWORD thread, PGUITHREADINFO info) {
  if (!info || info->cbSize != sizeof(GUITHREADINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == 0) {
    HWND foreground = GetForegroundWindow();
    thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : GetCurrentThreadId();
  }
  // Read before the lock is taken, so either window may be gone by the time it is reported; the
  // lookups below turn such a handle into null.
  const HWND active = ActiveOfThread(thread), focus = FocusOfThread(thread);
  std::lock_guard lock(UserLock());
  // The calling thread is accepted even without a queue.
  if (thread != GetCurrentThreadId() && !FindQueueLocked(thread)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The reset below wipes the whole record, including the size the caller filled in.
  const DWORD size = info->cbSize;
  *info = GUITHREADINFO{};
  info->cbSize = size;
  info->hwndActive = FindWindowLocked(active) ? active : nullptr;
  info->hwndFocus = FindWindowLocked(focus) ? focus : nullptr;
  info->hwndCapture = LiveCaptureLocked(thread);
  auto it = Inputs().find(thread);
  if (it != Inputs().end()) {
    info->flags = it->second.menuFlags;
    if (it->second.menuOwner && FindWindowLocked(it->second.menuOwner))
      info->hwndMenuOwner = it->second.menuOwner;
  }
  return TRUE;
}

namespace win32_standin {

void SetThreadMenuMode(DWORD flags, HWND menuOwner) {
  std::lock_guard lock(UserLock());
  ThreadInput& input = Inputs()[GetCurrentThreadId()];
  input.menuFlags = flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE);
  input.menuOwner = flags ? menuOwner : nullptr;
}

}  // namespace win32_standin
