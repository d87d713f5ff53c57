// Atoms, window classes, windows with their properties, styles and geometry, and window DCs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "internal.h"
#include "win32_standin.h"

namespace w32 {
HDC ScreenDc();  // the one device context of the whole screen

namespace {

// Registered messages, window classes and property names share this table. UserLock guards it, and
// the functions ending in Locked expect their caller to hold that lock.
struct AtomTable {
  std::map<std::u16string, ATOM> byName;        // upper-cased
  std::unordered_map<ATOM, std::u16string> names;  // as first registered
  ATOM next = 0xC000;
};

// Allocated once and not deleted, so it stays usable while other static objects are destroyed at
// exit.
AtomTable& Atoms() {
  static AtomTable* table = new AtomTable;
  return *table;
}

// byHandle is what keeps a window registered; the other members refer to windows by handle and
// must be updated together with it. zorder holds windows without a parent, while a child's place
// is its position in the parent's children.
struct WindowTable {
  std::unordered_map<HWND, std::shared_ptr<Window>> byHandle;
  std::unordered_map<HDC, HWND> byDc;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::vector<HWND> zorder;  // top-level windows, top first: the topmost ones, then the others
  uintptr_t nextHandle = 0x10010;
  HWND desktop = nullptr;
};

LRESULT CALLBACK SystemClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Builds the table on first use, with the system classes in front. This registers atoms as well,
// so even the first call needs UserLock held.
WindowTable& Table() {
  static WindowTable* table = [] {
    auto* t = new WindowTable;
    for (const char16_t* name : {u"Static", u"Button", u"Edit", u"Message", u"#32770"}) {
      auto cls = std::make_shared<WindowClass>();
      cls->name = name;
      cls->proc = SystemClassProc;
      cls->system = true;
      cls->atom = AddAtomLocked(name);
      t->classes.push_back(cls);
    }
    // The desktop is only a handle: it has no entry in byHandle, so FindWindowLocked returns null
    // for it. Window handles start at the next value, 0x10012.
    t->desktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
    t->nextHandle = 0x10012;
    return t;
  }();
  return *table;
}

// Windows and device contexts draw from the same counter, so their handles do not collide. The
// counter only rises, so a stale handle does not come to name a newer window.
HWND NewHandleLocked() {
  auto& t = Table();
  HWND h = reinterpret_cast<HWND>(t.nextHandle);
  t.nextHandle += 2;
  return h;
}

bool IsTopmostLocked(HWND hwnd) {
  auto w = FindWindowLocked(hwnd);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

// The index of the first window below the topmost ones.
size_t TopmostEndLocked() {
  auto& z = Table().zorder;
  // Relies on the topmost windows standing together at the front. For two topmost windows followed
  // by an ordinary one the result is 2, which is also where a new ordinary window goes.
  size_t i = 0;
  while (i < z.size() && IsTopmostLocked(z[i])) ++i;
  return i;
}

// A handle that is not in the list is ignored, so callers need not check whether the window is
// top-level.
void RemoveFromZOrderLocked(HWND hwnd) {
  auto& z = Table().zorder;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
}

// Owned windows stay above their owner: each one found below it goes just above it, keeping their order.
void KeepOwnedAboveLocked() {
  auto& z = Table().zorder;
  // Each pass moves one window and starts over, since the move shifts the positions. The pass
  // limit ends the loop even if windows own each other in a circle. With an owner O above its
  // windows A and B, the order goes from O A B to A O B and then to A B O.
  for (size_t pass = 0; pass < z.size(); ++pass) {
    bool moved = false;
    for (size_t i = 0; i < z.size() && !moved; ++i) {
      auto w = FindWindowLocked(z[i]);
      if (!w || !w->owner) continue;
      auto owner = std::find(z.begin(), z.end(), w->owner);
      // Nothing to do when the owner is not in the list or already lies below the window.
      if (owner == z.end() || owner - z.begin() > static_cast<ptrdiff_t>(i)) continue;
      // The position and the handle are copied first because erase invalidates the iterator. The
      // owner lies before i, so its index is still right after the erase.
      const size_t at = static_cast<size_t>(owner - z.begin());
      const HWND h = z[i];
      z.erase(z.begin() + static_cast<ptrdiff_t>(i));
      z.insert(z.begin() + static_cast<ptrdiff_t>(at), h);
      moved = true;
    }
    if (!moved) return;
  }
}

// An application class of the same instance wins at once. With exact set nothing else is accepted;
// otherwise the first application class of another instance is taken, and a system class only when
// there is none. Names compare without regard to ASCII case.
std::shared_ptr<WindowClass> FindClassLocked(const std::u16string& name, HINSTANCE instance, bool exact) {
  auto& t = Table();
  std::u16string key = UpperAscii(name);
  std::shared_ptr<WindowClass> any;
  for (auto& c : t.classes) {
    if (UpperAscii(c->name) != key) continue;
    if (c->instance == instance && !c->system) return c;
    if (!exact && (!any || any->system)) any = c;
  }
  return any;
}

// The instance plays no part here; the first class registered with the atom is returned.
std::shared_ptr<WindowClass> FindClassByAtomLocked(ATOM atom) {
  for (auto& c : Table().classes) {
    if (c->atom == atom) return c;
  }
  return nullptr;
}

// Class name argument: an atom or a string.
std::shared_ptr<WindowClass> ClassFromArgLocked(LPCWSTR name, HINSTANCE instance, bool exact) {
  if (!name) return nullptr;
  // For an atom the instance and exact arguments are not used.
  if (IS_INTRESOURCE(name))
    return FindClassByAtomLocked(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
  return FindClassLocked(name, instance, exact);
}

// Returns 0 for a null name or an unknown one. Lookups pass add as false so that asking for a
// property that was never set does not grow the atom table. Integer names serve as their own atom.
ATOM PropAtomLocked(LPCWSTR name, bool add) {
  if (!name) return 0;
  if (IS_INTRESOURCE(name)) return static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return add ? AddAtomLocked(name) : FindAtomLocked(name);
}

// The returned pointer keeps the Window object alive after the lock is released, but the window
// may be destroyed and leave the table meanwhile.
std::shared_ptr<Window> ValidWindow(HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Adds up the positions from the window to its outermost parent: a child at (10, 20) in a parent
// at (100, 50) starts at (110, 70). A null or unknown handle gives (0, 0), and HWND_MESSAGE ends
// the walk because it is not in the table.
void ScreenOriginLocked(HWND hwnd, int& x, int& y) {
  x = 0;
  y = 0;
  for (auto w = FindWindowLocked(hwnd); w; w = FindWindowLocked(w->parent)) {
    x += w->x;
    y += w->y;
  }
}

// WM_DESTROY reaches the window and then each descendant, parents before children, while the whole
// tree still exists.
void SendDestroyToTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) return;
    // A state other than 0 marks a window being destroyed. A second DestroyWindow on it then
    // returns at once, and the lists of live and top-level windows leave it out.
    w->state = 1;
  }
  // Sent with the lock released, because the window procedure may call back into these functions.
  SendInternal(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard lock(UserLock());
    // Read only after WM_DESTROY, since the handler may have created or destroyed children. The
    // list is copied because the calls below run without the lock.
    if (auto w = FindWindowLocked(hwnd)) children = w->children;
  }
  for (HWND child : children) SendDestroyToTree(child);
}

// WM_NCDESTROY then goes children first, each window leaving right after its own.
void FinishTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard lock(UserLock());
    // A copy is needed: each child removes itself from this list while the loop is running.
    if (auto w = FindWindowLocked(hwnd)) children = w->children;
  }
  for (HWND child : children) FinishTree(child);
  SendInternal(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(UserLock());
  auto& t = Table();
  // Looked up afresh, as the WM_NCDESTROY handler ran without the lock and the window may be gone
  // by now.
  auto it = t.byHandle.find(hwnd);
  if (it == t.byHandle.end()) return;
  auto w = it->second;
  if (auto p = FindWindowLocked(w->parent)) {
    auto& siblings = p->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
  }
  if (w->dc) t.byDc.erase(w->dc);
  // Balances the increment in CreateWindowExW. UnregisterClassW refuses a class until this count
  // is back to zero.
  if (w->cls) --w->cls->windows;
  RemoveWindowTimersLocked(hwnd);
  RemoveFromZOrderLocked(hwnd);
  t.byHandle.erase(it);
}

// Two complete walks, so that no window gets WM_NCDESTROY before the whole tree has had
// WM_DESTROY. For a parent P with children A and B the order is P, A, B and then A, B, P.
void DestroyTree(HWND hwnd) {
  SendDestroyToTree(hwnd);
  FinishTree(hwnd);
}

// Size goes before position. MAKELPARAM keeps 16 bits of each value, so a negative coordinate has
// to be sign-extended by the receiver: -5 arrives as 0xFFFB.
LRESULT SendPosChanged(HWND hwnd, int x, int y, int cx, int cy, bool moved, bool sized) {
  if (sized) SendInternal(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
  if (moved) SendInternal(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  return 0;
}

}  // namespace

// Returns the existing atom when the name is known in any ASCII case, so "Foo" and "FOO" share
// one. The result is 0 once the range is used up; 0xFFFF itself is not handed out.
ATOM AddAtomLocked(const std::u16string& name) {
  auto& a = Atoms();
  std::u16string key = UpperAscii(name);
  auto it = a.byName.find(key);
  if (it != a.byName.end()) return it->second;
  if (a.next == 0xFFFF) return 0;
  ATOM atom = a.next++;
  a.byName.emplace(key, atom);
  a.names.emplace(atom, name);
  return atom;
}

// The pointer leads into the table and is null for an unknown atom. Adding further atoms does not
// move the string, as unordered_map keeps its elements in place when it rehashes.
const std::u16string* AtomNameLocked(ATOM atom) {
  auto& a = Atoms();
  auto it = a.names.find(atom);
  return it == a.names.end() ? nullptr : &it->second;
}

size_t AtomCountLocked() { return Atoms().byName.size(); }

// Unlike AddAtomLocked, this leaves the table unchanged and returns 0 for an unknown name.
ATOM FindAtomLocked(const std::u16string& name) {
  auto& a = Atoms();
  auto it = a.byName.find(UpperAscii(name));
  return it == a.byName.end() ? 0 : it->second;
}

// Null and unknown handles both give null. Loops up the parent chain depend on this to end at a
// top-level window or at HWND_MESSAGE.
std::shared_ptr<Window> FindWindowLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& t = Table();
  auto it = t.byHandle.find(hwnd);
  return it == t.byHandle.end() ? nullptr : it->second;
}

// The procedure is looked up for each message, so one installed through SetWindowLongPtrW receives
// the next message. It runs outside the lock, and a window that has gone yields 0.
LRESULT CallCurrentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(UserLock());
    if (auto w = FindWindowLocked(hwnd)) proc = w->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Top window first, without those already being destroyed.
std::vector<HWND> TopLevelWindowsLocked() {
  std::vector<HWND> handles;
  for (HWND h : Table().zorder) {
    auto w = FindWindowLocked(h);
    if (w && w->state == 0) handles.push_back(h);
  }
  return handles;
}

void PlaceInZOrderLocked(HWND hwnd, HWND insertAfter) {
  auto w = FindWindowLocked(hwnd);
  auto& z = Table().zorder;
  // Only a top-level window that is already in the list can be moved; children are ordered by
  // SetWindowPos within their parent.
  if (!w || w->parent || std::find(z.begin(), z.end(), hwnd) == z.end()) return;
  // Taken out before the band is measured, or the window would count itself as one of the topmost
  // ones.
  RemoveFromZOrderLocked(hwnd);
  if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
  // Sending a window to the bottom also ends its topmost state, as otherwise a topmost window
  // would lie below ordinary ones.
  if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM) w->exStyle &= ~WS_EX_TOPMOST;
  const size_t band = TopmostEndLocked();
  const bool topmost = w->exStyle & WS_EX_TOPMOST;
  // The top of the window's own band, which also serves when insertAfter is not in the list.
  size_t at = topmost ? 0 : band;
  if (insertAfter == HWND_BOTTOM) {
    at = z.size();
  } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
    auto it = std::find(z.begin(), z.end(), insertAfter);
    if (it != z.end()) at = static_cast<size_t>(it - z.begin()) + 1;
    // Keeps the window inside its band. With two topmost windows in front, an ordinary window
    // placed after the first of them would land at 1 and is pushed to 2; a topmost one placed
    // after an ordinary window is pulled back to 2.
    at = topmost ? std::min(at, band) : std::max(at, band);
  }
  z.insert(z.begin() + static_cast<ptrdiff_t>(at), hwnd);
  KeepOwnedAboveLocked();
}

// Removes all windows of a thread without sending them any message, while keeping the class
// counts, the DC map and the z-order in step.
void DropThreadWindowsLocked(DWORD thread) {
  auto& t = Table();
  for (auto it = t.byHandle.begin(); it != t.byHandle.end();) {
    if (it->second->thread == thread) {
      RemoveFromZOrderLocked(it->first);
      if (it->second->dc) t.byDc.erase(it->second->dc);
      if (it->second->cls) --it->second->cls->windows;
      it = t.byHandle.erase(it);
    } else {
      ++it;
    }
  }
  // Windows of other threads may have had children among those removed, so handles that no longer
  // exist are taken out of their lists.
  for (auto& [h, w] : t.byHandle) {
    auto& c = w->children;
    c.erase(std::remove_if(c.begin(), c.end(), [&](HWND x) { return !t.byHandle.count(x); }), c.end());
  }
}

}  // namespace w32

using namespace w32;

namespace {
// Atomic because CreateWindowExW reads and lowers it before taking UserLock.
std::atomic<int> gFailCreations{0};
}

namespace win32_standin {
void FailWindowCreations(int count) { gFailCreations = count; }

// Windows in the middle of being destroyed are counted too, until FinishTree takes them out of the
// table.
int CountThreadWindows() {
  DWORD me = GetCurrentThreadId();
  std::lock_guard lock(UserLock());
  int n = 0;
  for (auto& [h, w] : Table().byHandle) n += w->thread == me;
  return n;
}

std::vector<WindowRecord> LiveWindows() {
  std::lock_guard lock(UserLock());
  std::vector<WindowRecord> windows;
  for (auto& [h, w] : Table().byHandle)
    if (w->state == 0) windows.push_back({h, w->thread, w->cls ? w->cls->name : std::u16string(), w->proc});
  // The map has no useful order. Handles only rise, so sorting by handle lists the windows in
  // order of creation.
  std::sort(windows.begin(), windows.end(), [](const WindowRecord& a, const WindowRecord& b) {
    return reinterpret_cast<uintptr_t>(a.hwnd) < reinterpret_cast<uintptr_t>(b.hwnd);
  });
  return windows;
}

std::vector<ClassRecord> RegisteredClasses() {
  std::lock_guard lock(UserLock());
  std::vector<ClassRecord> classes;
  for (auto& c : Table().classes)
    if (!c->system) classes.push_back({c->name, c->instance, c->proc});
  return classes;
}
}  // namespace win32_standin

// Message numbers are atoms, so they start at 0xC000, and the same name gives the same number
// whichever thread asks.
UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(UserLock());
  return AddAtomLocked(name);
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  std::u16string wide = AnsiToWide(name);
  // Null is passed on as null so that the wide version rejects it and sets the error.
  return RegisterWindowMessageW(name ? wide.c_str() : nullptr);
}

namespace {
// Shared by the RegisterClass functions. The ANSI ones convert only the name, and the class record
// does not note which variant registered it.
ATOM RegisterClassCommon(const std::u16string& name, UINT style, WNDPROC proc, int clsExtra, int wndExtra,
                         HINSTANCE instance, HBRUSH background, HCURSOR cursor) {
  if (name.empty() || !proc || clsExtra < 0 || wndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(UserLock());
  // The exact lookup means only the same name with the same instance clashes. Another instance may
  // reuse the name, and an application class may take the name of a system class.
  auto existing = FindClassLocked(name, instance, true);
  if (existing && !existing->system) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  cls->style = style;
  cls->proc = proc;
  cls->clsExtra = clsExtra;
  cls->wndExtra = wndExtra;
  cls->instance = instance;
  cls->background = background;
  cls->cursor = cursor;
  // Class atoms are distinct from message atoms of the same name.
  cls->atom = AddAtomLocked(u"#class:" + name);
  Table().classes.push_back(cls);
  return cls->atom;
}
}  // namespace

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterClassCommon(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                             wc->hInstance, wc->hbrBackground, wc->hCursor);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterClassCommon(AnsiToWide(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->cbClsExtra,
                             wc->cbWndExtra, wc->hInstance, wc->hbrBackground, wc->hCursor);
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return RegisterClassCommon(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                             wc->hInstance, wc->hbrBackground, wc->hCursor);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  std::lock_guard lock(UserLock());
  auto cls = ClassFromArgLocked(className, instance, true);
  if (!cls || cls->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A window counts until FinishTree removes it, so a class cannot be unregistered from within its
  // last window's WM_NCDESTROY.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& classes = Table().classes;
  classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
  return TRUE;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  // An atom is not a string and must not be converted. Null also takes this path and fails in the
  // wide version as an unknown class.
  if (IS_INTRESOURCE(className)) return UnregisterClassW(reinterpret_cast<LPCWSTR>(className), instance);
  std::u16string wide = AnsiToWide(className);
  return UnregisterClassW(wide.c_str(), instance);
}

BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(UserLock());
  // The inexact lookup also finds system classes and classes of other instances.
  auto cls = ClassFromArgLocked(className, instance, false);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSEXW{};
  wc->cbSize = sizeof(WNDCLASSEXW);
  wc->style = cls->style;
  wc->lpfnWndProc = cls->proc;
  wc->cbClsExtra = cls->clsExtra;
  wc->cbWndExtra = cls->wndExtra;
  wc->hInstance = cls->instance;
  wc->hbrBackground = cls->background;
  wc->hCursor = cls->cursor;
  // Hands back the caller's own argument, so no pointer into the class table gets out.
  wc->lpszClassName = className;
  // The atom serves as the nonzero success value.
  return cls->atom;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR className, int maxCount) {
  std::u16string name;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Copied under the lock, as the class may be unregistered once the lock is released.
    name = w->cls->name;
  }
  if (!className || maxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One unit is kept for the terminator: with maxCount 4, "Static" is cut to "Sta" and the result
  // is 3.
  int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
  std::copy_n(name.data(), n, className);
  className[n] = 0;
  return n;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount) {
  WCHAR wide[512];
  int n = GetClassNameW(hwnd, wide, 512);
  if (n == 0) return 0;
  if (!className || maxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The first call only measures and the second converts. The cut to the caller's size then
  // happens on the narrow text, with room left for the terminator.
  int written = WideCharToMultiByte(CP_ACP, 0, wide, n, nullptr, 0, nullptr, nullptr);
  std::string narrow(written, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, n, narrow.data(), written, nullptr, nullptr);
  int copy = std::min<int>(written, maxCount - 1);
  std::copy_n(narrow.data(), copy, className);
  className[copy] = 0;
  return copy;
}

// Enters the window in the table under the lock, then runs the creation messages without it:
// WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE and, for a visible window, WM_SHOWWINDOW. Since the
// procedure may destroy the window during these, it is looked up again before further use.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  auto queue = CurrentQueue();
  // The first test keeps the counter from sinking on normal calls. The second settles a race: with
  // one failure left and two threads past the first test, only the thread that gets 1 from
  // fetch_sub fails.
  if (gFailCreations.load() > 0 && gFailCreations.fetch_sub(1) > 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  {
    std::lock_guard lock(UserLock());
    cls = ClassFromArgLocked(className, instance, false);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window in the table, so it must not be looked up as a
    // parent.
    bool messageOnly = parent == HWND_MESSAGE;
    std::shared_ptr<Window> parentWindow;
    if (parent && !messageOnly) {
      parentWindow = FindWindowLocked(parent);
      if (!parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->handle = hwnd = NewHandleLocked();
    w->thread = queue->thread;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style;
    w->exStyle = exStyle;
    // The parent argument means two things: the parent of a child or message-only window, and the
    // owner of any other window. Only one of the two fields is set.
    bool child = (style & WS_CHILD) || messageOnly;
    w->parent = child ? parent : nullptr;
    w->owner = child ? nullptr : parent;
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    w->x = x == CW_USEDEFAULT ? 0 : x;
    // CW_USEDEFAULT in x decides for both coordinates, and y is then ignored. The width does the
    // same for the height below.
    w->y = x == CW_USEDEFAULT ? 0 : y;
    // A default size is 640 by 480 for an overlapped window and 0 by 0 for a popup or child.
    // Negative sizes become 0.
    w->cx = width == CW_USEDEFAULT ? (overlapped ? 640 : 0) : std::max(width, 0);
    w->cy = width == CW_USEDEFAULT ? (overlapped ? 480 : 0) : std::max(height, 0);
    // For a child window the menu argument carries its identifier.
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w->instance = instance;
    w->text = WideOrEmpty(windowName);
    w->extra.assign(cls->wndExtra, 0);
    ++cls->windows;
    // The window must be in the table before WM_NCCREATE, because the procedure may already use
    // the handle and CallCurrentProc looks it up.
    Table().byHandle.emplace(hwnd, w);
    // A new child starts at the bottom of its siblings: the first-created child stays on top. A new
    // top-level window starts at the top of its band.
    if (auto p = FindWindowLocked(w->parent)) p->children.push_back(hwnd);
    if (!w->parent) {
      auto& z = Table().zorder;
      z.insert(z.begin() + static_cast<ptrdiff_t>((exStyle & WS_EX_TOPMOST) ? 0 : TopmostEndLocked()), hwnd);
    }
  }
  // The order is that of CREATESTRUCTW, height before width and y before x. The values are the
  // caller's own, so CW_USEDEFAULT reaches the procedure unresolved.
  CREATESTRUCTW cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  if (!CallCurrentProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    // The window never existed for its procedure beyond this point.
    SendInternal(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(UserLock());
    // The procedure may have destroyed the window itself. Undoing the registration a second time
    // would lower the class count twice.
    if (auto w = FindWindowLocked(hwnd)) {
      if (auto p = FindWindowLocked(w->parent)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
      }
      --w->cls->windows;
      RemoveFromZOrderLocked(hwnd);
      Table().byHandle.erase(hwnd);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A result of -1 refuses the window. It has passed WM_NCCREATE by now, so it goes through the
  // normal destruction with its messages.
  if (CallCurrentProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int cx = 0, cy = 0, px = 0, py = 0;
  bool visible = false;
  {
    std::lock_guard lock(UserLock());
    // The geometry and visibility are read again because the WM_CREATE handler may have changed
    // them, or destroyed the window.
    auto w = FindWindowLocked(hwnd);
    if (!w) return nullptr;
    cx = w->cx;
    cy = w->cy;
    px = w->x;
    py = w->y;
    visible = w->style & WS_VISIBLE;
  }
  SendPosChanged(hwnd, px, py, cx, cy, true, true);
  if (visible) {
    SendInternal(hwnd, WM_SHOWWINDOW, TRUE, 0);
    InvalidateShownWindow(hwnd);
    ActivateShownWindow(hwnd);
  }
  // The last messages could have destroyed the window as well, and a dead handle must not be
  // returned.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  std::u16string cls = IS_INTRESOURCE(className) ? std::u16string() : AnsiToWide(className);
  std::u16string name = AnsiToWide(windowName);
  // An atom passes through unchanged. The converted strings are locals here and last until the
  // wide call has returned.
  LPCWSTR clsArg = IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className) : cls.c_str();
  return CreateWindowExW(exStyle, clsArg, windowName ? name.c_str() : nullptr, style, x, y, width, height,
                         parent, menu, instance, param);
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that created a window may destroy it.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A window already being destroyed counts as success, so a WM_DESTROY handler may call this
    // again without starting a second round.
    if (w->state != 0) return TRUE;
    // The owned windows are only collected here; destroying them sends messages and changes the
    // map being walked. Those of other threads are left alone, since this thread may not destroy
    // them.
    for (auto& [h, other] : Table().byHandle) {
      if (other->owner == hwnd && other->state == 0 && other->thread == w->thread) owned.push_back(h);
    }
  }
  // Owned windows go before their owner. One that has meanwhile been destroyed by another's
  // handler just fails the lookup.
  for (HWND o : owned) DestroyWindow(o);
  FocusBeforeDestroy(hwnd);
  DestroyTree(hwnd);
  ForgetDestroyedFocus();
  return TRUE;
}

// Remains true during destruction, until FinishTree has removed the window after WM_NCDESTROY.
BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard lock(UserLock());
  return FindWindowLocked(hwnd) != nullptr;
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Zero would make CreateWindowExW abandon the window.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Beginning and ending a paint without drawing is the Win32 way to validate the window, so
      // that a procedure which ignores WM_PAINT is not asked again and again.
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ERASEBKGND: {
      // Erased with the class brush when there is one; without it the painter is left to erase.
      std::lock_guard lock(UserLock());
      auto w = FindWindowLocked(hwnd);
      return w && w->cls && w->cls->background ? 1 : 0;
    }
    case WM_SETTEXT: {
      std::lock_guard lock(UserLock());
      auto w = FindWindowLocked(hwnd);
      if (!w) return FALSE;
      // A null text empties the title.
      w->text = WideOrEmpty(reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(UserLock());
      auto w = FindWindowLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(UserLock());
      auto w = FindWindowLocked(hwnd);
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      // A size of 0 must be turned away first, or wParam - 1 below would wrap around to a huge
      // count.
      if (!w || !out || wParam == 0) return 0;
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A null procedure gives 0 instead of a crash.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(proc, hwnd, message, wParam, lParam);
}

namespace {
// Reads a window value and, when newValue is given, replaces it. Both happen under one lock, so
// the value returned is exactly the one replaced. A result of 0 can be a valid value or an error.
LONG_PTR AccessLong(HWND hwnd, int index, const LONG_PTR* newValue) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto swap = [&](auto& field) -> LONG_PTR {
    LONG_PTR old = (LONG_PTR)(field);
    if (newValue) field = (std::remove_reference_t<decltype(field)>)(*newValue);
    return old;
  };
  switch (index) {
    case GWLP_WNDPROC: {
      // A null procedure is refused and the current one remains in place.
      if (newValue && !*newValue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      LONG_PTR old = reinterpret_cast<LONG_PTR>(w->proc);
      if (newValue) w->proc = reinterpret_cast<WNDPROC>(*newValue);
      return old;
    }
    case GWLP_USERDATA:
      return swap(w->userData);
    case GWLP_ID:
      return swap(w->id);
    case GWL_STYLE:
      // Styles are 32-bit, and the cast through LONG sign-extends them: WS_POPUP, 0x80000000,
      // comes back negative.
      return static_cast<LONG_PTR>(static_cast<LONG>(swap(w->style)));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(swap(w->exStyle)));
    case GWLP_HINSTANCE: {
      LONG_PTR old = reinterpret_cast<LONG_PTR>(w->instance);
      if (newValue) w->instance = reinterpret_cast<HINSTANCE>(*newValue);
      return old;
    }
    case GWLP_HWNDPARENT: {
      // Reads the parent of a child and the owner of a top-level window; writes set the owner.
      LONG_PTR old = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
      if (newValue && !(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(*newValue);
      return old;
    }
    default: {
      // Other indexes are byte offsets into the extra bytes, and the whole LONG_PTR must fit. With
      // 8-byte values and 16 extra bytes the last valid offset is 8.
      if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      LONG_PTR old;
      // Copied bytewise because the offset need not be aligned for a LONG_PTR.
      std::memcpy(&old, w->extra.data() + index, sizeof old);
      if (newValue) std::memcpy(w->extra.data() + index, newValue, sizeof *newValue);
      return old;
    }
  }
}
}  // namespace

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) { return AccessLong(hwnd, index, nullptr); }
// Style changes are announced to the window before and after, and it may amend the new style.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  if (index != GWL_STYLE && index != GWL_EXSTYLE) return AccessLong(hwnd, index, &value);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  STYLESTRUCT change{static_cast<DWORD>(AccessLong(hwnd, index, nullptr)), static_cast<DWORD>(value)};
  SendInternal(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  // Taken from the structure and not from the argument, which is how a WM_STYLECHANGING handler
  // gets its amendment in.
  LONG_PTR newValue = static_cast<LONG>(change.styleNew);
  LONG_PTR old = AccessLong(hwnd, index, &newValue);
  // The handler may itself have set the style in the meantime, so the old value is refreshed with
  // the one really replaced.
  change.styleOld = static_cast<DWORD>(old);
  SendInternal(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  return old;
}
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) { return AccessLong(hwnd, index, nullptr); }
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  return SetWindowLongPtrW(hwnd, index, value);
}
LONG WINAPI GetWindowLongW(HWND hwnd, int index) {
  // LONG holds 32 bits, so the upper half of a 64-bit value is lost.
  return static_cast<LONG>(AccessLong(hwnd, index, nullptr));
}
LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto w = ValidWindow(hwnd);
  if (!w) return 0;
  // Every window in the table belongs to this process, so its own id is the answer.
  if (processId) *processId = GetCurrentProcessId();
  return w->thread;
}

HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child of HWND_MESSAGE is reported as having no parent. Windows without WS_CHILD give their
  // owner, which may be null.
  if (w->style & WS_CHILD) return w->parent == HWND_MESSAGE ? nullptr : w->parent;
  return w->owner;
}

HWND WINAPI SetParent(HWND child, HWND newParent) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(child);
  auto np = FindWindowLocked(newParent);
  if (!w || (newParent && newParent != HWND_MESSAGE && !np)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Having no parent is reported as the desktop, so that null can mean failure.
  HWND old = w->parent ? w->parent : Table().desktop;
  if (auto p = FindWindowLocked(w->parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), child), p->children.end());
  }
  // Only the link changes; the WS_CHILD and WS_POPUP styles remain for the caller to adjust.
  w->parent = newParent;
  // A moved child goes to the top of its new siblings, unlike a newly created one, which starts at
  // the bottom.
  if (np) np->children.insert(np->children.begin(), child);
  // The z-order lists only windows without a parent. Taking the window out first covers every
  // case, and it returns below the topmost ones when the new parent is null.
  RemoveFromZOrderLocked(child);
  if (!newParent) Table().zorder.insert(Table().zorder.begin() + static_cast<ptrdiff_t>(TopmostEndLocked()), child);
  return old;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent ? w->parent : Table().desktop;
    case GA_ROOT:
    case GA_ROOTOWNER: {
      // Climbs the parents to the root window. GA_ROOTOWNER then goes on along the owners from
      // that root.
      auto cur = w;
      while (auto p = FindWindowLocked(cur->parent)) cur = p;
      if (flags == GA_ROOTOWNER) {
        while (auto o = FindWindowLocked(cur->owner)) cur = o;
      }
      return cur->handle;
    }
    default:
      return nullptr;
  }
}

HWND WINAPI GetWindow(HWND hwnd, UINT command) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (command == GW_OWNER) return w->owner;
  auto p = FindWindowLocked(w->parent);
  if (!p && w->parent) return nullptr;  // message-only
  // The list of top-level windows is built only when it is needed, as it has to leave out the
  // windows being destroyed.
  const std::vector<HWND> tops = p ? std::vector<HWND>() : TopLevelWindowsLocked();
  auto& s = p ? p->children : tops;
  if (s.empty()) return nullptr;
  // A window that is itself being destroyed is not among the top-level ones; it then has no next
  // or previous window.
  auto it = std::find(s.begin(), s.end(), hwnd);
  switch (command) {
    case GW_HWNDFIRST:
      return s.front();
    case GW_HWNDLAST:
      return s.back();
    case GW_HWNDNEXT:
      return (it == s.end() || it + 1 == s.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == s.begin() || it == s.end()) ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  // Finds a parent at any depth, but stops at the first window without WS_CHILD, so ownership does
  // not count. A window is not its own child.
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = FindWindowLocked(w->parent);
  }
  return FALSE;
}

HWND WINAPI GetDesktopWindow(void) {
  std::lock_guard lock(UserLock());
  return Table().desktop;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(UserLock());
    std::vector<HWND> stack;
    // Pushed in reverse so that the top child is popped first. Each window comes before its own
    // children: with A holding A1, and B after A, the order is A, A1, B.
    if (auto p = FindWindowLocked(parent)) stack.assign(p->children.rbegin(), p->children.rend());
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      all.push_back(h);
      if (auto c = FindWindowLocked(h)) stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
  }
  for (HWND h : all) {
    // The callback runs without the lock on a list made beforehand, so it may destroy windows, and
    // those are then passed over.
    if (IsWindow(h) && !proc(h, lParam)) break;
  }
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  bool wasVisible = false, visible = false;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = w->style & WS_VISIBLE;
    // Every command other than SW_HIDE shows the window, the minimizing ones included.
    visible = command != SW_HIDE;
    if (visible) {
      w->style |= WS_VISIBLE;
    } else {
      w->style &= ~WS_VISIBLE;
    }
  }
  // Messages go out only on a real change; repeating a command is silent.
  if (wasVisible != visible) {
    SendInternal(hwnd, WM_SHOWWINDOW, visible, 0);
    if (visible) {
      InvalidateShownWindow(hwnd);
    } else {
      ForgetHiddenUpdate(hwnd);
    }
  }
  // Showing activates unless the command says not to; a window already shown stays as it is.
  const bool activating = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
                          command != SW_MINIMIZE;
  if (visible && !wasVisible && activating) ActivateShownWindow(hwnd);
  return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  // A hidden ancestor hides its children. The walk ends at the first window that is not a child; a
  // child whose chain runs out before that, as under HWND_MESSAGE, is not visible.
  for (; w; w = FindWindowLocked(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
  }
  return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = false;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    wasDisabled = w->style & WS_DISABLED;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  // The two are equal exactly when the state changes: disabled and now enabled, or enabled and now
  // disabled. The return value is the former disabled state, not success.
  if (wasDisabled == static_cast<bool>(enable)) SendInternal(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, show = false, hide = false;
  int nx, ny, ncx, ncy;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
      // Compared before the fields are overwritten, as the messages below depend on whether
      // anything really changed.
      moved = w->x != x || w->y != y;
      w->x = x;
      w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      sized = w->cx != cx || w->cy != cy;
      w->cx = cx;
      w->cy = cy;
    }
    if (!(flags & SWP_NOZORDER)) {
      // The front of the list is the top. The window is taken out first, so naming itself as
      // insertAfter finds nothing and puts it on top, as does HWND_TOP or a window that is not a
      // sibling.
      if (auto p = FindWindowLocked(w->parent)) {
        auto& s = p->children;
        s.erase(std::remove(s.begin(), s.end(), hwnd), s.end());
        if (insertAfter == HWND_BOTTOM) {
          s.push_back(hwnd);
        } else if (auto it = std::find(s.begin(), s.end(), insertAfter); it != s.end()) {
          s.insert(it + 1, hwnd);
        } else {
          s.insert(s.begin(), hwnd);
        }
      }
      if (!w->parent) PlaceInZOrderLocked(hwnd, insertAfter);
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      show = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      hide = true;
    }
    // Copied under the lock so that the messages describe this change even if another thread moves
    // the window meanwhile.
    nx = w->x;
    ny = w->y;
    ncx = w->cx;
    ncy = w->cy;
  }
  // A change of z-order or visibility alone does not send this message.
  if (moved || sized) {
    WINDOWPOS pos{hwnd, insertAfter, nx, ny, ncx, ncy, flags};
    SendInternal(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  // Sent from here and not by DefWindowProcW, so a procedure that handles WM_WINDOWPOSCHANGED
  // itself still gets WM_SIZE and WM_MOVE.
  SendPosChanged(hwnd, nx, ny, ncx, ncy, moved, sized);
  if (show || hide) SendInternal(hwnd, WM_SHOWWINDOW, show, 0);
  if (show) InvalidateShownWindow(hwnd);
  if (hide) ForgetHiddenUpdate(hwnd);
  return TRUE;
}

// The repaint argument is ignored, and the null insertAfter has no effect because of SWP_NOZORDER.
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int ox, oy;
  // Starts from the parent, as the window's own offset is added below. A child at (10, 20), 30
  // wide and 40 high, in a parent at (100, 50) gives 110, 70, 140, 110.
  ScreenOriginLocked(w->parent, ox, oy);
  *rect = RECT{ox + w->x, oy + w->y, ox + w->x + w->cx, oy + w->y + w->cy};
  return TRUE;
}

// Windows here have no non-client area: the client area is the whole window.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->cx, w->cy};
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With no frame or caption to add, the window rectangle equals the client rectangle and is left
  // as it is.
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  std::lock_guard lock(UserLock());
  if (!FindWindowLocked(hwnd) || !point) return FALSE;
  int ox, oy;
  // The origin includes the window's own position, since its client area starts at its top left
  // corner.
  ScreenOriginLocked(hwnd, ox, oy);
  point->x += ox;
  point->y += oy;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  std::lock_guard lock(UserLock());
  if (!FindWindowLocked(hwnd) || !point) return FALSE;
  int ox, oy;
  ScreenOriginLocked(hwnd, ox, oy);
  point->x -= ox;
  point->y -= oy;
  return TRUE;
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  std::lock_guard lock(UserLock());
  auto p = FindWindowLocked(parent);
  if (!p) return nullptr;
  // The point is relative to the parent's client area. Outside it the answer is null, while inside
  // it with no matching child the answer is the parent itself.
  if (point.x < 0 || point.y < 0 || point.x >= p->cx || point.y >= p->cy) return nullptr;
  // Children are stored top first, so the first hit is the one on top. Only direct children are
  // looked at.
  for (HWND h : p->children) {
    auto c = FindWindowLocked(h);
    if (!c) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    // The right and bottom edges are excluded: a child at x 5 with width 10 covers 5 to 14.
    if (point.x >= c->x && point.y >= c->y && point.x < c->x + c->cx && point.y < c->y + c->cy) return h;
  }
  return parent;
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes through the window procedure, so a window may handle its text itself; DefWindowProcW
  // stores it.
  return static_cast<BOOL>(SendInternal(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  // Leaves a terminated string even when the window is gone or its procedure writes nothing.
  text[0] = 0;
  return static_cast<int>(SendInternal(hwnd, WM_GETTEXT, maxCount, reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  return static_cast<int>(SendInternal(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Setting is the one property operation that registers the name. An atom of 0 is refused, which
  // is why lookups may use 0 for an unknown name. An existing value is replaced.
  ATOM atom = PropAtomLocked(name, true);
  if (!atom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->props[atom] = data;
  return TRUE;
}

HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(PropAtomLocked(name, false));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name) {
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(PropAtomLocked(name, false));
  if (it == w->props.end()) return nullptr;
  // The data is only handed back; releasing what it refers to is up to the caller.
  HANDLE data = it->second;
  w->props.erase(it);
  return data;
}

namespace {
// Lets the ANSI property functions share the wide ones. The converted name lives only until f
// returns, so f must not keep the pointer.
template <typename F>
auto WithWideName(LPCSTR name, F f) {
  if (IS_INTRESOURCE(name)) return f(reinterpret_cast<LPCWSTR>(name));
  std::u16string wide = AnsiToWide(name);
  return f(wide.c_str());
}
}  // namespace

BOOL WINAPI SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
  return WithWideName(name, [&](LPCWSTR n) { return SetPropW(hwnd, n, data); });
}
HANDLE WINAPI GetPropA(HWND hwnd, LPCSTR name) {
  return WithWideName(name, [&](LPCWSTR n) { return GetPropW(hwnd, n); });
}
HANDLE WINAPI RemovePropA(HWND hwnd, LPCSTR name) {
  return WithWideName(name, [&](LPCWSTR n) { return RemovePropW(hwnd, n); });
}

// Each window has one device context handle, kept for the window's life.
HDC WINAPI GetDC(HWND hwnd) {
  if (!hwnd) return ScreenDc();
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Made on first request from the window handle counter. byDc gets the reverse entry, which
  // WindowFromDC needs and FinishTree removes.
  if (!w->dc) {
    w->dc = reinterpret_cast<HDC>(NewHandleLocked());
    Table().byDc.emplace(w->dc, hwnd);
  }
  return w->dc;
}

// Releases nothing; it only confirms that the DC belongs to the window, so calls need not be
// balanced with GetDC.
int WINAPI ReleaseDC(HWND hwnd, HDC dc) {
  if (!hwnd) return dc == ScreenDc() ? 1 : 0;
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  return w && w->dc == dc ? 1 : 0;
}

// Finds the DCs that GetDC has made, and returns null once their window is destroyed.
HWND WINAPI WindowFromDC(HDC dc) {
  std::lock_guard lock(UserLock());
  auto& t = Table();
  auto it = t.byDc.find(dc);
  return it == t.byDc.end() ? nullptr : it->second;
}
