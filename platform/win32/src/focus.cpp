// Keyboard focus, activation and the foreground window. Focus and the active window are kept per
// thread, as each input queue keeps its own; the foreground window is the system's one.
#include <map>

#include "internal.h"

namespace w32 {
namespace {

struct QueueFocus {
  HWND focus = nullptr;
  HWND active = nullptr;
};

struct FocusState {
  std::map<DWORD, QueueFocus> threads;
  HWND foreground = nullptr;
};

FocusState& State() {
  static FocusState* s = new FocusState;
  return *s;
}

// A handle is kept after its window is gone; it reads as null from then on.
HWND LiveLocked(HWND hwnd) { return hwnd && FindWindowLocked(hwnd) ? hwnd : nullptr; }

HWND RootLocked(HWND hwnd) {
  auto w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  while (auto p = FindWindowLocked(w->parent)) w = p;
  return w->handle;
}

// Messages to the calling thread's windows are sent; another thread sees them when it next looks
// at its queue.
void Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
  if (thread == 0) return;
  if (thread == GetCurrentThreadId()) {
    SendMessageW(hwnd, message, wParam, lParam);
  } else {
    SendNotifyMessageW(hwnd, message, wParam, lParam);
  }
}

// Moves a thread's focus to hwnd (null: nowhere) with the kill and set messages.
HWND MoveFocus(DWORD thread, HWND hwnd) {
  HWND old = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto& q = State().threads[thread];
    old = LiveLocked(q.focus);
    if (old == hwnd) return old;
    q.focus = hwnd;
  }
  if (old) Deliver(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  bool still = false;
  {
    std::lock_guard lock(UserLock());
    still = hwnd && State().threads[thread].focus == hwnd && FindWindowLocked(hwnd);
  }
  if (still) Deliver(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Makes a top-level window (or none) the thread's active one; an activated window takes the focus
// unless the focus is already inside it.
HWND Activate(DWORD thread, HWND root) {
  HWND old = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto& q = State().threads[thread];
    old = LiveLocked(q.active);
    if (old == root) return old;
    q.active = root;
  }
  if (old) Deliver(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
  if (!root) {
    MoveFocus(thread, nullptr);
    return old;
  }
  Deliver(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  HWND focusRoot = nullptr;
  {
    std::lock_guard lock(UserLock());
    if (State().threads[thread].active != root) return old;
    HWND focus = LiveLocked(State().threads[thread].focus);
    focusRoot = focus ? RootLocked(focus) : nullptr;
  }
  if (focusRoot != root) MoveFocus(thread, root);
  return old;
}

}  // namespace

HWND FocusOfThread(DWORD thread) {
  std::lock_guard lock(UserLock());
  auto it = State().threads.find(thread);
  return it == State().threads.end() ? nullptr : LiveLocked(it->second.focus);
}

HWND ActiveOfThread(DWORD thread) {
  std::lock_guard lock(UserLock());
  auto it = State().threads.find(thread);
  return it == State().threads.end() ? nullptr : LiveLocked(it->second.active);
}

void FocusBeforeDestroy(HWND hwnd) {
  DWORD thread = 0;
  HWND parent = nullptr;
  bool visibleChild = false, focused = false, active = false;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) return;
    thread = w->thread;
    parent = FindWindowLocked(w->parent) ? w->parent : nullptr;
    visibleChild = (w->style & WS_CHILD) && (w->style & WS_VISIBLE);
    auto it = State().threads.find(thread);
    if (it == State().threads.end()) return;
    focused = LiveLocked(it->second.focus) == hwnd;
    active = LiveLocked(it->second.active) == hwnd;
  }
  // Destruction hides a visible window first, and hiding the focus gives it to the parent.
  if (visibleChild && focused) MoveFocus(thread, parent);
  if (active) Activate(thread, nullptr);
}

void ForgetDestroyedFocus() {
  std::lock_guard lock(UserLock());
  for (auto& [thread, q] : State().threads) {
    q.focus = LiveLocked(q.focus);
    q.active = LiveLocked(q.active);
  }
  State().foreground = LiveLocked(State().foreground);
}

}  // namespace w32

using namespace w32;

HWND WINAPI GetFocus(void) { return FocusOfThread(GetCurrentThreadId()); }

HWND WINAPI GetActiveWindow(void) { return ActiveOfThread(GetCurrentThreadId()); }

HWND WINAPI SetFocus(HWND hwnd) {
  DWORD me = GetCurrentThreadId();
  if (!hwnd) return MoveFocus(me, nullptr);
  HWND root = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (w->thread != me) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // A disabled or minimised window, or one inside such a window, cannot take the keyboard.
    for (auto cur = w; cur; cur = FindWindowLocked(cur->parent)) {
      if (cur->style & (WS_DISABLED | WS_MINIMIZE)) return nullptr;
      root = cur->handle;
    }
  }
  HWND previous = FocusOfThread(me);
  if (root != ActiveOfThread(me)) {
    SetActiveWindow(root);
    if (!IsWindow(hwnd)) return nullptr;
    if (hwnd == root) return previous;
  }
  return MoveFocus(me, hwnd);
}

HWND WINAPI SetActiveWindow(HWND hwnd) {
  DWORD me = GetCurrentThreadId();
  bool foregroundThread = false;
  {
    std::lock_guard lock(UserLock());
    if (hwnd) {
      auto w = FindWindowLocked(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->thread != me || FindWindowLocked(w->parent)) return nullptr;
    }
    HWND fg = LiveLocked(State().foreground);
    auto fw = FindWindowLocked(fg);
    foregroundThread = !fw || fw->thread == me;
    if (foregroundThread && hwnd) State().foreground = hwnd;
  }
  return Activate(me, hwnd);
}

HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard lock(UserLock());
  return LiveLocked(State().foreground);
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  HWND root = nullptr;
  DWORD thread = 0, oldThread = 0;
  {
    std::lock_guard lock(UserLock());
    root = RootLocked(hwnd);
    if (!root) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = FindWindowLocked(root)->thread;
    if (auto old = FindWindowLocked(State().foreground)) oldThread = old->thread;
    State().foreground = root;
  }
  // The thread that leaves the foreground has no active window and no focus any more.
  if (oldThread && oldThread != thread) Activate(oldThread, nullptr);
  Activate(thread, root);
  return TRUE;
}
