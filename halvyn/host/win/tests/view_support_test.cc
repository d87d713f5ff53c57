// The Windows view's window functions on the stand-ins: scale pairs, the off-screen host window and
// its OpenGL context with failing WGL calls, screen and view rectangles, properties and the hook.
#include <gtest/gtest.h>

#include "vxgl_testing.h"
#include "win/win32_browser_view.h"
#include "win/win_view_support.h"
#include "win32_standin_paint.h"
#include "win32_standin_ui.h"

namespace win_test {
namespace {

using namespace kst::cef;
using DipPoint = norvik::Point<double>;

// A visible popup without a frame, so its client area is as large as the w and h given. The caller
// destroys it.
HWND TopWindow(int x = 100, int y = 50, int w = 400, int h = 300) {
  return CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr,
                         nullptr);
}

// A DIP is multiplied by the scale and added to the origin in pixels: (10.5, 5.5) at scale 2 is
// (21, 11), so (121, 61) on screen. (-3, 7) lands left of the origin at (94, 64).
TEST(ViewSupport, MouseDownPointAndItsInverseAgreeAtScaleTwo) {
  const POINT origin{100, 50};
  struct Case {
    DipPoint dip;
    POINT screen;
  } cases[] = {{{0, 0}, {100, 50}}, {{10, 5}, {120, 60}}, {{10.5, 5.5}, {121, 61}}, {{-3, 7}, {94, 64}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dip.x << "," << c.dip.y);
    const POINT screen = PanelDipToScreen(c.dip, 2.0, origin);
    EXPECT_EQ(screen.x, c.screen.x);
    EXPECT_EQ(screen.y, c.screen.y);
    // Back to the DIP it came from, to the nearest whole DIP.
    EXPECT_EQ(PanelScreenToDip(screen, 2.0, origin), c.dip.Rounded(norvik::roundHalfAwayFromZero));
  }
  EXPECT_EQ(ScalePointToDip(DipPoint(3, -3), 2.0), DipPoint(2, -2));  // half away from zero
  EXPECT_EQ(ScaleSizeToPixels(norvik::Size<double>(10.5, 3), 2.0), norvik::Size<double>(21, 6));
}

// The kind decides how the new window hangs on the one passed in: 1 makes a child of it, 2 a popup
// owned by its top-level window, 0 a popup owned by the frame window passed, and 3 is refused with
// null.
TEST(ViewSupport, OffscreenHostWindowPerKind) {
  // The recorder is shared, so calls from earlier tests must be dropped before the count below
  // means anything.
  win32_standin::ClearDwmFrameCalls();
  HWND top = TopWindow();
  HWND inner = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
  HWND child = CreateOffscreenHostWindow(inner, 1, norvik::Size<double>(64.9, 32.2), nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), inner);
  // Masking with both bits and expecting only WS_CHILD also proves that the window starts hidden.
  EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD);
  RECT r{};
  GetClientRect(child, &r);
  // The fractional size is truncated here: 64.9 x 32.2 gives 64 x 32.
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 32);
  // Without CS_DBLCLKS in the class, Windows sends the window no double-click messages.
  EXPECT_TRUE(GetClassLongPtrW(child, GCL_STYLE) & CS_DBLCLKS);

  HWND popup = CreateOffscreenHostWindow(inner, 2, norvik::Size<double>(10, 10), nullptr);
  ASSERT_NE(popup, nullptr);
  // GetAncestor is used because GetParent would return a popup's owner; the desktop as parent
  // proves it is no child.
  EXPECT_EQ(GetAncestor(popup, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  // Comparing with the mask itself demands both bits; a test for nonzero would pass with one.
  EXPECT_EQ(GetWindowLongPtrW(popup, GWL_EXSTYLE) & 0x80080, 0x80080);
  BYTE alpha = 0;
  EXPECT_TRUE(GetLayeredWindowAttributes(popup, nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 255);
  // Covers the child and the first popup together; framePanel is made later and is not in this
  // count.
  EXPECT_EQ(win32_standin::DwmFrameCalls().size(), 2u);

  // The application frame's panel (kind 0) is a popup owned by the frame window itself.
  HWND framePanel = CreateOffscreenHostWindow(top, 0, norvik::Size<double>(10, 10), nullptr);
  ASSERT_NE(framePanel, nullptr);
  EXPECT_EQ(GetAncestor(framePanel, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(framePanel, GW_OWNER), top);
  EXPECT_EQ(GetWindowLongPtrW(framePanel, GWL_STYLE) & (WS_CHILD | WS_POPUP | WS_VISIBLE), WS_POPUP);
  EXPECT_EQ(GetWindowLongPtrW(framePanel, GWL_EXSTYLE) & 0x80080, 0x80080);
  EXPECT_EQ(CreateOffscreenHostWindow(inner, 3, norvik::Size<double>(10, 10), nullptr), nullptr);
  DestroyWindow(framePanel);
  DestroyWindow(popup);
  // Destroying top takes inner and child with it, as they are its descendants.
  DestroyWindow(top);
}

// SetUpWindowInfo fills the browser's window settings and returns the window that will be its
// parent: the caller's own in the windowed cases, a newly made one off screen.
TEST(ViewSupport, WindowInformationPerPresentationAndKind) {
  HWND top = TopWindow();
  struct Case {
    bool offscreen;
    int32_t kind;
    DWORD style;
    bool windowless;
    bool transparent;
    bool ownWindow;  // the view gets a window made for it rather than the caller's
    const char* name;
  } cases[] = {
      {false, 0, 0x56010000, false, false, false, ""},
      {false, 1, 0x56010000, false, false, false, ""},
      {false, 2, 0x86000000, false, true, false, "Halvyn External GPU Surface"},
      {true, 1, 0, true, true, true, ""},
      {true, 2, 0, true, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offscreen " << c.offscreen << ", kind " << c.kind);
    CefWindowInfo info;
    // A value that is not zero, so the check for 0 below proves the function wrote the field.
    info.x = 7;
    const HWND window = Win32BrowserView::SetUpWindowInfo(top, c.kind, norvik::Size<double>(120.9, 80.2), 2.0,
                                                          c.offscreen, info);
    EXPECT_EQ(info.style, c.style);
    EXPECT_EQ(info.windowless_rendering_enabled != 0, c.windowless);
    EXPECT_EQ(info.transparent_painting_enabled != 0, c.transparent);
    EXPECT_EQ(info.window_name.ToString(), c.name);
    EXPECT_EQ(window, info.parent_window);
    EXPECT_EQ(window != top, c.ownWindow);
    // DIP, truncated and not scaled; the off-screen window itself is in pixels, rounded.
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.width, 120);
    EXPECT_EQ(info.height, 80);
    if (c.ownWindow) {
      RECT r{};
      GetClientRect(window, &r);
      // Scaled first, then rounded: 120.9 x 2 = 241.8 gives 242 and 80.2 x 2 = 160.4 gives 160.
      // Truncating to 120 before scaling would give 240.
      EXPECT_EQ(r.right, 242);
      EXPECT_EQ(r.bottom, 160);
      // Only a window made for this case is destroyed here; otherwise the handle is top, which the
      // next cases still need.
      DestroyWindow(window);
    }
  }
  DestroyWindow(top);
}

TEST(ViewSupport, ScreenAndViewRectanglesInDip) {
  win32_standin::SimulatedMonitor second;
  second.bounds = RECT{1920, 0, 1920 + 2560, 1440};
  second.work = RECT{1920, 0, 1920 + 2560, 1400};
  win32_standin::SetMonitorLayout({win32_standin::SimulatedMonitor{}, second});
  // Placed at x 2000 so that it lies on the second monitor, which begins at 1920.
  HWND window = TopWindow(2000, 100, 301, 201);
  CefScreenInfo info;
  info.depth = 24;
  ASSERT_TRUE(GetScreenInfoForWindow(window, 2.0, info));
  // Position and size are both divided by the scale: 1920 / 2 = 960, 2560 / 2 = 1280 and 1440 / 2
  // = 720. The work area differs only in height, 1400 / 2 = 700.
  EXPECT_EQ(info.rect, CefRect(960, 0, 1280, 720));
  EXPECT_EQ(info.available_rect, CefRect(960, 0, 1280, 700));
  EXPECT_EQ(info.device_scale_factor, 2.0f);
  // Set before the call and expected to come through unchanged.
  EXPECT_EQ(info.depth, 24);
  CefRect view;
  ASSERT_TRUE(GetViewRectForWindow(window, view, 2.0));
  // The view rectangle starts at 0, 0 wherever the window is, and halves round up: 301 / 2 = 150.5
  // gives 151.
  EXPECT_EQ(view, CefRect(0, 0, 151, 101));
  DestroyWindow(window);
  EXPECT_FALSE(GetViewRectForWindow(window, view, 2.0));
  win32_standin::ResetMonitorLayout();
}

TEST(ViewSupport, PropertyHolderReplacesAndRemovesItsValue) {
  HWND window = TopWindow();
  auto first = std::make_unique<WindowPropertyHolder>(window, "IB.ExternalUI.HWND", "com.example");
  EXPECT_STREQ(static_cast<const char*>(GetPropA(window, "IB.ExternalUI.HWND")), "com.example");
  // Both holders carry the same text, so the comparison cannot tell whose value is set; it proves
  // that a readable one remains after the first holder goes.
  auto second = std::make_unique<WindowPropertyHolder>(window, "IB.ExternalUI.HWND", "com.example");
  first.reset();  // the newer holder's value stays
  EXPECT_STREQ(static_cast<const char*>(GetPropA(window, "IB.ExternalUI.HWND")), "com.example");
  second.reset();
  EXPECT_EQ(GetPropA(window, "IB.ExternalUI.HWND"), nullptr);
  DestroyWindow(window);
}

TEST(ViewSupport, OffscreenContextFailuresAreNamedAndLeaveNothing) {
  HWND window = TopWindow();
  // A baseline instead of zero, so contexts alive before this test do not disturb the checks.
  const int contexts = vxgl::LiveContexts();
  for (const char* call : {"ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "wglMakeCurrent"}) {
    SCOPED_TRACE(call);
    // Each round needs a fresh window, because a window's pixel format can be set only once and
    // the later failures come after that step.
    HWND w = TopWindow();
    vxgl::FailCall(call, ERROR_INVALID_PARAMETER);
    std::string error;
    EXPECT_EQ(OffscreenContext::Create(w, &error), nullptr);
    EXPECT_EQ(error, call);
    vxgl::ClearFailures();
    // Matters most for wglMakeCurrent: by then a context exists and has to be deleted on the way
    // out.
    EXPECT_EQ(vxgl::LiveContexts(), contexts);
    DestroyWindow(w);
  }
  std::string error;
  auto context = OffscreenContext::Create(window, &error);
  ASSERT_NE(context, nullptr) << error;
  EXPECT_TRUE(context->GetRenderer()->IsInitialized());
  EXPECT_EQ(wglGetCurrentContext(), context->GetContext());  // nothing was current before to put back
  context.reset();
  EXPECT_EQ(vxgl::LiveContexts(), contexts);
  DestroyWindow(window);
}

// Drawing only what changed needs a format whose swap keeps the frame; one that cannot be described
// counts as one that does not.
TEST(ViewSupport, OffscreenRendererDrawsOnlyWhatChangedWhenTheFormatKeepsTheFrame) {
  for (bool describable : {true, false}) {
    SCOPED_TRACE(describable);
    HWND window = TopWindow();
    if (!describable) vxgl::FailCall("DescribePixelFormat", ERROR_INVALID_PARAMETER);
    std::string error;
    auto context = OffscreenContext::Create(window, &error);
    // The failure must be lifted before the test describes the format itself below.
    vxgl::ClearFailures();
    ASSERT_NE(context, nullptr) << error;
    PIXELFORMATDESCRIPTOR pfd{};
    ASSERT_GT(DescribePixelFormat(context->GetDC(), GetPixelFormat(context->GetDC()), sizeof(pfd), &pfd), 0);
    EXPECT_NE(pfd.dwFlags & PFD_SWAP_COPY, 0u);
    // The format has PFD_SWAP_COPY in both rounds, so the differing answer comes only from whether
    // Create could describe it.
    EXPECT_EQ(context->GetRenderer()->IsFramePreserved(), describable);
    context.reset();
    DestroyWindow(window);
  }
}

TEST(ViewSupport, ScopedContextPutsThePreviousPairBack) {
  HWND a = TopWindow(), b = TopWindow();
  std::string error;
  auto first = OffscreenContext::Create(a, &error), second = OffscreenContext::Create(b, &error);
  ASSERT_TRUE(first && second);
  // Made current explicitly, so the pair to be restored is known whatever the two Create calls
  // left behind.
  ASSERT_TRUE(wglMakeCurrent(first->GetDC(), first->GetContext()));
  {
    ScopedGLContext scope(second->GetDC(), second->GetContext());
    EXPECT_TRUE(scope.IsCurrent());
    EXPECT_EQ(wglGetCurrentContext(), second->GetContext());
  }
  EXPECT_EQ(wglGetCurrentContext(), first->GetContext());
  // Nothing should be current on this thread when the contexts are destroyed.
  wglMakeCurrent(nullptr, nullptr);
  first.reset();
  second.reset();
  DestroyWindow(a);
  DestroyWindow(b);
}

// Acquire and release are counted: the first acquire installs the hook, a second keeps the same
// handle, and the last release removes it.
TEST(ViewSupport, MessageHookLivesWhileAnyViewNeedsIt) {
  EXPECT_EQ(GetPanelMessageHook(), nullptr);
  AcquirePanelMessageHook();
  HHOOK hook = GetPanelMessageHook();
  EXPECT_NE(hook, nullptr);
  AcquirePanelMessageHook();
  ReleasePanelMessageHook();
  EXPECT_EQ(GetPanelMessageHook(), hook);
  ReleasePanelMessageHook();
  EXPECT_EQ(GetPanelMessageHook(), nullptr);
  EXPECT_EQ(GetPanelHookViewCount(), 0);
  ReleasePanelMessageHook();  // an extra release does not go below zero
  AcquirePanelMessageHook();
  // Had the extra release brought the count to -1, this acquire would only raise it to 0 and no
  // hook would be installed.
  EXPECT_NE(GetPanelMessageHook(), nullptr);
  ReleasePanelMessageHook();
}

TEST(ViewSupport, WindowFromPointWithKindKeepsTheKindOnlyForTheCall) {
  HWND window = TopWindow(700, 700, 20, 20);
  // The point lies well inside the 20 x 20 window at 700, 700, so the fractions cannot move it
  // out. The kind stays readable after the call, until ResetWindowFromPointKind sets it to 0.
  EXPECT_EQ(WindowFromPointWithKind(705.9, 705.2, 3), window);
  EXPECT_EQ(GetWindowFromPointKind(), 3);
  ResetWindowFromPointKind();
  EXPECT_EQ(GetWindowFromPointKind(), 0);
  DestroyWindow(window);
}

}  // namespace
}  // namespace win_test
