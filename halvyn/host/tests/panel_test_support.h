// A test view with a recording browser on a stand-in window, as the panel window procedure and the
// hook see a panel.
#pragma once

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input_fixture.h"
#include "panel_window_procedure.h"
#include "test_browser_view.h"

namespace input_test {

// A recording browser: the input events the window procedure hands it.
class RecordingBrowser : public view_test::FakeBrowser {
 public:
  using FakeBrowser::FakeBrowser;
  struct Click {
    CefMouseEvent event;
    MouseButtonType button;
    bool up;
    int count;
  };
  void SendKeyEvent(const CefKeyEvent& event) override { keys.push_back(event); }
  void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool up, int count) override {
    clicks.push_back({event, type, up, count});
  }
  void SendMouseMoveEvent(const CefMouseEvent& event, bool) override { moves.push_back(event); }
  void SendMouseWheelEvent(const CefMouseEvent& event, int, int deltaY) override {
    wheels.push_back(event);
    wheelDeltas.push_back(deltaY);
  }
  void SendCaptureLostEvent() override { ++captureLost; }
  // The names of the notices sent to the page, in order.
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (auto& m : sent)
      if (std::string(m->GetName()) == "kstInvokeNotifier")
        out.push_back(std::string(m->GetArgumentList()->GetString(0)) + " " +
                      std::string(m->GetArgumentList()->GetString(2)));
    return out;
  }
  CefRefPtr<CefDictionaryValue> LastInformation() const {
    return sent.back()->GetArgumentList()->GetDictionary(3);
  }
  std::vector<CefKeyEvent> keys;
  std::vector<Click> clicks;
  std::vector<CefMouseEvent> moves, wheels;
  std::vector<int> wheelDeltas;
  int captureLost = 0;
};

// A panel of a test view on a stand-in window, left of and above the primary monitor.
class TestPanel : public kst::cef::PanelWindow {
 public:
  // A windowed panel (windowless false) keeps the frames it is painted as its hit-test mask.
  TestPanel(const RECT& screen, double scale, int32_t hosted, bool windowless = true)
      : browser(new RecordingBrowser(windowless)),
        view(new view_test::TestBrowserView(browser.get(), std::weak_ptr<kst::cef::BrowserViewOwner>(),
                                            "about:panel", scale)) {
    window = CreateWindowExW(0, PanelClass(), u"panel", WS_POPUP | WS_VISIBLE, screen.left, screen.top,
                             screen.right - screen.left, screen.bottom - screen.top, nullptr, nullptr,
                             nullptr, nullptr);
    view->window = window;
    view->SetHostedInWidget(hosted);
  }
  ~TestPanel() override {
    if (IsWindow(window)) DestroyWindow(window);
  }
  kst::cef::BrowserView& GetView() override { return *view; }
  HWND GetPanelWindow() const override { return window; }
  bool IsDetaching() const override { return false; }
  bool IsReleasingCapture() const override { return releasing; }
  void SetReleasingCapture(bool r) override { releasing = r; }
  void PaintWindow() override { ++renders; }
  HWND WindowFromPointExcluding(POINT) override { return under; }
  bool IsForegroundOnThisThread() const override { return foregroundHere; }
  LRESULT CallPreviousProcedure(UINT message, WPARAM, LPARAM) override {
    previous.push_back(message);
    return 0;
  }
  // The procedure's answer: consumed or not, and the result.
  std::pair<bool, LRESULT> Send(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool consumed = kst::cef::PanelWindowProc(*this, message, wParam, lParam, result);
    return {consumed, result};
  }
  void Subscribe(const char* group) { view->SetNotifier(group, true); }

  CefRefPtr<RecordingBrowser> browser;
  CefRefPtr<view_test::TestBrowserView> view;
  HWND window = nullptr;
  bool releasing = false;
  int renders = 0;
  HWND under = nullptr;
  bool foregroundHere = false;
  std::vector<UINT> previous;
};

// A view whose position cannot be read: routing fails inside the hook.
class BrokenView : public WindowView {
 public:
  using WindowView::WindowView;
  bool ViewToScreen(int, int, int&, int&) override { throw std::runtime_error("gone"); }
};

}  // namespace input_test
