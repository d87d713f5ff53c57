// Update regions and WM_PAINT, layered window attributes, the window under a screen point, class
// values and the thread's cursor.
#include <algorithm>
#include <map>

#include "internal.h"

namespace w32 {
namespace {

struct UpdateRegion {
  RECT bounds{0, 0, 0, 0};
  bool erase = false;
  bool Empty() const { return bounds.right <= bounds.left || bounds.bottom <= bounds.top; }
};

struct Layered {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
};

// Both keyed by window and guarded by the user lock; entries of destroyed windows are dropped when met.
std::map<HWND, UpdateRegion>& Regions() {
  static auto* regions = new std::map<HWND, UpdateRegion>;
  return *regions;
}
std::map<HWND, Layered>& LayeredWindows() {
  static auto* layered = new std::map<HWND, Layered>;
  return *layered;
}

thread_local HCURSOR gCursor = nullptr;

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
  return r;
}

bool VisibleLocked(const std::shared_ptr<Window>& window) {
  for (auto w = window; w; w = FindWindowLocked(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

bool Contains(int left, int top, const Window& w, POINT p) {
  return p.x >= left && p.y >= top && p.x < left + w.cx && p.y < top + w.cy;
}

bool PointerTransparent(const Window& w) { return (w.exStyle & WS_EX_TRANSPARENT) != 0; }

// Windows under the point in the order the hit test tries them: each window's children (top of the
// z-order first, each with its own children before it) before the window itself.
void CollectLocked(HWND hwnd, int parentLeft, int parentTop, POINT p, std::vector<HWND>* out) {
  auto w = FindWindowLocked(hwnd);
  if (!w || !(w->style & WS_VISIBLE) || PointerTransparent(*w)) return;
  const int left = parentLeft + w->x, top = parentTop + w->y;
  if (!Contains(left, top, *w, p)) return;
  // A disabled window takes the point for its children.
  if (!(w->style & WS_DISABLED)) {
    for (HWND child : w->children) CollectLocked(child, left, top, p, out);
  }
  out->push_back(hwnd);
}

}  // namespace

HWND NextPaintWindowLocked(DWORD thread) {
  auto& regions = Regions();
  for (auto it = regions.begin(); it != regions.end();) {
    auto w = FindWindowLocked(it->first);
    if (!w) {
      it = regions.erase(it);
      continue;
    }
    if (w->thread == thread && !it->second.Empty() && VisibleLocked(w)) return it->first;
    ++it;
  }
  return nullptr;
}

}  // namespace w32

using namespace w32;

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard lock(UserLock());
  if (!hwnd) return TRUE;  // every window: nothing here paints the desktop
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const RECT client{0, 0, w->cx, w->cy};
  const RECT added = rect ? Intersect(*rect, client) : client;
  UpdateRegion& region = Regions()[hwnd];
  if (added.right > added.left && added.bottom > added.top) {
    region.bounds =
        region.Empty()
            ? added
            : RECT{std::min(region.bounds.left, added.left), std::min(region.bounds.top, added.top),
                   std::max(region.bounds.right, added.right), std::max(region.bounds.bottom, added.bottom)};
  }
  region.erase = region.erase || erase;
  if (auto q = FindQueueLocked(w->thread)) ++q->arrivals;
  NotifyAllQueuesLocked();
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard lock(UserLock());
  if (!FindWindowLocked(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto it = Regions().find(hwnd);
  if (it == Regions().end()) return TRUE;
  const RECT& b = it->second.bounds;
  // The region is one rectangle: it goes once a validated rectangle covers it.
  if (!rect ||
      (rect->left <= b.left && rect->top <= b.top && rect->right >= b.right && rect->bottom >= b.bottom)) {
    Regions().erase(it);
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard lock(UserLock());
  if (!FindWindowLocked(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto it = Regions().find(hwnd);
  const bool any = it != Regions().end() && !it->second.Empty();
  if (rect) *rect = any ? it->second.bounds : RECT{0, 0, 0, 0};
  return any;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  bool paint = false;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    auto it = Regions().find(hwnd);
    paint = it != Regions().end() && !it->second.Empty() && VisibleLocked(w);
  }
  if (paint) SendInternal(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  UpdateRegion region;
  {
    std::lock_guard lock(UserLock());
    if (!FindWindowLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (auto it = Regions().find(hwnd); it != Regions().end()) {
      region = it->second;
      Regions().erase(it);
    }
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = GetDC(hwnd);
  paint->fErase = region.erase;
  paint->rcPaint = region.bounds;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (paint && paint->hdc) ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LayeredWindows()[hwnd] = Layered{key, alpha, flags};
  return TRUE;
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  auto it = LayeredWindows().find(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED) || it == LayeredWindows().end()) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (key) *key = it->second.key;
  if (alpha) *alpha = it->second.alpha;
  if (flags) *flags = it->second.flags;
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT point) {
  std::vector<HWND> candidates;
  {
    std::lock_guard lock(UserLock());
    for (HWND top : TopLevelWindowsLocked()) CollectLocked(top, 0, 0, point, &candidates);
  }
  const DWORD me = GetCurrentThreadId();
  for (HWND hwnd : candidates) {
    DWORD thread = 0;
    {
      std::lock_guard lock(UserLock());
      auto w = FindWindowLocked(hwnd);
      if (!w) continue;
      thread = w->thread;
    }
    if (thread != me) return hwnd;
    if (SendInternal(hwnd, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) != HTTRANSPARENT) return hwnd;
  }
  return nullptr;
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> tops;
  {
    std::lock_guard lock(UserLock());
    tops = TopLevelWindowsLocked();
  }
  // A callback that stops the enumeration makes it answer FALSE, as Windows does.
  for (HWND hwnd : tops) {
    if (IsWindow(hwnd) && !proc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w || !w->cls) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const WindowClass& c = *w->cls;
  switch (index) {
    case GCL_STYLE:
      return c.style;
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HMODULE:
      return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA:
      return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA:
      return static_cast<ULONG_PTR>(c.clsExtra);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w || !w->cls) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowClass& c = *w->cls;
  ULONG_PTR previous = 0;
  switch (index) {
    case GCL_STYLE:
      previous = c.style;
      c.style = static_cast<UINT>(value);
      break;
    case GCLP_HCURSOR:
      previous = reinterpret_cast<ULONG_PTR>(c.cursor);
      c.cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_WNDPROC:
      previous = reinterpret_cast<ULONG_PTR>(c.proc);
      c.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GCLP_HBRBACKGROUND:
      previous = reinterpret_cast<ULONG_PTR>(c.background);
      c.background = reinterpret_cast<HBRUSH>(value);
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  SetLastError(0);
  return previous;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = gCursor;
  gCursor = cursor;
  return previous;
}

HCURSOR WINAPI GetCursor(void) { return gCursor; }
