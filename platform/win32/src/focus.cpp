// Keyboard focus, activation and the foreground window. Focus and the active window are kept per
// thread, as each input queue keeps its own; the foreground window is the system's one.
#include <algorithm>
#include <map>
#include <vector>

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

// WM_ACTIVATEAPP to every top-level window of the thread; |other| is the thread on the other side.
void SendActivateApp(DWORD thread, bool active, DWORD other) {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(UserLock());
    for (HWND h : TopLevelWindowsLocked()) {
      auto w = FindWindowLocked(h);
      if (w && w->thread == thread) windows.push_back(h);
    }
  }
  for (HWND h : windows) Deliver(h, WM_ACTIVATEAPP, active, static_cast<LPARAM>(other));
}

// Makes a top-level window (or none) the thread's active one and brings it to the top; an activated
// window takes the focus unless the focus is already inside it. A thread that gains its first active
// window or loses its last one hears it as the application's activation; |other| is the thread on the
// other side of that change, when known.
HWND Activate(DWORD thread, HWND root, DWORD other = 0) {
  HWND old = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto& q = State().threads[thread];
    old = LiveLocked(q.active);
    if (old == root) return old;
    q.active = root;
    if (root) PlaceInZOrderLocked(root, HWND_TOP);
  }
  if (old) {
    Deliver(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(root));
    Deliver(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
  }
  if (!root) {
    if (old) SendActivateApp(thread, false, other);
    MoveFocus(thread, nullptr);
    return old;
  }
  if (!old) SendActivateApp(thread, true, other);
  Deliver(root, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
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

// The foreground moves to a top-level window (or none): the thread that leaves the foreground has no
// active window and no focus any more.
void MoveForeground(HWND root) {
  DWORD thread = 0, oldThread = 0;
  {
    std::lock_guard lock(UserLock());
    if (auto w = FindWindowLocked(root)) thread = w->thread;
    if (auto old = FindWindowLocked(State().foreground)) oldThread = old->thread;
    State().foreground = root;
  }
  if (oldThread && oldThread != thread) Activate(oldThread, nullptr, thread);
  if (thread) Activate(thread, root, oldThread != thread ? oldThread : 0);
}

bool CanActivateLocked(HWND hwnd) {
  auto w = FindWindowLocked(hwnd);
  return w && w->state == 0 && !w->parent && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
         !(w->exStyle & WS_EX_NOACTIVATE);
}

// The window that takes the activation from a going one: its owner, else the next window below it that
// can be activated, else the first one from the top.
HWND NextToActivateLocked(HWND gone, DWORD thread, bool anyThread) {
  auto fits = [&](HWND h) {
    auto w = FindWindowLocked(h);
    return h != gone && CanActivateLocked(h) && (anyThread || w->thread == thread);
  };
  auto w = FindWindowLocked(gone);
  if (w && w->owner && fits(w->owner)) return w->owner;
  const std::vector<HWND> tops = TopLevelWindowsLocked();
  auto at = std::find(tops.begin(), tops.end(), gone);
  if (at != tops.end()) {
    for (auto it = at + 1; it != tops.end(); ++it)
      if (fits(*it)) return *it;
  }
  for (auto it = tops.begin(); it != at && it != tops.end(); ++it)
    if (fits(*it)) return *it;
  return nullptr;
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
  HWND parent = nullptr, next = nullptr;
  bool visibleChild = false, focused = false, active = false, foreground = false;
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
    foreground = LiveLocked(State().foreground) == hwnd;
    // The foreground may go to another thread's window; a background thread's activation stays its own.
    if (active) next = NextToActivateLocked(hwnd, thread, foreground);
  }
  // Destruction hides a visible window first, and hiding the focus gives it to the parent.
  if (visibleChild && focused) MoveFocus(thread, parent);
  if (!active) return;
  if (foreground && next) {
    MoveForeground(next);
  } else {
    Activate(thread, next);
    std::lock_guard lock(UserLock());
    if (foreground) State().foreground = next;
  }
}

void ActivateShownWindow(HWND hwnd) {
  {
    std::lock_guard lock(UserLock());
    if (!CanActivateLocked(hwnd)) return;
  }
  MoveForeground(hwnd);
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

// A window of an inactive top-level window activates that first, which takes the focus: the answer is
// the focus just before it moves to the window, that top-level window.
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
  if (root != ActiveOfThread(me)) {
    SetActiveWindow(root);
    if (!IsWindow(hwnd) || ActiveOfThread(me) != root) return nullptr;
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
  {
    std::lock_guard lock(UserLock());
    root = RootLocked(hwnd);
    if (!root) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  MoveForeground(root);
  return TRUE;
}
