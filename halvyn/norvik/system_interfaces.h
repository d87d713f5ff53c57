// Operating-system functions bound by name on first use (never imported), so the library loads where
// they are missing: each forwarder returns E_NOTIMPL or 0 when its function or library is absent.
// Also the library's small Windows utilities.
#pragma once

#include <windows.h>

#include <string>

// COM interfaces that only pass through the graphics forwarders.
struct IUnknown;
// Incomplete types are enough here, since the forwarders take only pointers to them, and including
// this header does not draw in the Direct3D or DXGI ones. Code that calls methods on a device has
// to include those itself.
struct IDXGIAdapter;
struct IDXGIDevice;
struct ID3D11Device;
struct ID3D11DeviceContext;

namespace norvik {

// X(group, library, result, name, parameters, arguments, fallback, has-test)
#define NORVIK_DYNAMIC_FUNCTIONS(X)                                                                          \
  X(Pointer, User32, BOOL, InitializeTouchInjection, (UINT32 maxCount, DWORD mode), (maxCount, mode), FALSE, 0) \
  X(Pointer, User32, BOOL, InjectTouchInput, (UINT32 count, const POINTER_TOUCH_INFO* contacts), (count, contacts), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerType, (UINT32 pointerId, POINTER_INPUT_TYPE* type), (pointerId, type), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerCursorId, (UINT32 pointerId, UINT32* cursorId), (pointerId, cursorId), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerInfo, (UINT32 pointerId, POINTER_INFO* info), (pointerId, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerInfoHistory, (UINT32 pointerId, UINT32* entries, POINTER_INFO* info), (pointerId, entries, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFrameInfo, (UINT32 pointerId, UINT32* count, POINTER_INFO* info), (pointerId, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFrameInfoHistory, (UINT32 pointerId, UINT32* entries, UINT32* count, POINTER_INFO* info), (pointerId, entries, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerTouchInfo, (UINT32 pointerId, POINTER_TOUCH_INFO* info), (pointerId, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerTouchInfoHistory, (UINT32 pointerId, UINT32* entries, POINTER_TOUCH_INFO* info), (pointerId, entries, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFrameTouchInfo, (UINT32 pointerId, UINT32* count, POINTER_TOUCH_INFO* info), (pointerId, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFrameTouchInfoHistory, (UINT32 pointerId, UINT32* entries, UINT32* count, POINTER_TOUCH_INFO* info), (pointerId, entries, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerPenInfo, (UINT32 pointerId, POINTER_PEN_INFO* info), (pointerId, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerPenInfoHistory, (UINT32 pointerId, UINT32* entries, POINTER_PEN_INFO* info), (pointerId, entries, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFramePenInfo, (UINT32 pointerId, UINT32* count, POINTER_PEN_INFO* info), (pointerId, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerFramePenInfoHistory, (UINT32 pointerId, UINT32* entries, UINT32* count, POINTER_PEN_INFO* info), (pointerId, entries, count, info), FALSE, 0) \
  X(Pointer, User32, BOOL, SkipPointerFrameMessages, (UINT32 pointerId), (pointerId), FALSE, 0) \
  X(Pointer, User32, BOOL, RegisterPointerInputTarget, (HWND hwnd, POINTER_INPUT_TYPE type), (hwnd, type), FALSE, 0) \
  X(Pointer, User32, BOOL, UnregisterPointerInputTarget, (HWND hwnd, POINTER_INPUT_TYPE type), (hwnd, type), FALSE, 0) \
  X(Pointer, User32, BOOL, EnableMouseInPointer, (BOOL enable), (enable), FALSE, 0) \
  X(Pointer, User32, BOOL, IsMouseInPointerEnabled, (), (), FALSE, 0) \
  X(Pointer, User32, BOOL, RegisterTouchHitTestingWindow, (HWND hwnd, ULONG value), (hwnd, value), FALSE, 0) \
  X(Pointer, User32, BOOL, EvaluateProximityToRect, (const RECT* box, const TOUCH_HIT_TESTING_INPUT* input, TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval), (box, input, eval), FALSE, 0) \
  X(Pointer, User32, BOOL, EvaluateProximityToPolygon, (UINT32 vertices, const POINT* polygon, const TOUCH_HIT_TESTING_INPUT* input, TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval), (vertices, polygon, input, eval), FALSE, 0) \
  X(Pointer, User32, LRESULT, PackTouchHitTestingProximityEvaluation, (const TOUCH_HIT_TESTING_INPUT* input, const TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval), (input, eval), 0, 0) \
  X(Pointer, User32, BOOL, GetWindowFeedbackSetting, (HWND hwnd, FEEDBACK_TYPE feedback, DWORD flags, UINT32* size, void* config), (hwnd, feedback, flags, size, config), FALSE, 0) \
  X(Pointer, User32, BOOL, SetWindowFeedbackSetting, (HWND hwnd, FEEDBACK_TYPE feedback, DWORD flags, UINT32 size, const void* config), (hwnd, feedback, flags, size, config), FALSE, 0) \
  X(Pointer, User32, BOOL, GetPointerDevices, (UINT32* count, POINTER_DEVICE_INFO* devices), (count, devices), FALSE, 1) \
  X(Pointer, User32, BOOL, GetPointerDevice, (HANDLE device, POINTER_DEVICE_INFO* info), (device, info), FALSE, 1) \
  X(Pointer, User32, BOOL, GetPointerDeviceProperties, (HANDLE device, UINT32* count, POINTER_DEVICE_PROPERTY* properties), (device, count, properties), FALSE, 1) \
  X(Pointer, User32, BOOL, RegisterPointerDeviceNotifications, (HWND window, BOOL notifyRange), (window, notifyRange), FALSE, 1) \
  X(Pointer, User32, BOOL, GetPointerDeviceRects, (HANDLE device, RECT* deviceRect, RECT* displayRect), (device, deviceRect, displayRect), FALSE, 1) \
  X(Pointer, User32, BOOL, GetPointerDeviceCursors, (HANDLE device, UINT32* count, POINTER_DEVICE_CURSOR_INFO* cursors), (device, count, cursors), FALSE, 1) \
  X(Pointer, User32, BOOL, GetRawPointerDeviceData, (UINT32 pointerId, UINT32 history, UINT32 count, POINTER_DEVICE_PROPERTY* properties, LONG* values), (pointerId, history, count, properties, values), FALSE, 0) \
  X(Pointer, User32, BOOL, GetCurrentInputMessageSource, (INPUT_MESSAGE_SOURCE* source), (source), FALSE, 0) \
  X(Dpi, Shcore, HRESULT, SetProcessDpiAwareness, (PROCESS_DPI_AWARENESS value), (value), E_NOTIMPL, 1) \
  X(Dpi, Shcore, HRESULT, GetProcessDpiAwareness, (HANDLE process, PROCESS_DPI_AWARENESS* value), (process, value), E_NOTIMPL, 1) \
  X(Dpi, Shcore, HRESULT, GetDpiForMonitor, (HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY), (monitor, type, dpiX, dpiY), E_NOTIMPL, 1) \
  X(Dpi, User32, BOOL, LogicalToPhysicalPointForPerMonitorDPI, (HWND hwnd, LPPOINT point), (hwnd, point), FALSE, 1) \
  X(Dpi, User32, BOOL, PhysicalToLogicalPointForPerMonitorDPI, (HWND hwnd, LPPOINT point), (hwnd, point), FALSE, 1) \
  X(Dpi, D2d1, HRESULT, D2D1CreateFactory, (int factoryType, REFIID riid, const void* options, void** factory), (factoryType, riid, options, factory), E_NOTIMPL, 1) \
  X(Dpi, Dwrite, HRESULT, DWriteCreateFactory, (int factoryType, REFIID iid, IUnknown** factory), (factoryType, iid, factory), E_NOTIMPL, 1) \
  X(Graphics, D3d11, HRESULT, D3D11CreateDevice, (IDXGIAdapter* adapter, int driverType, HMODULE software, UINT flags, const int* featureLevels, UINT levels, UINT sdkVersion, ID3D11Device** device, int* featureLevel, ID3D11DeviceContext** context), (adapter, driverType, software, flags, featureLevels, levels, sdkVersion, device, featureLevel, context), E_NOTIMPL, 1) \
  X(Graphics, D3d11, HRESULT, D3D11On12CreateDevice, (IUnknown* device, UINT flags, const int* featureLevels, UINT levels, IUnknown* const* queues, UINT queueCount, UINT nodeMask, ID3D11Device** device11, ID3D11DeviceContext** context, int* chosenLevel), (device, flags, featureLevels, levels, queues, queueCount, nodeMask, device11, context, chosenLevel), E_NOTIMPL, 1) \
  X(Graphics, D3d12, HRESULT, D3D12CreateDevice, (IUnknown* adapter, int minimumLevel, REFIID riid, void** device), (adapter, minimumLevel, riid, device), E_NOTIMPL, 1) \
  X(Graphics, Dcomp, HRESULT, DCompositionCreateDevice, (IDXGIDevice* dxgiDevice, REFIID iid, void** device), (dxgiDevice, iid, device), E_NOTIMPL, 1) \
  X(LegacyDpi, User32, BOOL, IsProcessDPIAware, (), (), FALSE, 0) \
  X(LegacyDpi, User32, BOOL, SetProcessDPIAware, (), (), FALSE, 0) \
  X(LegacyTouch, User32, BOOL, GetTouchInputInfo, (HTOUCHINPUT input, UINT count, PTOUCHINPUT inputs, int size), (input, count, inputs, size), FALSE, 0) \
  X(LegacyTouch, User32, BOOL, CloseTouchInputHandle, (HTOUCHINPUT input), (input), FALSE, 0) \
  X(LegacyTouch, User32, BOOL, RegisterTouchWindow, (HWND hwnd, ULONG flags), (hwnd, flags), FALSE, 0) \
  X(LegacyTouch, User32, BOOL, UnregisterTouchWindow, (HWND hwnd), (hwnd), FALSE, 0) \
  X(LegacyTouch, User32, BOOL, IsTouchWindow, (HWND hwnd, PULONG flags), (hwnd, flags), FALSE, 0)

// Makes one prototype from each table row by pasting Dynamic onto the name; group, library, args,
// fallback and has go unused in this expansion. The row for GetPointerInfo becomes BOOL
// DynamicGetPointerInfo(UINT32 pointerId, POINTER_INFO* info). Parameters and arguments stand in
// parentheses in the table because the preprocessor would otherwise split them at their commas, so
// a function without parameters still needs () in both columns.
#define NORVIK_DECLARE_FORWARDER(group, library, result, name, params, args, fallback, has) \
  result Dynamic##name params;
// Direct3D, Direct2D and DirectWrite enumerations are passed as int and the Direct2D options as
// const void*, which keeps those headers out, so callers cast at the call. The fallback follows
// the result type: HRESULT rows give E_NOTIMPL, BOOL rows FALSE. FALSE may therefore mean that the
// function is absent, that the system call failed, or simply "no", as with
// DynamicIsProcessDPIAware.
NORVIK_DYNAMIC_FUNCTIONS(NORVIK_DECLARE_FORWARDER)
#undef NORVIK_DECLARE_FORWARDER

// Availability tests: resolve the function's group and answer whether it was found.
bool HasD3D11CreateDevice();
// One test is declared for each table row whose last column is 1. The list is written by hand, not
// expanded from the table, so changing that column or adding such a row calls for a matching edit
// here. A true answer says that the export was found, not that a call will succeed:
// HasD3D12CreateDevice can be true on a machine where no adapter supports the requested level.
bool HasD3D12CreateDevice();
bool HasD3D11On12CreateDevice();
bool HasDCompositionCreateDevice();
bool HasLogicalToPhysicalPointForPerMonitorDPI();
bool HasPhysicalToLogicalPointForPerMonitorDPI();
bool HasSetProcessDpiAwareness();
bool HasGetProcessDpiAwareness();
bool HasGetDpiForMonitor();
bool HasGetPointerDevices();
bool HasGetPointerDevice();
bool HasGetPointerDeviceProperties();
bool HasRegisterPointerDeviceNotifications();
bool HasGetPointerDeviceRects();
bool HasGetPointerDeviceCursors();
// The Direct2D and DirectWrite factories belong to the Dpi group in the table, so asking for
// either one also resolves the process and monitor DPI functions.
bool HasD2D1CreateFactory();
bool HasDWriteCreateFactory();

// A system library loaded from the system directory on first use and freed at process exit.
class SystemLibrary {
 public:
  // Only copies the name; nothing is loaded until GetHandle is called, so an object can exist for
  // a library the system lacks. The name must not be null, since it initialises a std::u16string.
  explicit SystemLibrary(const char16_t* fileName) : fileName_(fileName) {}
  ~SystemLibrary();
  // The object owns one load of the library; a copy would hold the same handle and free it a
  // second time.
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  // Null when it failed; a failed library is never tried again.
  HMODULE GetHandle();

 private:
  std::u16string fileName_;
  // Kept apart from handle_ because a null handle alone could not tell a library not yet tried
  // from one that failed, and the failure has to be remembered for the no-retry rule. A library
  // that becomes loadable later in the process is therefore still reported as missing.
  int state_ = 0;  // 0 not tried, 1 loaded, 2 failed
  HMODULE handle_ = nullptr;
};

// Loads "<system directory>\<file name>" inside the plug-in's activation context.
HMODULE LoadSystemLibrary(const char16_t* fileName);

// Windows version at least major.minor with at least the service pack.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor, WORD servicePackMajor);

// Pairs CoInitializeEx with CoUninitialize over a scope. COM initialisation belongs to the calling
// thread, so create and destroy the object on one thread, and let it outlive the COM pointers used
// under it: locals are destroyed in reverse order, so declare it before them.
class ScopedCoInitialize {
 public:
  explicit ScopedCoInitialize(DWORD flags) : result_(CoInitializeEx(nullptr, flags)) {}
  ~ScopedCoInitialize() {
    // S_FALSE, returned when the thread was already initialised in the same mode, is a success
    // code and still has to be balanced. A failed call such as RPC_E_CHANGED_MODE added no
    // reference, and uninitialising then would take away one that belongs to other code.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }
  // A copy would run CoUninitialize a second time for one CoInitializeEx.
  ScopedCoInitialize(const ScopedCoInitialize&) = delete;
  ScopedCoInitialize& operator=(const ScopedCoInitialize&) = delete;

 private:
  HRESULT result_;
};

// Adds a DLL search directory for its lifetime where the system supports it.
class ScopedDllDirectory {
 public:
  // The class offers no way to ask whether the directory was added, so code that loads a library
  // under it must check the load itself.
  explicit ScopedDllDirectory(const WCHAR* directory);
  ~ScopedDllDirectory();
  ScopedDllDirectory(const ScopedDllDirectory&) = delete;
  ScopedDllDirectory& operator=(const ScopedDllDirectory&) = delete;

 private:
  // Identifies the added directory to RemoveDllDirectory, which takes the cookie and not the path.
  // Null while nothing has been added.
  DLL_DIRECTORY_COOKIE cookie_ = nullptr;
};

// CreateWindowExW inside the plug-in module's activation context; null when it cannot be entered.
HWND CreateWindowInActivationContext(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                     LPVOID param);

std::string GetWindowClassName(HWND hwnd);
// Sets GWL_STYLE to (old | add) & ~remove when that changes it.
void ChangeWindowStyle(HWND hwnd, DWORD add, DWORD remove);
// The same on GWL_EXSTYLE; returns the previous extended style.
DWORD ChangeWindowExStyle(HWND hwnd, DWORD add, DWORD remove);
// The deepest window under a screen point, or null outside the starting window.
HWND DeepestChildWindowFromPoint(HWND hwnd, POINT screenPoint, UINT flags);

// The length counts UTF-16 units, not characters or bytes: an emoji outside the basic plane is a
// surrogate pair of 2 units and becomes 4 bytes, while the euro sign is 1 unit and becomes 3
// bytes.
std::string WideToUtf8(const WCHAR* text, size_t units);
std::string WideToUtf8(const std::u16string& text);
// Here the length counts bytes, so pass the encoded size: the 2 bytes 0xC3 0xA9 make the single
// unit U+00E9.
std::u16string Utf8ToWide(const char* text, size_t bytes);
std::u16string Utf8ToWideString(const std::string& text);

// Names a thread for debuggers; -1 is the calling thread, the only one that can be named here.
void SetThreadName(DWORD threadId, const char* name);

}  // namespace norvik
