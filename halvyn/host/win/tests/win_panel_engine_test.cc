// Windows panels on the real engine: an off-screen overlay panel made by the provider suite gets its
// layered "Static" window and OpenGL context, and the engine's paints reach the window's pixels.
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "cef_pump.h"
#include "cef_runtime.h"
#include "client_handler.h"
#include "spine_fixture.h"
#include "standin/cef_runtime_testing.h"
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
  EXPECT_EQ(Call("Shutdown"), 0);
  EXPECT_EQ(kst::cef::GetPanelMessageHook(), nullptr);
}

}  // namespace
}  // namespace spine_test
