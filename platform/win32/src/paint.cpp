// Update regions and WM_PAINT, layered window attributes, the window under a screen point, class
// values and the thread's cursor.
#include <algorithm>
#include <map>

#include "internal.h"

namespace w32 {
namespace {

// A region as rectangles that may overlap; subtracting a rectangle splits each one it cuts.
struct UpdateRegion {
  std::vector<RECT> rects;
  // One invalidation that asks for erasing marks the whole region. The mark stays until Subtract
  // empties the region or the map entry goes.
  bool erase = false;
  bool Empty() const { return rects.empty(); }
  // The smallest rectangle around all parts: {0,0,10,10} and {20,5,30,40} give {0,0,30,40}. It may
  // cover area that is not in the region.
  RECT Bounds() const {
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT b = rects.front();
    for (const RECT& r : rects)
      b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
               std::max(b.bottom, r.bottom)};
    return b;
  }
  // Rectangles without area are dropped here, so Empty() only has to look at the vector.
  // Overlapping or equal ones are kept side by side, and Subtract cuts each of them.
  void Add(const RECT& r) {
    if (r.right > r.left && r.bottom > r.top) rects.push_back(r);
  }
  void Subtract(const RECT& cut) {
    std::vector<RECT> kept;
    for (const RECT& r : rects) {
      // Right and bottom edges are exclusive, so rectangles that only touch do not overlap.
      if (cut.left >= r.right || cut.right <= r.left || cut.top >= r.bottom || cut.bottom <= r.top) {
        kept.push_back(r);
        continue;
      }
      // The pieces are full-width strips above and below the cut, then what is left and right of
      // it between them. Cutting {2,2,4,4} out of {0,0,10,10} leaves {0,0,10,2}, {0,4,10,10},
      // {0,2,2,4} and {4,2,10,4}; pieces without area are dropped.
      const LONG top = std::max(r.top, cut.top), bottom = std::min(r.bottom, cut.bottom);
      for (const RECT& piece : {RECT{r.left, r.top, r.right, top}, RECT{r.left, bottom, r.right, r.bottom},
                                RECT{r.left, top, std::max(r.left, cut.left), bottom},
                                RECT{std::min(r.right, cut.right), top, r.right, bottom}})
        if (piece.right > piece.left && piece.bottom > piece.top) kept.push_back(piece);
    }
    rects.swap(kept);
    if (rects.empty()) erase = false;
  }
};

struct Layered {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
};

// Both keyed by window and guarded by the user lock; entries of destroyed windows are dropped when met.
std::map<HWND, UpdateRegion>& Regions() {
  // The map is never deleted, so code that still runs while the process exits can use it.
  static auto* regions = new std::map<HWND, UpdateRegion>;
  return *regions;
}
std::map<HWND, Layered>& LayeredWindows() {
  static auto* layered = new std::map<HWND, Layered>;
  return *layered;
}

// Each thread starts with no cursor and sees only its own, so access needs no lock.
thread_local HCURSOR gCursor = nullptr;

// Rectangles that miss or merely touch each other give the zero rectangle, never one with negative
// size.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
  return r;
}

// Walks up the parents until the first window that is not a child; every window on the way must
// have WS_VISIBLE. A visible child in a hidden top-level window is therefore not visible, nor is a
// child whose parent can no longer be found.
bool VisibleLocked(const std::shared_ptr<Window>& window) {
  for (auto w = window; w; w = FindWindowLocked(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

// Intersect and Subtract rely on left <= right and top <= bottom, so rectangles from callers pass
// through here first: {10,10,0,0} becomes {0,0,10,10}.
RECT Normalised(const RECT& r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// kNone stops at the window itself, kUnclipped goes down only past windows without WS_CLIPCHILDREN
// (tested again at each level), and kAll goes down regardless of that style.
enum class Children { kNone, kUnclipped, kAll };

// Adds a rectangle of the window's client area to its update region; the children under it take their
// part too when the parent does not clip them, or when asked for all children.
void InvalidateLocked(const std::shared_ptr<Window>& w, const RECT& area, bool erase, Children children) {
  const RECT added = Intersect(Normalised(area), RECT{0, 0, w->cx, w->cy});
  // Returns before the map is indexed, because operator[] would create an entry with an empty
  // region.
  if (added.right <= added.left || added.bottom <= added.top) return;
  UpdateRegion& region = Regions()[w->handle];
  region.Add(added);
  region.erase = region.erase || erase;
  // Counted once for each window reached on its own thread's queue. The callers call
  // NotifyAllQueuesLocked once after the whole tree is done.
  if (auto q = FindQueueLocked(w->thread)) ++q->arrivals;
  if (children == Children::kNone || (children == Children::kUnclipped && (w->style & WS_CLIPCHILDREN))) return;
  for (HWND h : w->children) {
    auto c = FindWindowLocked(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    // Moves the area into the child's coordinates. For {10,10,50,50} and a child at 20,20 this is
    // {-10,-10,30,30}, which the child's own clipping cuts to {0,0,30,30} if it is large enough.
    InvalidateLocked(c, RECT{added.left - c->x, added.top - c->y, added.right - c->x, added.bottom - c->y}, erase,
                     children);
  }
}

// Goes through the whole subtree whatever the styles, so children that are hidden themselves lose
// their regions too.
void ForgetLocked(const std::shared_ptr<Window>& w) {
  Regions().erase(w->handle);
  for (HWND h : w->children)
    if (auto c = FindWindowLocked(h)) ForgetLocked(c);
}

// Left and top are inside, right and bottom outside, so neighbouring windows never both claim a
// point: left 10 with a width of 5 covers 10 to 14.
bool Contains(int left, int top, const Window& w, POINT p) {
  return p.x >= left && p.y >= top && p.x < left + w.cx && p.y < top + w.cy;
}

// Transparent to the pointer takes both styles: WS_EX_TRANSPARENT alone only changes painting.
bool PointerTransparent(const Window& w) {
  return (w.exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
}

// Windows under the point in the order the hit test tries them: each window's children (top of the
// z-order first, each with its own children before it) before the window itself.
void CollectLocked(HWND hwnd, int parentLeft, int parentTop, POINT p, std::vector<HWND>* out) {
  auto w = FindWindowLocked(hwnd);
  // Leaving here skips the children as well: nothing below a hidden or pointer-transparent window
  // is tried.
  if (!w || !(w->style & WS_VISIBLE) || PointerTransparent(*w)) return;
  const int left = parentLeft + w->x, top = parentTop + w->y;
  // Children are clipped to their parent for the hit test, so a point outside the parent cannot
  // reach them.
  if (!Contains(left, top, *w, p)) return;
  // A disabled window takes the point for its children; a disabled child leaves it to its parent.
  if (!(w->style & WS_DISABLED)) {
    for (HWND child : w->children) CollectLocked(child, left, top, p, out);
  }
  if (!(w->style & WS_DISABLED) || !(w->style & WS_CHILD)) out->push_back(hwnd);
}

}  // namespace

// Finds a window of the thread that has something to paint, in the order of the map's keys. The
// region is left in place, so the same window is returned again until BeginPaint or a validation
// removes it. Entries of destroyed windows are removed on the way, whichever thread they belonged
// to.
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

// Marks the whole client area for painting with erasing, including children behind
// WS_CLIPCHILDREN. A window shown inside a hidden parent gets nothing.
void InvalidateShownWindow(HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w || !VisibleLocked(w)) return;
  InvalidateLocked(w, RECT{0, 0, w->cx, w->cy}, true, Children::kAll);
  NotifyAllQueuesLocked();
}

void ForgetHiddenUpdate(HWND hwnd) {
  std::lock_guard lock(UserLock());
  if (auto w = FindWindowLocked(hwnd)) ForgetLocked(w);
}

}  // namespace w32

using namespace w32;

// A hidden window keeps no update region; the rectangle may come with its corners swapped.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard lock(UserLock());
  if (!hwnd) return TRUE;  // every window: nothing here paints the desktop
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!VisibleLocked(w)) return TRUE;
  InvalidateLocked(w, rect ? *rect : RECT{0, 0, w->cx, w->cy}, erase, Children::kUnclipped);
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
  // Having nothing to validate counts as success.
  if (it == Regions().end()) return TRUE;
  if (rect) it->second.Subtract(Normalised(*rect));
  // An emptied entry is removed rather than kept, which also drops its erase mark. RedrawWindow
  // relies on this when it only checks that an entry exists.
  if (!rect || it->second.Empty()) Regions().erase(it);
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  if (region) {
    SetLastError(ERROR_INVALID_PARAMETER);  // regions are not kept as objects here
    return FALSE;
  }
  // Decided under the lock but acted on after it is released, since a WM_PAINT handler normally
  // calls BeginPaint, which takes the same lock.
  bool paintNow = false;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if ((flags & RDW_INVALIDATE) && VisibleLocked(w)) {
      // RDW_ALLCHILDREN wins when both child flags are given.
      const Children children = (flags & RDW_ALLCHILDREN)  ? Children::kAll
                                : (flags & RDW_NOCHILDREN) ? Children::kNone
                                                           : Children::kUnclipped;
      InvalidateLocked(w, rect ? *rect : RECT{0, 0, w->cx, w->cy}, flags & RDW_ERASE, children);
      NotifyAllQueuesLocked();
    }
    // Runs after the invalidation, so with both flags and the same rectangle the area ends up
    // validated.
    if (flags & RDW_VALIDATE) {
      if (auto it = Regions().find(hwnd); it != Regions().end()) {
        if (rect) it->second.Subtract(Normalised(*rect));
        if (!rect || it->second.Empty()) Regions().erase(it);
      }
    }
    // Also true for a region left from an earlier call, so RDW_UPDATENOW works without
    // RDW_INVALIDATE.
    paintNow = (flags & RDW_UPDATENOW) && Regions().count(hwnd) && VisibleLocked(w);
  }
  if (paintNow) SendInternal(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Only reports: the region stays pending. Without one the rectangle is zeroed and the answer is
// FALSE.
BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto it = Regions().find(hwnd);
  const bool any = it != Regions().end() && !it->second.Empty() && VisibleLocked(w);
  if (rect) *rect = any ? it->second.Bounds() : RECT{0, 0, 0, 0};
  return any;
}

// Sends WM_PAINT directly instead of waiting for the message loop, and only if something is
// pending on a visible window.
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

// A region invalidated for erasing has the background erased first: fErase tells the painter the
// window left it to it.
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
      // The region is taken out before any message is sent, so whatever is invalidated during
      // painting starts a new region and is painted in a later round.
      region = it->second;
      Regions().erase(it);
    }
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = GetDC(hwnd);
  paint->rcPaint = region.Bounds();
  // The DC must exist by now because it travels as wParam. A handler that answers 0 did not erase,
  // which sets fErase. With nothing pending no message is sent and rcPaint is all zero.
  if (region.erase && !region.Empty())
    paint->fErase = SendInternal(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
  return paint->hdc;
}

// Only the DC is given back; BeginPaint has already removed the update region.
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
  // Replaces the whole entry whatever the flags say, so a call meant for alpha alone also
  // overwrites the stored key.
  LayeredWindows()[hwnd] = Layered{key, alpha, flags};
  return TRUE;
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  auto it = LayeredWindows().find(hwnd);
  // A layered window whose attributes were never set fails as well, with ERROR_INVALID_PARAMETER.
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
  // Collected under the lock and asked after it is released, because the hit test runs window
  // procedures.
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
      // Looked up again since an earlier hit test may have destroyed the window.
      auto w = FindWindowLocked(hwnd);
      if (!w) continue;
      thread = w->thread;
    }
    // Only windows of the calling thread are asked; one of another thread is taken as it is.
    if (thread != me) return hwnd;
    if (SendInternal(hwnd, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) != HTTRANSPARENT) return hwnd;
  }
  // The desktop window lies under every window on the screens.
  return MonitorFromPoint(point, MONITOR_DEFAULTTONULL) ? GetDesktopWindow() : nullptr;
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
    // The list is a snapshot: windows destroyed by an earlier callback are skipped, and ones
    // created meanwhile are not visited.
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
      // 0 can also be a genuine value, so only the last error tells the two apart.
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
  // Writes to the class object itself, not to a copy held by the window.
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
    // The module and the extra byte counts can be read through GetClassLongPtrW but not changed
    // here.
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  // Cleared so that a caller can tell a previous value of 0 from a failure.
  SetLastError(0);
  return previous;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = gCursor;
  gCursor = cursor;
  return previous;
}

HCURSOR WINAPI GetCursor(void) { return gCursor; }
