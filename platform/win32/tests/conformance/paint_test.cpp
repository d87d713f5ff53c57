// Update regions and WM_PAINT, layered window attributes, the window under a point, class values and
// the cursor.
#include <gtest/gtest.h>

#include "conformance.h"

namespace {

// Checks which part of a window counts as needing paint and when WM_PAINT arrives, and then
// layered attributes, the window under a point, class values, the cursor and window enumeration.
// Shown supplies a visible window with nothing left to paint; tests invalidate or validate parts
// of it and read the bounds back, directly or through UpdateIs. Where delivery matters, they count
// logged messages or install a reaction that answers in the window's place. The log and the
// reaction are static and shared, so the fixture resets them.
class Paint : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindow::Log().clear();
    RecordingWindow::React() = nullptr;
  }
  void TearDown() override {
    RecordingWindow::React() = nullptr;
    DrainMessages();
  }
  static int Count(HWND hwnd, UINT message) {
    int n = 0;
    // The log holds messages of all recording windows, so the handle is compared too; a true
    // comparison adds 1.
    for (auto& r : RecordingWindow::Log()) n += r.hwnd == hwnd && r.message == message;
    return n;
  }
  // A shown top-level window whose pending paints are done.
  static HWND Shown(int x, int y, int width, int height, DWORD exStyle = 0) {
    RecordingWindow::Register();
    // A popup without a border has a client area of exactly the requested size, which the expected
    // rectangles rely on. Being topmost keeps it above ordinary windows of other programs.
    HWND hwnd = CreateWindowExW(exStyle | WS_EX_TOPMOST, RecordingWindow::ClassName(), W("p"), WS_POPUP, x, y,
                                width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOWNA);
    DrainMessages();
    // Removes whatever update region draining left, so a test begins with an empty one.
    ValidateRect(hwnd, nullptr);
    return hwnd;
  }
};

// The update rectangle is the bounding box of all parts. The second rectangle reaches to 200 but
// is cut at the client width of 100, so joining {10, 10, 20, 20} and {30, 5, 100, 15} gives {10,
// 5, 100, 20}.
TEST_F(Paint, InvalidatedRectanglesGrowTheUpdateRegionClippedToTheClientArea) {
  HWND hwnd = Shown(10, 10, 100, 50);
  RECT r{};
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  RECT a{10, 10, 20, 20}, b{30, 5, 200, 15};
  EXPECT_TRUE(InvalidateRect(hwnd, &a, FALSE));
  EXPECT_TRUE(InvalidateRect(hwnd, &b, FALSE));
  ASSERT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_TRUE(ValidateRect(hwnd, nullptr));
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  DestroyWindow(hwnd);
}

// UpdateWindow sends WM_PAINT directly, past the queue, and only if the update region is not
// empty. The count therefore stays 0 at first, becomes 1 after the invalidation, and stays 1 once
// BeginPaint has emptied the region.
TEST_F(Paint, UpdateWindowPaintsAtOnceAndBeginPaintValidates) {
  HWND hwnd = Shown(10, 10, 100, 50);
  RecordingWindow::Log().clear();
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(Count(hwnd, WM_PAINT), 0);  // nothing to paint
  RecordingWindow::React() = [](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    // Leaving handled unset passes the other messages on to their usual treatment.
    if (m != WM_PAINT) return 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(ps.rcPaint.right, 100);
    EndPaint(h, &ps);
    *handled = true;
    return 0;
  };
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(Count(hwnd, WM_PAINT), 1);
  RECT r{};
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(Count(hwnd, WM_PAINT), 1);
  DestroyWindow(hwnd);
}

// WM_PAINT is not stored in the queue but produced as long as the window has an update region, so
// PM_REMOVE does not use it up.
TEST_F(Paint, TheQueueDeliversPaintUntilTheWindowIsValidated) {
  HWND hwnd = Shown(10, 10, 100, 50);
  InvalidateRect(hwnd, nullptr, FALSE);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  // Retrieving it does not validate: it comes again.
  EXPECT_TRUE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  DispatchMessageW(&msg);  // the default procedure validates
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  // A hidden window is not painted.
  ShowWindow(hwnd, SW_HIDE);
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  DestroyWindow(hwnd);
}

// Compares bounding boxes only, so regions of different shape with the same bounds count as equal.
// When there is no update region, an expected rectangle without width matches.
bool UpdateIs(HWND hwnd, RECT expected) {
  RECT r{};
  if (!GetUpdateRect(hwnd, &r, FALSE)) return expected.right <= expected.left;
  return r.left == expected.left && r.top == expected.top && r.right == expected.right &&
         r.bottom == expected.bottom;
}

const RECT kNothing{0, 0, 0, 0};

TEST_F(Paint, ShowingInvalidatesTheClientAreaAndAHiddenWindowKeepsNothing) {
  HWND hwnd = RecordingWindow::Create(nullptr, WS_POPUP, 100, 50);
  EXPECT_TRUE(UpdateIs(hwnd, kNothing));
  // The call succeeds on a hidden window, yet nothing is recorded, as the next check shows.
  EXPECT_TRUE(InvalidateRect(hwnd, nullptr, FALSE));
  EXPECT_TRUE(UpdateIs(hwnd, kNothing));
  ShowWindow(hwnd, SW_SHOWNA);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{0, 0, 100, 50}));
  ValidateRect(hwnd, nullptr);
  RECT part{10, 10, 20, 20};
  InvalidateRect(hwnd, &part, FALSE);
  // Hiding drops the pending part {10, 10, 20, 20} too.
  ShowWindow(hwnd, SW_HIDE);
  EXPECT_TRUE(UpdateIs(hwnd, kNothing));
  // Shown again, the whole client area is to be painted, not what was left before.
  ShowWindow(hwnd, SW_SHOWNA);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{0, 0, 100, 50}));
  DestroyWindow(hwnd);
}

// Taking the upper half from 0..50 leaves 25..50. Taking 10..40 leaves the strips 0..10 and
// 40..50, whose bounds are still 0..50, and only removing the top strip shrinks them to 40..50.
TEST_F(Paint, ValidatingPartOfTheRegionSubtractsItAndRectanglesAreNormalised) {
  HWND hwnd = Shown(10, 10, 100, 50);
  InvalidateRect(hwnd, nullptr, FALSE);
  RECT upper{0, 0, 100, 25};
  ValidateRect(hwnd, &upper);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{0, 25, 100, 50}));
  // A strip through the middle leaves two parts: the bounds stay until one of them goes.
  InvalidateRect(hwnd, nullptr, FALSE);
  RECT middle{0, 10, 100, 40}, top{0, 0, 100, 10};
  ValidateRect(hwnd, &middle);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{0, 0, 100, 50}));
  ValidateRect(hwnd, &top);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{0, 40, 100, 50}));
  ValidateRect(hwnd, nullptr);
  // Corners given the other way round mean the same rectangle.
  RECT swapped{50, 40, 10, 5};
  InvalidateRect(hwnd, &swapped, FALSE);
  EXPECT_TRUE(UpdateIs(hwnd, RECT{10, 5, 50, 40}));
  ValidateRect(hwnd, &swapped);
  EXPECT_TRUE(UpdateIs(hwnd, kNothing));
  DestroyWindow(hwnd);
}

TEST_F(Paint, ChildrenTakeTheirPartOfTheParentsInvalidation) {
  HWND parent = Shown(10, 10, 100, 50);
  HWND child = RecordingWindow::Create(parent, WS_CHILD | WS_VISIBLE, 20, 20);
  // Puts the child at 5..25 in both directions of the parent, which the rectangles below are
  // worked out from.
  SetWindowPos(child, nullptr, 5, 5, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  // A new visible child is to be painted whole.
  EXPECT_TRUE(UpdateIs(child, RECT{0, 0, 20, 20}));
  // Parent and child have separate update regions, so both are emptied between steps.
  auto validateBoth = [&] {
    ValidateRect(child, nullptr);
    ValidateRect(parent, nullptr);
  };
  validateBoth();
  InvalidateRect(parent, nullptr, FALSE);
  EXPECT_TRUE(UpdateIs(child, RECT{0, 0, 20, 20}));
  validateBoth();
  // The first rectangle starts at 50, right of the child's edge at 25, and misses it. The second
  // ends at 10 and covers 5..10 of the parent, which is 0..5 in the child's own coordinates.
  RECT beside{50, 0, 100, 50}, corner{0, 0, 10, 10};
  InvalidateRect(parent, &beside, FALSE);
  EXPECT_TRUE(UpdateIs(child, kNothing));
  InvalidateRect(parent, &corner, FALSE);
  EXPECT_TRUE(UpdateIs(child, RECT{0, 0, 5, 5}));
  validateBoth();
  // A parent that clips its children keeps its invalidation to itself unless all children are asked for.
  SetWindowLongW(parent, GWL_STYLE, GetWindowLongW(parent, GWL_STYLE) | WS_CLIPCHILDREN);
  InvalidateRect(parent, nullptr, FALSE);
  EXPECT_TRUE(UpdateIs(child, kNothing));
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  EXPECT_TRUE(UpdateIs(child, RECT{0, 0, 20, 20}));
  validateBoth();
  // Destroys the child along with its parent.
  DestroyWindow(parent);
}

// BeginPaint sends WM_ERASEBKGND only if the invalidation asked for erasing. A nonzero answer
// clears fErase; otherwise fErase stays TRUE and tells the painter that the background is still to
// be erased.
TEST_F(Paint, BeginPaintErasesWhenTheRegionAsksForIt) {
  HWND hwnd = Shown(10, 10, 100, 50);
  struct Case {
    BOOL erase;
    bool handled;  // the window erases its background itself
    int erases;
    BOOL fErase;
  } cases[] = {{TRUE, true, 1, FALSE}, {TRUE, false, 1, TRUE}, {FALSE, true, 0, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "erase " << c.erase << " handled " << c.handled);
    // The named type turns the lambda into a function pointer, which the conditional below needs
    // to combine it with nullptr.
    RecordingWindow::Reaction erases = [](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
      *handled = m == WM_ERASEBKGND;
      return 1;
    };
    RecordingWindow::React() = c.handled ? erases : nullptr;
    InvalidateRect(hwnd, nullptr, c.erase);
    // Cleared after the invalidation, so that only what BeginPaint sends is counted.
    RecordingWindow::Log().clear();
    PAINTSTRUCT ps{};
    BeginPaint(hwnd, &ps);
    EXPECT_EQ(Count(hwnd, WM_ERASEBKGND), c.erases);
    EXPECT_EQ(ps.fErase, c.fErase);
    EndPaint(hwnd, &ps);
    EXPECT_TRUE(UpdateIs(hwnd, kNothing));
  }
  DestroyWindow(hwnd);
}

TEST_F(Paint, LayeredAttributesNeedTheLayeredStyle) {
  HWND plain = Shown(10, 10, 20, 20);
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 255, LWA_ALPHA));
  HWND layered = Shown(10, 10, 20, 20, WS_EX_LAYERED);
  EXPECT_TRUE(SetLayeredWindowAttributes(layered, 0, 7, LWA_ALPHA));
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 1;
  ASSERT_TRUE(GetLayeredWindowAttributes(layered, &key, &alpha, &flags));
  EXPECT_EQ(alpha, 7);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  DestroyWindow(plain);
  DestroyWindow(layered);
}

// Both windows cover 300..400 and the later one lies on top. The child at 10, 10 with size 20
// covers 310..330 on the screen, so 315 hits it and 350 hits only its parent.
TEST_F(Paint, WindowFromPointFindsTheDeepestVisibleWindowAndSkipsTransparentOnes) {
  HWND below = Shown(300, 300, 100, 100);
  HWND above = Shown(300, 300, 100, 100);
  HWND child = CreateWindowExW(0, RecordingWindow::ClassName(), W("c"), WS_CHILD | WS_VISIBLE, 10, 10, 20, 20,
                               above, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{315, 315}), child);
  EXPECT_EQ(WindowFromPoint(POINT{350, 350}), above);
  ShowWindow(child, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{315, 315}), above);
  ShowWindow(child, SW_SHOWNA);

  // A child that answers HTTRANSPARENT lets the point through to its parent.
  RecordingWindow::React() = [](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    // GetParent is null for the two top-level windows, so only the child answers as transparent.
    if (m != WM_NCHITTEST || GetParent(h) == nullptr) return 0;
    *handled = true;
    return HTTRANSPARENT;
  };
  EXPECT_EQ(WindowFromPoint(POINT{315, 315}), above);
  RecordingWindow::React() = nullptr;

  // A layered window transparent to the pointer is passed over.
  SetWindowLongPtrW(above, GWL_EXSTYLE,
                    GetWindowLongPtrW(above, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TRANSPARENT);
  SetLayeredWindowAttributes(above, 0, 1, LWA_ALPHA);
  // The child is visible again and lies under this point, but it is passed over together with its
  // parent.
  EXPECT_EQ(WindowFromPoint(POINT{315, 315}), below);
  DestroyWindow(above);
  DestroyWindow(below);
}

// Values are written through one window and read through the other, and setting one answers the
// value it replaces.
TEST_F(Paint, ClassValuesAreSharedByTheClassesWindows) {
  HWND a = RecordingWindow::Create();
  HWND b = RecordingWindow::Create();
  const ULONG_PTR style = GetClassLongPtrW(a, GCL_STYLE);
  EXPECT_EQ(SetClassLongPtrW(a, GCL_STYLE, static_cast<LONG_PTR>(style | CS_DBLCLKS)), style);
  EXPECT_EQ(GetClassLongPtrW(b, GCL_STYLE), style | CS_DBLCLKS);
  // The class outlives these windows, so the style, and further down the cursor, are put back for
  // the tests that follow.
  SetClassLongPtrW(a, GCL_STYLE, static_cast<LONG_PTR>(style));
  HCURSOR arrow = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  const ULONG_PTR previous = SetClassLongPtrW(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
  EXPECT_EQ(GetClassLongPtrW(b, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(arrow));
  SetClassLongPtrW(a, GCLP_HCURSOR, static_cast<LONG_PTR>(previous));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(Paint, SetCursorAnswersThePreviousCursor) {
  HCURSOR arrow = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));
  HCURSOR original = SetCursor(arrow);
  EXPECT_EQ(SetCursor(hand), arrow);
  EXPECT_EQ(GetCursor(), hand);
  // Puts back the cursor that was set before the test.
  SetCursor(original);
}

}  // namespace

namespace {

// The parameter works both ways: it brings in the handle to look for and is set to null when that
// handle turns up. Returning FALSE then stops the enumeration.
BOOL CALLBACK FindWindowInList(HWND hwnd, LPARAM lParam) {
  auto* wanted = reinterpret_cast<HWND*>(lParam);
  if (hwnd != *wanted) return TRUE;
  *wanted = nullptr;  // found
  return FALSE;
}

TEST(PaintEnum, EnumWindowsListsTopLevelWindowsOnly) {
  HWND top = RecordingWindow::Create();
  HWND child = RecordingWindow::Create(top, WS_CHILD);
  HWND wanted = top;
  // Found: the callback stopped the enumeration, so it answers FALSE.
  EXPECT_FALSE(EnumWindows(FindWindowInList, reinterpret_cast<LPARAM>(&wanted)));
  EXPECT_EQ(wanted, nullptr);
  wanted = child;
  // A child is not listed, so the enumeration runs to its end, answers TRUE and leaves wanted as
  // it was.
  EXPECT_TRUE(EnumWindows(FindWindowInList, reinterpret_cast<LPARAM>(&wanted)));
  EXPECT_EQ(wanted, child);
  DestroyWindow(top);
}

}  // namespace
