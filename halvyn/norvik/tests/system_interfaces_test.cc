// Dynamically bound system functions and the small Windows utilities.
#include "norvik/system_interfaces.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <win32_standin.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norvik {
namespace {

template <typename F>
FARPROC AsProc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

TEST(DynamicFunctions, MissingLibraryGivesTheFallbackAndIsAskedForOnce) {
  win32_standin::RemoveSystemModule(u"shcore.dll");
  UINT x = 7, y = 8;
  EXPECT_EQ(DynamicGetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_NOTIMPL);
  // The starting values 7 and 8 would reveal a fallback that writes to its output parameters.
  EXPECT_EQ(x, 7u);
  EXPECT_EQ(y, 8u);
  EXPECT_FALSE(HasGetDpiForMonitor());
  EXPECT_EQ(DynamicSetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), E_NOTIMPL);
  // Three uses of two different functions led to one load, so the failure is kept for the library
  // and not for each function.
  EXPECT_EQ(win32_standin::SystemModuleLoadCount(u"shcore.dll"), 1);
  // Arriving later changes nothing: a failed library is never tried again.
  win32_standin::SetSystemModule(u"shcore.dll", {});
  EXPECT_FALSE(HasGetDpiForMonitor());
  // Setting the module restarted the count, which was 1 before, so zero means that the check above
  // made no new attempt.
  EXPECT_EQ(win32_standin::SystemModuleLoadCount(u"shcore.dll"), 0);
}

BOOL WINAPI FakeGetPointerDevices(UINT32* count, POINTER_DEVICE_INFO*) {
  *count = 3;
  return TRUE;
}
// The answer depends on the id, so a pen for id 1 shows that the wrapper passed its argument
// through.
BOOL WINAPI FakeGetPointerType(UINT32 id, POINTER_INPUT_TYPE* type) {
  *type = id == 1 ? PT_PEN : PT_TOUCH;
  return TRUE;
}

TEST(DynamicFunctions, PresentFunctionsAreFoundOnFirstUseAndCalled) {
  win32_standin::SetSystemProc(u"user32.dll", "GetPointerDevices", AsProc(FakeGetPointerDevices));
  win32_standin::SetSystemProc(u"user32.dll", "GetPointerType", AsProc(FakeGetPointerType));
  EXPECT_TRUE(HasGetPointerDevices());
  // The library is present but lacks this function: availability is decided function by function.
  EXPECT_FALSE(HasGetPointerDeviceRects());
  UINT32 count = 0;
  EXPECT_TRUE(DynamicGetPointerDevices(&count, nullptr));
  EXPECT_EQ(count, 3u);
  POINTER_INPUT_TYPE type = 0;
  EXPECT_TRUE(DynamicGetPointerType(1, &type));
  EXPECT_EQ(type, DWORD{PT_PEN});
  RECT device{1, 1, 1, 1};
  EXPECT_FALSE(DynamicGetPointerDeviceRects(nullptr, &device, nullptr));
  EXPECT_EQ(device.left, 1);
}

TEST(DynamicFunctions, GraphicsFunctionsAreAbsentByDefault) {
  EXPECT_FALSE(HasD3D11CreateDevice());
  EXPECT_FALSE(HasD3D12CreateDevice());
  EXPECT_FALSE(HasDCompositionCreateDevice());
  EXPECT_EQ(DynamicD3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, 7, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST(DynamicFunctions, ConcurrentFirstUseSeesResolvedPointers) {
  std::atomic<int> aware{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      DynamicSetProcessDPIAware();
      // Each thread sets awareness before it asks, so all eight must count; a thread that met a
      // pointer not yet resolved would leave the sum short.
      aware += DynamicIsProcessDPIAware() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(aware.load(), 8);
  EXPECT_FALSE(DynamicIsTouchWindow(nullptr, nullptr));
}

// A window procedure has no parameter for user data, so WM_NULL carries the counter's address in
// lParam, and zero there detaches it.
LRESULT CALLBACK CountStyleChanges(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static int* counter = nullptr;
  if (message == WM_NULL) counter = reinterpret_cast<int*>(lParam);
  if (message == WM_STYLECHANGED && counter) ++*counter;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowUtilities, StyleChangesOnlyWhenTheBitsChange) {
  HWND hwnd = CreateWindowInActivationContext(0, u"Static", nullptr, WS_DISABLED, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindowClassName(hwnd), "Static");
  EXPECT_EQ(GetWindowClassName(nullptr), "");
  int changes = 0;
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountStyleChanges));
  SendMessageW(hwnd, WM_NULL, 0, reinterpret_cast<LPARAM>(&changes));
  // The second argument holds bits to set and the third bits to clear. WS_DISABLED is already on
  // and WS_VISIBLE already off, so no change is reported.
  ChangeWindowStyle(hwnd, WS_DISABLED, WS_VISIBLE);
  EXPECT_EQ(changes, 0);
  ChangeWindowStyle(hwnd, WS_CLIPCHILDREN, WS_DISABLED);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), DWORD{WS_CLIPCHILDREN});
  EXPECT_EQ(ChangeWindowExStyle(hwnd, WS_EX_LAYERED, 0), 0u);
  // The return value is the style before the call. This repeat finds the bit already set, so the
  // two calls together add one change, from 1 to 2.
  EXPECT_EQ(ChangeWindowExStyle(hwnd, WS_EX_LAYERED, 0), DWORD{WS_EX_LAYERED});
  EXPECT_EQ(changes, 2);
  // The counter pointer is static and would outlive the local it points to, so it is cleared
  // before the window goes.
  SendMessageW(hwnd, WM_NULL, 0, 0);
  DestroyWindow(hwnd);
}

TEST(WindowUtilities, DeepestChildUnderAScreenPoint) {
  auto make = [](HWND parent, int x, int y, int w, int h) {
    HWND hwnd = CreateWindowExW(0, u"Static", nullptr, (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h,
                                parent, nullptr, nullptr, nullptr);
    return hwnd;
  };
  HWND top = make(nullptr, 100, 100, 300, 300);
  HWND child = make(top, 10, 10, 100, 100);
  // Child positions are relative to the parent: the child starts at 110,110 on the screen and
  // spans 100, the grandchild starts at 130,130 and spans 30. So 135 hits the grandchild, 115 only
  // the child, and 300 only the top window, which reaches to 400.
  HWND grandchild = make(child, 20, 20, 30, 30);
  EXPECT_EQ(DeepestChildWindowFromPoint(top, POINT{135, 135}, CWP_ALL), grandchild);
  EXPECT_EQ(DeepestChildWindowFromPoint(top, POINT{115, 115}, CWP_ALL), child);
  EXPECT_EQ(DeepestChildWindowFromPoint(top, POINT{300, 300}, CWP_ALL), top);
  EXPECT_EQ(DeepestChildWindowFromPoint(top, POINT{5, 5}, CWP_ALL), nullptr);
  DestroyWindow(top);
}

TEST(Utilities, ConversionsVersionsThreadNamesAndScopes) {
  EXPECT_TRUE(Utf8ToWideString("").empty());
  // The size is 1 because no NUL is counted, whereas Utf8ToUtf16 gives 2 for the same text.
  EXPECT_EQ(Utf8ToWideString("\xE2\x82\xAC").size(), 1u);
  EXPECT_EQ(WideToUtf8(u"Gr\u00FCn"), "Gr\xC3\xBCn");
  EXPECT_EQ(WideToUtf8(nullptr, 4), "");
  EXPECT_TRUE(IsWindowsVersionAtLeast(6, 1, 0));
  EXPECT_FALSE(IsWindowsVersionAtLeast(10, 1, 0));
  // A thread of its own keeps the name and the COM initialization away from the test thread.
  std::thread([] {
    SetThreadName(static_cast<DWORD>(-1), "Main Thread");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "Main Thread");
    ScopedCoInitialize com(COINIT_DISABLE_OLE1DDE);
    // S_OK, not S_FALSE, shows that COM was not yet initialized on this thread.
    EXPECT_EQ(com.result(), S_OK);
  }).join();
  ScopedDllDirectory directory(u"/tmp");
  ScopedDllDirectory none(nullptr);
}

}  // namespace
}  // namespace norvik
