// Lazily bound system functions, the system library records and the small Windows utilities.
#include "norvik/system_interfaces.h"

#include <climits>
#include <mutex>

#include "norvik/spin_lock.h"

namespace norvik {
namespace {

// Each library is loaded from the system folder on the first call that needs it.
#define NORVIK_SYSTEM_LIBRARY(Name, file) \
  SystemLibrary& Name() {                 \
    static SystemLibrary library(file);   \
    return library;                       \
  }
// Binds Windows functions at run time and adds small helpers for windows, text and thread names. A
// call to a Dynamic or Has function goes through Resolve, which on the first use of a group looks
// up that group's names with Find; Find asks a SystemLibrary for its handle, and this loads the
// DLL on first need. A DLL or export that isn't there leaves a null pointer, which makes the
// forwarder return its fallback and the Has function report false. ScopedDllDirectory uses the
// same lookup with a once-flag of its own. Library loading and window creation both run inside an
// ActivationScope.
NORVIK_SYSTEM_LIBRARY(User32, u"User32.dll")
NORVIK_SYSTEM_LIBRARY(Shcore, u"shcore.dll")
NORVIK_SYSTEM_LIBRARY(D2d1, u"d2d1.dll")
NORVIK_SYSTEM_LIBRARY(D3d11, u"d3d11.dll")
NORVIK_SYSTEM_LIBRARY(D3d12, u"d3d12.dll")
NORVIK_SYSTEM_LIBRARY(Dcomp, u"dcomp.dll")
NORVIK_SYSTEM_LIBRARY(Dwrite, u"dwrite.dll")
NORVIK_SYSTEM_LIBRARY(Kernel32, u"Kernel32.dll")
#undef NORVIK_SYSTEM_LIBRARY

FARPROC Find(SystemLibrary& library, const char* name) {
  // A library that failed to load counts the same as a missing export, so callers have one null to
  // test.
  HMODULE module = library.GetHandle();
  return module ? GetProcAddress(module, name) : nullptr;
}

// F must match the export's real signature and calling convention, as nothing checks it. The step
// through void (*)() is the usual way to keep compilers from warning about a cast between unlike
// function types.
template <typename F>
F As(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// Every function pointer, and one once-flag per group: a group is resolved on the first call to any of
// its functions. Several threads may make that call; call_once lets them all see the finished pointers.
enum class Group { Pointer, Dpi, Graphics, LegacyDpi, LegacyTouch, kCount };

struct DynamicFunctions {
  // kCount comes last in Group, so a group added before it gets its own flag.
  std::once_flag once[static_cast<int>(Group::kCount)];
#define NORVIK_FIELD(group, library, result, name, params, args, fallback, has) \
  result(WINAPI* name) params = nullptr;
  // Expands the function list into one pointer per entry, null until its group is resolved. The
  // same list drives the lookups and the forwarders below, so an entry added there appears in all
  // three.
  NORVIK_DYNAMIC_FUNCTIONS(NORVIK_FIELD)
#undef NORVIK_FIELD
};

// The lookups for a group run once per process: a name not found then stays null, and later calls
// don't try again.
DynamicFunctions& Resolve(Group group) {
  static DynamicFunctions f;
  std::call_once(f.once[static_cast<int>(group)], [group] {
#define NORVIK_RESOLVE(member, library, result, name, params, args, fallback, has) \
  if (group == Group::member) f.name = As<decltype(f.name)>(Find(library(), #name));
    // The expansion covers the whole list, but the test on group skips other groups' entries, so
    // their libraries aren't loaded by this call.
    NORVIK_DYNAMIC_FUNCTIONS(NORVIK_RESOLVE)
#undef NORVIK_RESOLVE
  });
  return f;
}

// The plug-in module's activation context (none here, but entered as on Windows).
HANDLE ModuleActivationContext() { return nullptr; }

// Enters the module's activation context for a scope. Contexts form a stack per thread, so a scope
// must end on the thread that began it and in reverse order of nesting; a local variable ensures
// both.
class ActivationScope {
 public:
  ActivationScope() : active_(ActivateActCtx(ModuleActivationContext(), &cookie_) != FALSE) {}
  ~ActivationScope() {
    if (active_) {
      // Deactivation may change the last error. Restoring it lets the caller still read the error
      // of the load or window creation made inside the scope.
      DWORD error = GetLastError();
      DeactivateActCtx(0, cookie_);
      SetLastError(error);
    }
  }
  bool active() const { return active_; }

 private:
  // Must stay declared before active_: members are initialised in this order, and the call that
  // sets active_ writes the cookie. The other way round, the 0 would overwrite it.
  ULONG_PTR cookie_ = 0;
  bool active_;
};

}  // namespace

// The list supplies params and args with their parentheses, so "f.name args" is a complete call.
// The cast gives both branches the result type and also works for void.
#define NORVIK_DEFINE_FORWARDER(group, library, result, name, params, args, fallback, has) \
  result Dynamic##name params {                                                            \
    auto& f = Resolve(Group::group);                                                       \
    return f.name ? f.name args : static_cast<result>(fallback);                           \
  }
NORVIK_DYNAMIC_FUNCTIONS(NORVIK_DEFINE_FORWARDER)
#undef NORVIK_DEFINE_FORWARDER

#define NORVIK_DEFINE_HAS(group, name) \
  bool Has##name() { return Resolve(Group::group).name != nullptr; }
NORVIK_DEFINE_HAS(Graphics, D3D11CreateDevice)
NORVIK_DEFINE_HAS(Graphics, D3D12CreateDevice)
NORVIK_DEFINE_HAS(Graphics, D3D11On12CreateDevice)
NORVIK_DEFINE_HAS(Graphics, DCompositionCreateDevice)
NORVIK_DEFINE_HAS(Dpi, LogicalToPhysicalPointForPerMonitorDPI)
NORVIK_DEFINE_HAS(Dpi, PhysicalToLogicalPointForPerMonitorDPI)
NORVIK_DEFINE_HAS(Dpi, SetProcessDpiAwareness)
NORVIK_DEFINE_HAS(Dpi, GetProcessDpiAwareness)
NORVIK_DEFINE_HAS(Dpi, GetDpiForMonitor)
NORVIK_DEFINE_HAS(Pointer, GetPointerDevices)
NORVIK_DEFINE_HAS(Pointer, GetPointerDevice)
NORVIK_DEFINE_HAS(Pointer, GetPointerDeviceProperties)
NORVIK_DEFINE_HAS(Pointer, RegisterPointerDeviceNotifications)
NORVIK_DEFINE_HAS(Pointer, GetPointerDeviceRects)
NORVIK_DEFINE_HAS(Pointer, GetPointerDeviceCursors)
NORVIK_DEFINE_HAS(Dpi, D2D1CreateFactory)
NORVIK_DEFINE_HAS(Dpi, DWriteCreateFactory)
#undef NORVIK_DEFINE_HAS

SystemLibrary::~SystemLibrary() {
  // Frees a handle this object loaded; states 0 and 2 hold none.
  if (state_ == 1 && handle_) FreeLibrary(handle_);
}

// state_ is 0 before the first try, 1 when loaded and 2 after a failure. State 2 is kept, so a
// missing library costs one load attempt, not one per call.
HMODULE SystemLibrary::GetHandle() {
  AddressSpinLockGuard guard(this);
  if (state_ == 0) {
    handle_ = LoadSystemLibrary(fileName_.c_str());
    state_ = handle_ ? 1 : 2;
  }
  return handle_;
}

HMODULE LoadSystemLibrary(const char16_t* fileName) {
  std::u16string directory(100, u'\0');
  UINT n = GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
  // On success the return value is the length without the NUL; when the buffer is too small it is
  // the size needed, NUL included. So 19 means the path fitted, while 120 leads to a second call
  // with 120 units, which then returns 119.
  if (n >= directory.size()) {
    directory.assign(n, u'\0');
    n = GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
    if (n >= directory.size()) n = 0;
  }
  // Cuts the unused NULs off; otherwise the file name would be appended behind them and
  // LoadLibraryW would stop at the first.
  directory.resize(n);
  std::u16string path = directory + u"\\" + fileName;
  ActivationScope scope;
  if (!scope.active()) return nullptr;
  return LoadLibraryW(path.c_str());
}

// VerifyVersionInfoW compares the major version first and goes on to the minor version and service
// pack only on a tie, so a request for 6.1 with service pack 1 holds on 10.0 with none. For a
// process whose manifest doesn't declare support for Windows 8.1 or later, requests for those
// versions fail even there.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = servicePackMajor;
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

namespace {
struct DllDirectoryFunctions {
  std::once_flag once;
  DLL_DIRECTORY_COOKIE(WINAPI* add)(PCWSTR) = nullptr;
  BOOL(WINAPI* remove)(DLL_DIRECTORY_COOKIE) = nullptr;
};
DllDirectoryFunctions& DllDirectories() {
  static DllDirectoryFunctions f;
  std::call_once(f.once, [] {
    f.add = As<decltype(f.add)>(Find(Kernel32(), "AddDllDirectory"));
    f.remove = As<decltype(f.remove)>(Find(Kernel32(), "RemoveDllDirectory"));
  });
  return f;
}
}  // namespace

ScopedDllDirectory::ScopedDllDirectory(const WCHAR* directory) {
  auto& f = DllDirectories();
  // Both functions are needed: a directory added without the means to remove it would outlast the
  // scope.
  if (f.add && f.remove && directory) cookie_ = f.add(directory);
}

ScopedDllDirectory::~ScopedDllDirectory() {
  // A cookie was obtained only if remove was found as well, so the pointer needs no second check.
  if (cookie_) DllDirectories().remove(cookie_);
}

HWND CreateWindowInActivationContext(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                     int y, int width, int height, HWND parent, HMENU menu,
                                     HINSTANCE instance, LPVOID param) {
  // Covers the whole creation, including the messages the window procedure receives before
  // CreateWindowExW returns.
  ActivationScope scope;
  if (!scope.active()) return nullptr;
  return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                         param);
}

std::string GetWindowClassName(HWND hwnd) {
  if (!hwnd) return "";
  // Window class names have at most 256 characters; the last place is for the NUL.
  char name[257];
  int n = GetClassNameA(hwnd, name, 257);
  return n > 0 ? std::string(name, n) : std::string();
}

void ChangeWindowStyle(HWND hwnd, DWORD add, DWORD remove) {
  DWORD old = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  // remove is applied last and wins over add: from 0, adding 3 and removing 1 gives 2. An
  // unchanged style isn't written, which spares the window the style-change messages.
  DWORD style = (old | add) & ~remove;
  if (style != old) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG>(style));
}

DWORD ChangeWindowExStyle(HWND hwnd, DWORD add, DWORD remove) {
  DWORD old = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  DWORD style = (old | add) & ~remove;
  // SetWindowLongPtrW returns the previous value, so both paths give the style from before the
  // call; a failed write gives 0.
  if (style != old) return static_cast<DWORD>(SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG>(style)));
  return old;
}

// ChildWindowFromPointEx looks at immediate children only, so the search goes down one level at a
// time. It ends when a window returns itself, having no child at the point, or when the result is
// null, which is then returned.
HWND DeepestChildWindowFromPoint(HWND hwnd, POINT screenPoint, UINT flags) {
  HWND current = hwnd;
  POINT p = screenPoint;
  ScreenToClient(current, &p);
  HWND found = ChildWindowFromPointEx(current, p, flags);
  while (found && found != current) {
    current = found;
    // ScreenToClient overwrites the point, so each level starts again from the screen position.
    p = screenPoint;
    ScreenToClient(current, &p);
    found = ChildWindowFromPointEx(current, p, flags);
  }
  return found;
}

// Converts exactly the given units, embedded NULs included, and adds no terminator. The system
// call takes an int length, so longer input gives an empty string, as does a failed conversion.
std::string WideToUtf8(const WCHAR* text, size_t units) {
  if (!text || units == 0 || units > INT_MAX) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), out.data(), n, nullptr, nullptr);
  return out;
}

std::string WideToUtf8(const std::u16string& text) { return WideToUtf8(text.data(), text.size()); }

// Follows the same rules in the other direction: first a sizing call, then a fill of exactly n
// units.
std::u16string Utf8ToWide(const char* text, size_t bytes) {
  if (!text || bytes == 0 || bytes > INT_MAX) return u"";
  int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes), nullptr, 0);
  if (n <= 0) return u"";
  std::u16string out(n, u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes), out.data(), n);
  return out;
}

std::u16string Utf8ToWideString(const std::string& text) { return Utf8ToWide(text.data(), text.size()); }

void SetThreadName(DWORD threadId, const char* name) {
  if (!name) return;
  // Names the calling thread alone, given as -1 or by its own id; another thread's id is ignored.
  if (threadId != static_cast<DWORD>(-1) && threadId != GetCurrentThreadId()) return;
  std::u16string wide = Utf8ToWide(name, std::char_traits<char>::length(name));
  SetThreadDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace norvik
