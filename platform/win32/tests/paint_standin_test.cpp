// What only the stand-in shows of painting and layering: the recorded DWM calls, drop target
// registrations and the "Static" class the off-screen panels are made of.
#include <gtest/gtest.h>

#include <atomic>

#include "win32_standin_paint.h"

namespace {

// Checks recorded DWM calls, drop target registration, the styles of "Static" windows and the
// lookup of a window by point. StaticWindow supplies a 10 by 10 popup that starts out hidden, and
// each test destroys the one it made. CountingTarget accepts every drag call and does nothing but
// count references, so what a registration holds shows as a change in that count. The list of DWM
// calls outlives a test, so the test that reads it clears it first.
class CountingTarget : public IDropTarget {
 public:
  // COM wants the out pointer null whenever an interface is refused.
  HRESULT WINAPI QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the test keeps the object on its stack; the initial
  // count of 1 is the test's own reference.
  ULONG WINAPI Release() override { return --refs; }
  HRESULT WINAPI DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT WINAPI DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT WINAPI DragLeave() override { return S_OK; }
  HRESULT WINAPI Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  std::atomic<ULONG> refs{1};
};

HWND StaticWindow(DWORD exStyle = 0) {
  return CreateWindowExW(exStyle, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(PaintStandIn, DwmFrameExtensionsAreRecordedAndSucceed) {
  win32_standin::ClearDwmFrameCalls();
  HWND hwnd = StaticWindow();
  MARGINS all{-1, -1, -1, -1};
  EXPECT_EQ(DwmExtendFrameIntoClientArea(hwnd, &all), S_OK);
  EXPECT_EQ(DwmExtendFrameIntoClientArea(hwnd, nullptr), E_INVALIDARG);
  DestroyWindow(hwnd);
  EXPECT_EQ(DwmExtendFrameIntoClientArea(hwnd, &all), E_HANDLE);
  // Of the three calls above only the first is on record: null margins and a destroyed window are
  // refused and leave no entry.
  auto calls = win32_standin::DwmFrameCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].hwnd, hwnd);
  EXPECT_EQ(calls[0].margins.cyBottomHeight, -1);
  BOOL enabled = FALSE;
  EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
}

TEST(PaintStandIn, DropTargetRegistrationHoldsOneReferenceUntilRevoked) {
  HWND hwnd = StaticWindow();
  CountingTarget target;
  EXPECT_EQ(RegisterDragDrop(hwnd, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterDragDrop(nullptr, &target), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  // The refused calls before took no reference, so 2 is the test's own plus exactly one for the
  // registration.
  EXPECT_EQ(target.refs, 2u);
  EXPECT_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(win32_standin::DropTargetOf(hwnd), &target);
  // The target lives on the stack, so the registration has to go before the test returns.
  EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(win32_standin::DropTargetOf(hwnd), nullptr);
  DestroyWindow(hwnd);
}

TEST(PaintStandIn, StaticWindowsTakeTheLayeredToolStyleAndTheirClassStyle) {
  HWND hwnd = StaticWindow(WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  ASSERT_NE(hwnd, nullptr);
  WCHAR name[16] = {};
  GetClassNameW(hwnd, name, 16);
  EXPECT_EQ(std::u16string(name), u"Static");
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TOOLWINDOW),
            WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  EXPECT_TRUE(SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA));
  // A class style is shared by the windows of the class, so the old value is kept here and written
  // back below.
  const ULONG_PTR style = GetClassLongPtrW(hwnd, GCL_STYLE);
  SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(style | CS_DBLCLKS));
  EXPECT_TRUE(GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS);
  SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(style));
  // Zero can also be a genuine value, so only the last error tells that the index was refused.
  EXPECT_EQ(GetClassLongPtrW(hwnd, 12345), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  DestroyWindow(hwnd);
}

// Beside the window the desktop answers; left of the primary monitor, where no monitor is, nothing.
TEST(PaintStandIn, WindowFromPointAnswersOnlyInsideAWindow) {
  HWND mine = StaticWindow(WS_EX_TOPMOST);
  // The window was made without WS_VISIBLE and has to be shown to be found. It covers 500 to 509
  // both ways, so 505 hits it and 515 misses.
  SetWindowPos(mine, nullptr, 500, 500, 10, 10, SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_EQ(WindowFromPoint(POINT{505, 505}), mine);
  EXPECT_EQ(WindowFromPoint(POINT{515, 505}), GetDesktopWindow());
  EXPECT_EQ(WindowFromPoint(POINT{-5, 505}), nullptr);
  DestroyWindow(mine);
}

}  // namespace
