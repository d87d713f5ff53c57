// The plug-in started against the simulated host with a session whose views are test views over real
// stand-in windows: the application frame's panel and panels hosted in host widgets.
#pragma once

#include <windows.h>

#include <vector>

#include "extension_manager.h"
#include "plugin_state.h"
#include "spine_fixture.h"
#include "win32_standin_input.h"
#include "win32_standin_ui.h"

namespace input_test {

using namespace spine_test;

// Registers the window class on the first call and keeps the outcome in a function static, so
// later views reuse it; registering the same name twice would fail.
inline const char16_t* PanelClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"InputTestPanel";
    return RegisterClassW(&wc) != 0;
  }();
  return registered ? u"InputTestPanel" : nullptr;
}

// A panel view on a top-level stand-in window; positions map with ClientToScreen, no scaling.
class WindowView : public TestView {
 public:
  // CreateWindowExW takes a size, so the right and bottom edges become differences: {100, 50, 300,
  // 150} gives a window of 200 by 100 at 100, 50.
  WindowView(const RECT& screen, double viewScale, int32_t hosted) {
    scale = viewScale;
    window_ = CreateWindowExW(0, PanelClass(), u"panel", WS_POPUP | WS_VISIBLE, screen.left, screen.top,
                              screen.right - screen.left, screen.bottom - screen.top, nullptr, nullptr,
                              nullptr, nullptr);
    SetHostedInWidget(hosted);
  }
  // The check lets a test destroy the window before the view's last reference goes.
  ~WindowView() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  void* GetWindowHandle() const override { return window_; }
  norvik::Rect<int> GetWindowBounds() const override {
    RECT r{};
    if (!GetWindowRect(window_, &r)) return {};
    return norvik::Rect<int>(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // The outputs are written on success only; once the window is gone the caller's values stay as
  // they were.
  bool ViewToScreen(int x, int y, int& screenX, int& screenY) override {
    POINT p{x, y};
    if (!IsWindow(window_) || !ClientToScreen(window_, &p)) return false;
    screenX = p.x;
    screenY = p.y;
    return true;
  }
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

class InputSession : public kst::cef::HostSession {
 public:
  explicit InputSession(std::shared_ptr<kst::cef::ExtensionManager> r) : registry(std::move(r)) {}
  bool IsActive() const override { return active; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry; }
  // The walk runs over a copy that holds its own references, so a visitor may add or clear views.
  // Each view is tested for being closed when its turn comes.
  void ForEachBrowserView(const std::function<bool(kst::cef::BrowserView&)>& visitor) override {
    std::vector<CefRefPtr<kst::cef::BrowserView>> copy = views;
    for (auto& v : copy)
      if (!v->IsClosed() && !visitor(*v)) break;
  }
  // The count rises first, so the work sees the number of its own round, starting at 1.
  void DoMessageLoopWork() override {
    ++rounds;
    if (work) work();
  }
  void Close() override { active = false; }

  std::shared_ptr<kst::cef::ExtensionManager> registry;
  std::vector<CefRefPtr<kst::cef::BrowserView>> views;
  std::function<void()> work;
  bool active = true;
  int rounds = 0;
};

class InputFactory : public kst::cef::RuntimeFactory {
 public:
  // The pump runs the session's work as it does over the engine.
  bool IsInitialized() const override { return true; }
  // The session is kept here as well, which is how the fixture reaches what the plug-in started.
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& s) override {
    session = std::make_shared<InputSession>(s.registry);
    return session;
  }
  std::shared_ptr<InputSession> session;
};

class InputTest : public SpineTest {
 protected:
  // The factory must be in place before StartAndRun, because the start creates its session through
  // it.
  void SetUp() override {
    SpineTest::SetUp();
    runtime_ = std::make_shared<InputFactory>();
    kst::cef::SetRuntimeFactory(runtime_);
    StartAndRun();
    ASSERT_TRUE(runtime_->session);
    ASSERT_TRUE(kst::HasActiveMainFramePanel());
  }
  // Menu mode, held keys and extra info would otherwise carry over into the next test. The list
  // lets go of its views before the base class tears down.
  void TearDown() override {
    win32_standin::SetThreadMenuMode(0);
    win32_standin::ReleaseAllAsyncKeys();
    SetMessageExtraInfo(0);
    runtime_->session->views.clear();
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
  }
  // The list and the caller share ownership: the window lasts until both have let go.
  CefRefPtr<WindowView> AddView(const RECT& screen, double scale, int32_t hosted) {
    CefRefPtr<WindowView> view = new WindowView(screen, scale, hosted);
    runtime_->session->views.push_back(view.get());
    return view;
  }
  InputSession& session() { return *runtime_->session; }

  std::shared_ptr<InputFactory> runtime_;
};

inline MSG Message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  return msg;
}

// Client or screen coordinates as Windows packs them: two signed 16-bit words.
inline LPARAM Words(int x, int y) {
  // Narrowing to 16 bits first keeps a negative x out of the upper word: Words(-5, 10) is
  // 0x000AFFFB.
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

}  // namespace input_test
