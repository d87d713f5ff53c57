// Windows panels on the real engine: an off-screen overlay panel made by the provider suite gets its
// layered "Static" window and OpenGL context, and the engine's paints reach the window's pixels.
#include <windows.h>
#include <wingdi.h>

#include <GL/gl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cef_pump.h"
#include "cef_runtime.h"
#include "client_handler.h"
#include "host_glue.h"
#include "norvik/exception.h"
#include "panel_window_glue.h"
#include "spine_fixture.h"
#include "standin/cef_runtime_testing.h"
#include "velt/velt.h"
#include "win/panel_proxies.h"
#include "win/win32_browser_view.h"
#include "win32_standin_paint.h"

namespace spine_test {
namespace {

namespace fs = std::filesystem;
using kst::cef::Win32BrowserView;

class WinPanel : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    kst::cef::InstallCefRuntime();
    Win32BrowserView::Install();
    fs::path helper = folder_ / "Vantrel Halvyn Helper";
    fs::remove(helper);
    std::error_code error;
    fs::create_hard_link(HALVYN_HELPER, helper, error);
    if (error) fs::copy_file(HALVYN_HELPER, helper);
    sim::UI().folders[5] = (folder_ / "logs").string();
    fs::create_directories(folder_ / "logs");
    WriteFile("www/index.html", "<!doctype html><title>frame</title>\n");
    // Red over the top-left 40 x 30 DIP, the rest transparent.
    WriteFile("www/panel.html",
              "<!doctype html><body style=\"background: transparent\">"
              "<div style=\"background: #ff0000\" data-rect=\"0 0 40 30\"></div></body>\n");
  }
  void TearDown() override {
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    kst::cef::SetBrowserViewMaker(nullptr);
  }
  template <typename F>
  bool PumpUntil(F condition, int milliseconds = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(20);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
  }
  using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, int32_t,
                                      void*, void*, void*, uint8_t, uint8_t, uint8_t, const char*, int32_t*);
  using ClosePanelProc = int32_t (*)(int32_t);
  using SetPanelBoundsProc = int32_t (*)(int32_t, float, float, float, float);
  void* const* Provider() {
    return static_cast<void* const*>(sim::FindAddedSuite("Imbrast HTML UI Provider Suite", 2));
  }
  // The plug-in started with its engine and a client handler.
  void Start() {
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    ASSERT_TRUE(kst::cef::GetClientHandler());
  }
  static RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  }
  static Win32BrowserView* ViewOf(const std::shared_ptr<kst::cef::BrowserViewOwner>& owner) {
    return dynamic_cast<Win32BrowserView*>(owner->GetView().get());
  }
  std::string PanelUrl() const { return "file://" + (folder_ / "www" / "panel.html").string(); }
  // The window's presented pixel as ARGB, read with a context of the test's own as a capture would.
  static uint32_t PresentedPixel(HWND window, int x, int y) {
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    uint8_t rgba[4] = {};
    HDC previousDc = wglGetCurrentDC();
    HGLRC previous = wglGetCurrentContext();
    if (HGLRC context = wglCreateContext(dc)) {
      if (wglMakeCurrent(dc, context)) {
        glReadBuffer(GL_FRONT);
        glReadPixels(x, client.bottom - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      }
      wglMakeCurrent(previousDc, previous);
      wglDeleteContext(context);
    }
    ReleaseDC(window, dc);
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
  }
  std::string ConsoleLog() const {
    std::ifstream in(folder_ / "logs" / "console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(WinPanel, AnOffscreenOverlayPanelIsDrawnIntoItsLayeredWindow) {
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  HostCallback<int32_t (*)(int32_t)>(0)(2);
  ASSERT_TRUE(kst::cef::GetClientHandler());
  const std::string url = "file://" + (folder_ / "www" / "panel.html").string();
  int32_t id = 0;
  ASSERT_EQ(reinterpret_cast<CreatePanelProc>(Provider()[0])(url.c_str(), nullptr, 0, 0, 100, 80, 2.0, 0,
                                                             nullptr, nullptr, nullptr, 1, 0, 1, "{}", &id),
            0);
  Win32BrowserView* view = nullptr;
  kst::cef::GetClientHandler()->ForEachBrowserView([&](kst::cef::BrowserView& v) {
    if (auto* w = dynamic_cast<Win32BrowserView*>(&v)) view = w;
    return true;
  });
  ASSERT_NE(view, nullptr);
  HWND window = static_cast<HWND>(view->GetWindowHandle());
  WCHAR name[16] = {};
  GetClassNameW(window, name, 16);
  EXPECT_EQ(std::u16string(name), u"Static");
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & 0x80080, 0x80080);
  EXPECT_EQ(Win32BrowserView::FromWindow(window), view);
  EXPECT_NE(GetPropA(window, "IB.ExternalUI.HWND"), nullptr);
  EXPECT_NE(kst::cef::GetPanelMessageHook(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->GetRenderer() && view->GetRenderer()->HasContent(); }));
  // The red block is 80 x 60 window pixels at scale 2; beyond it the panel is transparent.
  EXPECT_TRUE(view->HitTest(norvik::Point<double>(10, 10)));
  EXPECT_TRUE(view->HitTest(norvik::Point<double>(79, 59)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(80, 10)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(150, 100)));

  // New bounds from the host reach the Windows view as what it is, and it stays whole to its teardown.
  ASSERT_EQ(reinterpret_cast<SetPanelBoundsProc>(Provider()[12])(id, 0, 0, 120, 90), 0);
  EXPECT_EQ(view->GetWindowHandle(), window);
  EXPECT_EQ(Win32BrowserView::FromWindow(window), view);

  EXPECT_EQ(reinterpret_cast<ClosePanelProc>(Provider()[1])(id), 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
  WNDCLASSEXW releaseClass{};
  releaseClass.cbSize = sizeof(releaseClass);
  EXPECT_TRUE(GetClassInfoExW(nullptr, u"HalvynMainThreadRelease", &releaseClass));
  EXPECT_EQ(Call("Shutdown"), 0);
  EXPECT_EQ(kst::cef::GetPanelMessageHook(), nullptr);
  // The release window's class, whose procedure lives in the plug-in, is gone, and with it its window
  // (a class with windows cannot be unregistered).
  EXPECT_FALSE(GetClassInfoExW(nullptr, u"HalvynMainThreadRelease", &releaseClass));
}

TEST_F(WinPanel, AnEmbeddedWindowedPanelIsLiftedOutOfTheEngineWindowAndPlacedAtScaleTwo) {
  Start();
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  const auto noOptions = ib::json::JsonValue(ib::json::JsonValue::Object());
  // Without the host's GPU surface a windowed panel is drawn off screen, into a child "Static" window
  // placed in its parent's client area.
  {
    auto offscreen = kst::EmbeddedProxy::Create(PanelUrl(), parent, norvik::Rect<double>(10, 20, 50, 40), 2.0,
                                                true, true, false, noOptions);
    Win32BrowserView* view = ViewOf(offscreen);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsOffscreen());
    HWND window = view->GetPanelWindow();
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_CHILD | WS_POPUP), WS_CHILD);
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 90);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(offscreen->GetWindowBounds(), CefRect(120, 90, 100, 80));
    EXPECT_EQ(sim::UI().panelWindow, window);
    offscreen->Close();
    EXPECT_EQ(sim::UI().panelWindow, nullptr);
  }
  ASSERT_EQ(ib::gHostPropertySuite->SetProperty(IB_FOURCC('M', 'B', 'R', 'S'), IB_FOURCC('G', 'P', 'U', 'F'),
                                                0, 0x100),
            0);
  auto proxy = kst::EmbeddedProxy::Create(PanelUrl(), parent, norvik::Rect<double>(10, 20, 50, 40), 2.0, true,
                                          true, false, noOptions);
  Win32BrowserView* view = ViewOf(proxy);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsOffscreen());
  HWND window = view->GetPanelWindow();
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  EXPECT_EQ(std::u16string(name), u"Chrome_WidgetWin_0");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_VISIBLE, 0x86000000u);
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)), parent);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  HWND engineWindow = view->GetBrowserHost()->GetWindowHandle();
  EXPECT_FALSE(IsWindowVisible(engineWindow));
  EXPECT_EQ(sim::UI().panelWindow, window);  // the first panel registers with the host
  EXPECT_TRUE(IsWindowVisible(window));

  // DIP relative to the parent's client area, placed in pixels at scale 2.
  RECT r = WindowRect(window);
  EXPECT_EQ(r.left, 100 + 20);
  EXPECT_EQ(r.top, 50 + 40);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 80);
  proxy->SetBounds(norvik::Rect<double>(5, 5, 30, 25));
  r = WindowRect(window);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.bottom - r.top, 50);
  EXPECT_EQ(proxy->GetWindowBounds(), CefRect(110, 60, 60, 50));
  // Bounds the host cannot mean are refused; negative sizes become empty.
  proxy->SetBounds(norvik::Rect<double>(NAN, 0, 1, 1));
  EXPECT_EQ(proxy->GetBounds(), norvik::Rect<double>(5, 5, 30, 25));
  proxy->SetBounds(norvik::Rect<double>(5, 5, -3, 25));
  EXPECT_EQ(proxy->GetBounds(), norvik::Rect<double>(5, 5, 0, 25));
  // A screen rectangle comes back in DIP against the parent.
  proxy->SetWindowBounds(CefRect(140, 90, 100, 60));
  EXPECT_EQ(proxy->GetBounds(), norvik::Rect<double>(20, 20, 50, 30));
  EXPECT_EQ(WindowRect(window).left, 140);

  // Closing detaches: the engine's window goes, and the lifted widget with it.
  proxy->Close();
  EXPECT_TRUE(view->IsDetaching());
  EXPECT_FALSE(IsWindow(engineWindow));
  EXPECT_EQ(sim::UI().panelWindow, nullptr);
  proxy.reset();
  DestroyWindow(parent);
}

TEST_F(WinPanel, OverlayPanelsParkReopenFollowTheirWidgetAndHandTheHostWindowOn) {
  Start();
  VELTWidget widget = velt::sim::CreateWidget();
  const auto noOptions = ib::json::JsonValue(ib::json::JsonValue::Object());
  auto first = kst::WindowOverlayProxy::Create(PanelUrl(), widget, norvik::Rect<double>(10, 10, 40, 30), 2.0,
                                               true, true, noOptions);
  auto second = kst::WindowOverlayProxy::Create(PanelUrl(), widget, norvik::Rect<double>(0, 0, 20, 20), 2.0,
                                                true, true, noOptions);
  Win32BrowserView* a = ViewOf(first);
  Win32BrowserView* b = ViewOf(second);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->IsOffscreen());
  EXPECT_EQ(a->GetKind(), 2);
  EXPECT_EQ(a->GetHostedInWidget(), 1);
  EXPECT_EQ(GetWindowLongPtrW(a->GetPanelWindow(), GWL_EXSTYLE) & 0x80080, 0x80080);
  EXPECT_EQ(velt::sim::HandlerCodes(widget).size(), 2u);
  EXPECT_EQ(sim::UI().panelWindow, a->GetPanelWindow());
  RECT r = WindowRect(a->GetPanelWindow());
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right - r.left, 80);
  EXPECT_EQ(r.bottom - r.top, 60);

  // Parking twice keeps one suspension; reopening an active panel does nothing.
  first->Park();
  first->Park();
  EXPECT_EQ(first->GetSuspendCount(), 1u);
  EXPECT_FALSE(first->IsActive());
  EXPECT_TRUE(a->IsSuspended());
  second->Reopen("file:///elsewhere.html", norvik::Rect<double>(1, 1, 1, 1));
  EXPECT_EQ(b->GetUrl(), PanelUrl());
  // A widget move while parked leaves the window where it is.
  SetWindowPos(a->GetPanelWindow(), nullptr, 300, 300, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  velt::sim::SetWidgetBounds(widget, VELTRect{0, 0, 500, 500});
  EXPECT_EQ(WindowRect(a->GetPanelWindow()).left, 300);
  first->Reopen("", norvik::Rect<double>(5, 5, 40, 30));
  EXPECT_TRUE(first->IsActive());
  EXPECT_FALSE(a->IsSuspended());
  EXPECT_EQ(first->GetBounds(), norvik::Rect<double>(5, 5, 40, 30));
  velt::sim::SetWidgetBounds(widget, VELTRect{0, 0, 600, 500});
  EXPECT_EQ(WindowRect(a->GetPanelWindow()).left, 10);
  // Nor does a move of a hidden widget.
  SetWindowPos(a->GetPanelWindow(), nullptr, 300, 300, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  velt::sim::SetWidgetVisible(widget, false);
  velt::sim::SetWidgetBounds(widget, VELTRect{0, 0, 700, 500});
  EXPECT_EQ(WindowRect(a->GetPanelWindow()).left, 300);
  velt::sim::SetWidgetVisible(widget, true);
  velt::sim::SetWidgetBounds(widget, VELTRect{0, 0, 600, 500});
  EXPECT_EQ(WindowRect(a->GetPanelWindow()).left, 10);
  // The rectangle the panel already has changes nothing.
  const CefRect same = first->GetWindowBounds();
  SetWindowPos(a->GetPanelWindow(), nullptr, 300, 300, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  first->SetWindowBounds(same);
  EXPECT_EQ(WindowRect(a->GetPanelWindow()).left, 300);

  // The host's panel window passes to the next live panel when the registered one closes.
  HWND secondWindow = b->GetPanelWindow();
  first->Close();
  EXPECT_EQ(sim::UI().panelWindow, secondWindow);
  first.reset();
  EXPECT_EQ(velt::sim::HandlerCodes(widget).size(), 1u);
  // The last reference of the second view goes on another thread: its window goes on this one.
  CefRefPtr<Win32BrowserView> last(b);
  CefRefPtr<CefBrowser> browser = b->GetBrowser();
  second.reset();
  EXPECT_EQ(sim::UI().panelWindow, nullptr);
  EXPECT_EQ(velt::sim::HandlerCodes(widget).size(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return kst::cef::GetClientHandler()->FindBrowserView(browser) == nullptr; }));
  ASSERT_TRUE(last->HasOneRef());
  std::thread([&] { last = nullptr; }).join();
  EXPECT_TRUE(IsWindow(secondWindow));
  EXPECT_EQ(Win32BrowserView::FromWindow(secondWindow), b);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(secondWindow); }));
}

TEST_F(WinPanel, TheApplicationFramesPanelLiesOverTheDocumentDockAndFollowsTheFrame) {
  WriteFile("settings.json", "{\"use_osr\": false}\n");
  Start();
  ASSERT_EQ(ib::gHostPropertySuite->SetProperty(IB_FOURCC('M', 'B', 'R', 'S'), IB_FOURCC('G', 'P', 'U', 'F'),
                                                0, 0x100),
            0);
  HWND frameWindow = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1300, 900, nullptr,
                                     nullptr, nullptr, nullptr);
  VELTWidget frame = velt::sim::AdoptWidget(frameWindow);
  ASSERT_NE(frame, nullptr);
  sim::UI().panelWindow = nullptr;
  auto proxy = kst::Win32ApplicationFrameProxy::Create(frame);
  auto* view = dynamic_cast<Win32BrowserView*>(proxy->GetView().get());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsOffscreen());
  EXPECT_EQ(view->GetHostedInWidget(), 0);
  HWND window = view->GetPanelWindow();
  EXPECT_EQ(sim::UI().panelWindow, window);
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)), frameWindow);
  // The dock of the simulated editor: 0, 40, 1200 x 800.
  RECT r = WindowRect(window);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 1200);
  EXPECT_EQ(proxy->GetWindowBounds(), CefRect(0, 40, 1200, 800));
  EXPECT_TRUE(view->IsEffectivelyVisible());
  EXPECT_THROW(proxy->GetBounds(), norvik::Exception);

  velt::sim::SetDocumentDock(true, VELTRect{10, 60, 900, 700});
  velt::sim::SetWidgetBounds(frame, VELTRect{0, 0, 1000, 800});  // 'wilo'
  r = WindowRect(window);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom - r.top, 700);
  velt::sim::SetWidgetVisible(frame, false);  // 'wevc'
  EXPECT_FALSE(view->IsEffectivelyVisible());

  proxy.reset();
  EXPECT_EQ(sim::UI().panelWindow, nullptr);
  EXPECT_EQ(velt::sim::HandlerCount(frame), 0u);
  DestroyWindow(frameWindow);
}

TEST_F(WinPanel, OffscreenFramePanelIsAHiddenPopupOfTheFrameDrawnHitTestedAndRouted) {
  WriteFile("settings.json", "{\"use_osr\": true, \"osr_frame_rate\": 24, \"copy_compositor_frame_rate\": 12}\n");
  // Red over the top-left 40 x 30 DIP, the rest transparent; the page logs the clicks it gets.
  WriteFile("www/index.html",
            "<!doctype html><body style=\"background: transparent\">"
            "<div style=\"background: #ff0000\" data-rect=\"0 0 40 30\"></div>"
            "<script>document.addEventListener('mousedown', function (e) {"
            "console.log('page down at ' + e.clientX + ',' + e.clientY); });</script></body>\n");
  kst::cef::InstallPanelInput();
  Start();
  HWND frameWindow = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1300, 900, nullptr,
                                     nullptr, nullptr, nullptr);
  VELTWidget frame = velt::sim::AdoptWidget(frameWindow);
  ASSERT_NE(frame, nullptr);
  sim::UI().panelWindow = nullptr;
  auto proxy = kst::Win32ApplicationFrameProxy::Create(frame);
  auto* view = dynamic_cast<Win32BrowserView*>(proxy->GetView().get());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsOffscreen());
  EXPECT_EQ(view->GetKind(), 0);
  EXPECT_EQ(view->GetHostedInWidget(), 0);
  EXPECT_EQ(view->GetBrowserHost()->GetWindowlessFrameRate(), 24);
  EXPECT_EQ(view->GetBrowserHost()->GetCopyFrameRate(), 12);

  // A window of its own: a hidden-until-shown "Static" popup owned by the frame window.
  HWND window = view->GetPanelWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window, frameWindow);
  EXPECT_EQ(view->GetWindowHandle(), window);
  WCHAR name[16] = {};
  GetClassNameW(window, name, 16);
  EXPECT_EQ(std::u16string(name), u"Static");
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_CHILD | WS_POPUP), WS_POPUP);
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)), frameWindow);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_EQ(Win32BrowserView::FromWindow(window), view);
  EXPECT_EQ(Win32BrowserView::FromWindow(frameWindow), nullptr);
  EXPECT_EQ(GetPropA(frameWindow, "IB.ExternalUI.HWND"), nullptr);
  EXPECT_NE(kst::cef::GetPanelMessageHook(), nullptr);
  EXPECT_EQ(sim::UI().panelWindow, window);
  // Over the dock of the simulated editor (0, 40, 1200 x 800), shown.
  RECT r = WindowRect(window);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 1200);
  EXPECT_EQ(r.bottom - r.top, 800);
  EXPECT_TRUE(IsWindowVisible(window));

  // Drawn and presented: the hit test reads the presented frame.
  ASSERT_TRUE(PumpUntil([&] { return view->GetRenderer() && view->GetRenderer()->HasContent(); }));
  EXPECT_TRUE(view->HitTest(norvik::Point<double>(10, 10)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(40, 10)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(600, 400)));

  // Cloaked areas are cut out of the presented frame, or drawn opaque red for the page's developer.
  std::vector<norvik::Rect<double>> cloaks{norvik::Rect<double>(0, 0, 60, 40)};
  view->SetCloakingRects(cloaks);
  view->Cloak();
  struct CloakCase {
    bool debug;
    uint32_t inBlock, besideIt, outside;
  };
  for (const CloakCase& c : {CloakCase{false, 0, 0, 0}, CloakCase{true, 0xFFFF0000, 0xFFFF0000, 0}}) {
    SCOPED_TRACE(c.debug);
    view->SetCloakingDebug(c.debug);
    view->RenderToWindow();
    EXPECT_EQ(PresentedPixel(window, 10, 10), c.inBlock);
    EXPECT_EQ(PresentedPixel(window, 50, 35), c.besideIt);
    EXPECT_EQ(PresentedPixel(window, 70, 50), c.outside);
  }
  view->Uncloak();
  view->RenderToWindow();
  EXPECT_EQ(PresentedPixel(window, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(PresentedPixel(window, 50, 35), 0u);

  // The host's own window is never routed as the panel's: a click and a key it is sent over
  // transparent panel pixels stay the host's, whatever the hook sees first.
  const LPARAM overTransparent = MAKELPARAM(600, 440);
  for (UINT message : {UINT(WM_LBUTTONDOWN), UINT(WM_KEYDOWN)}) {
    SCOPED_TRACE(message);
    PostMessageW(frameWindow, message, message == WM_KEYDOWN ? 'A' : MK_LBUTTON,
                 message == WM_KEYDOWN ? 1 : overTransparent);
    MSG peeked{};
    ASSERT_TRUE(PeekMessageW(&peeked, frameWindow, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(peeked.message, message);
    EXPECT_EQ(peeked.hwnd, frameWindow);
    MSG removed{};
    ASSERT_TRUE(PeekMessageW(&removed, frameWindow, 0, 0, PM_REMOVE));
    EXPECT_EQ(removed.message, message);
    EXPECT_EQ(removed.hwnd, frameWindow);
  }
  // In pointer mode 2 the same click goes to the page, at its place in the panel.
  view->SetPointerPropagationMode(2);
  PostMessageW(frameWindow, WM_LBUTTONDOWN, MK_LBUTTON, overTransparent);
  PostMessageW(frameWindow, WM_LBUTTONUP, 0, overTransparent);
  EXPECT_TRUE(PumpUntil([&] { return ConsoleLog().find("page down at 600,400") != std::string::npos; }))
      << ConsoleLog();

  // It follows the dock, and hides with the frame.
  velt::sim::SetDocumentDock(true, VELTRect{10, 60, 900, 700});
  velt::sim::SetWidgetBounds(frame, VELTRect{0, 0, 1000, 800});  // 'wilo'
  r = WindowRect(window);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right - r.left, 900);
  EXPECT_EQ(r.bottom - r.top, 700);
  velt::sim::SetWidgetVisible(frame, false);  // 'wevc'
  EXPECT_FALSE(view->IsEffectivelyVisible());

  // The panel's window goes with the proxy; the frame window stays.
  proxy.reset();
  EXPECT_EQ(sim::UI().panelWindow, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
  EXPECT_TRUE(IsWindow(frameWindow));
  DestroyWindow(frameWindow);
  Win32BrowserView::SetWindowProcedure(nullptr);
  kst::cef::SetPanelHookProcedure(nullptr);
}

TEST_F(WinPanel, PageCursorAndPopupReachAnOffscreenPanel) {
  // The red block shows the hand cursor and opens a green popup below it when pressed.
  WriteFile("www/panel.html",
            "<!doctype html><body style=\"background: transparent\">"
            "<div style=\"background: #ff0000\" data-rect=\"0 0 40 30\" data-cursor=\"pointer\" "
            "data-popup=\"10 30 50 20\" data-popup-color=\"#00ff00\"></div></body>\n");
  kst::cef::InstallPanelInput();
  Start();
  VELTWidget widget = velt::sim::CreateWidget();
  const auto noOptions = ib::json::JsonValue(ib::json::JsonValue::Object());
  auto proxy = kst::WindowOverlayProxy::Create(PanelUrl(), widget, norvik::Rect<double>(0, 0, 100, 80), 1.0,
                                               true, true, noOptions);
  Win32BrowserView* view = ViewOf(proxy);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsOffscreen());
  view->SetVisible(true);  // as the provider suite shows a new panel
  HWND window = view->GetPanelWindow();
  ASSERT_TRUE(PumpUntil([&] { return view->GetRenderer() && view->GetRenderer()->HasContent(); }));
  auto classCursor = [&] { return reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR)); };
  PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(PumpUntil([&] { return classCursor() == LoadCursorW(nullptr, IDC_HAND); }));
  PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(70, 70));
  EXPECT_TRUE(PumpUntil([&] { return classCursor() == LoadCursorW(nullptr, IDC_ARROW); }));

  EXPECT_EQ(PresentedPixel(window, 20, 40), 0u);
  auto click = [&](int x, int y) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  click(10, 10);
  EXPECT_TRUE(PumpUntil([&] { return PresentedPixel(window, 20, 40) == 0xFF00FF00u; }));
  EXPECT_EQ(view->GetRenderer()->GetPopupRect(), CefRect(10, 30, 50, 20));
  EXPECT_EQ(PresentedPixel(window, 5, 5), 0xFFFF0000u);  // the view beside the popup
  EXPECT_EQ(PresentedPixel(window, 65, 40), 0u);
  click(10, 10);
  EXPECT_TRUE(PumpUntil([&] { return view->GetRenderer()->GetPopupRect().IsEmpty(); }));
  EXPECT_TRUE(PumpUntil([&] { return PresentedPixel(window, 20, 40) == 0u; }));
  EXPECT_EQ(PresentedPixel(window, 5, 5), 0xFFFF0000u);
  proxy->Close();
  proxy.reset();
  Win32BrowserView::SetWindowProcedure(nullptr);
  kst::cef::SetPanelHookProcedure(nullptr);
}

TEST_F(WinPanel, WindowedPanelsKeepTheirPagesFrameAsTheirHitTestMask) {
  Start();
  ASSERT_EQ(ib::gHostPropertySuite->SetProperty(IB_FOURCC('M', 'B', 'R', 'S'), IB_FOURCC('G', 'P', 'U', 'F'),
                                                0, 0x100),
            0);
  HWND hostWindow = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                                    nullptr, nullptr);
  VELTWidget widget = velt::sim::AdoptWidget(hostWindow);
  const auto noOptions = ib::json::JsonValue(ib::json::JsonValue::Object());
  auto proxy = kst::WindowOverlayProxy::Create(PanelUrl(), widget, norvik::Rect<double>(0, 0, 100, 80), 1.0,
                                               true, false, noOptions);
  Win32BrowserView* view = ViewOf(proxy);
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->IsOffscreen());
  ASSERT_TRUE(PumpUntil([&] { return view->GetHitTestMask() && !view->GetHitTestMask()->pixels.empty(); }));
  RECT client{};
  GetClientRect(view->GetPanelWindow(), &client);
  EXPECT_EQ(view->GetHitTestMask()->size, norvik::Size<double>(client.right, client.bottom));
  // The red block is content; beside it the panel is transparent to the pointer.
  EXPECT_TRUE(view->HitTest(norvik::Point<double>(10, 10)));
  EXPECT_TRUE(view->HitTest(norvik::Point<double>(39, 29)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(40, 10)));
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(60, 60)));
  proxy->Close();
  proxy.reset();
  DestroyWindow(hostWindow);
}

}  // namespace
}  // namespace spine_test
