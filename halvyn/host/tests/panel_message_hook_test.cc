// The hook's routing: what a peek and a removal do to the message, the host and the pages, by action.
#include "panel_message_hook.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "panel_test_support.h"
#include "plugin_state.h"

namespace input_test {
namespace {

using kst::cef::RouteHookedKeyMessage;
using kst::cef::RouteHookedMouseMessage;

class Hook : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    frame_ = std::make_unique<TestPanel>(RECT{-1500, -300, -1100, 0}, 2.0, 0);
    widget_ = std::make_unique<TestPanel>(RECT{0, 0, 200, 100}, 1.0, 1);
    session().views = {frame_->view.get(), widget_->view.get()};
    frame_->Subscribe("notifierGroupOS");
    widget_->Subscribe("notifierGroupOS");
    // A host window under the frame panel, 100 pixels further left and up.
    host_ = CreateWindowExW(0, PanelClass(), u"host", WS_POPUP | WS_VISIBLE, -1600, -400, 800, 600, nullptr,
                            nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(host_);
    session().views.clear();
    frame_.reset();
    widget_.reset();
    InputTest::TearDown();
  }
  // Peeks, then removes, a copy of the message each time; answers what each left of it.
  std::pair<MSG, MSG> PeekThenRemove(const MSG& message, bool key = false) {
    MSG peeked = message, removed = message;
    (key ? RouteHookedKeyMessage : RouteHookedMouseMessage)(false, peeked);
    (key ? RouteHookedKeyMessage : RouteHookedMouseMessage)(true, removed);
    return {peeked, removed};
  }
  std::unique_ptr<TestPanel> frame_, widget_;
  HWND host_ = nullptr;
};

TEST_F(Hook, ToTheHostOnceOnRemoval) {
  frame_->view->SetPointerPropagationMode(1);
  auto [peeked, removed] = PeekThenRemove(Message(frame_->window, WM_LBUTTONDOWN, MK_LBUTTON, Words(10, 10)));
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(removed.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(sim::UI().handledMessages, 1);

  frame_->view->SetKeyboardPropagationMode(1);
  auto [keyPeeked, keyRemoved] = PeekThenRemove(Message(frame_->window, WM_KEYDOWN, 'A', 1), true);
  EXPECT_EQ(keyPeeked.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(keyRemoved.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(sim::UI().handledMessages, 2);
}

TEST_F(Hook, ToTheBrowserReaddressesAMessageForAnotherWindowWithItsPointMapped) {
  frame_->view->SetPointerPropagationMode(2);
  // (150, 130) in the host window is (50, 30) in the panel window.
  auto [peeked, removed] = PeekThenRemove(Message(host_, WM_MOUSEMOVE, 0, Words(150, 130)));
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(removed.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(removed.hwnd, frame_->window);
  EXPECT_EQ(GET_X_LPARAM(removed.lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(removed.lParam), 30);
  // Left of and above the panel the mode still decides, and the mapped point is negative.
  MSG edge = Message(host_, WM_LBUTTONUP, 0, Words(95, 90));
  RouteHookedMouseMessage(true, edge);
  EXPECT_EQ(edge.hwnd, frame_->window);
  EXPECT_EQ(GET_X_LPARAM(edge.lParam), -5);
  EXPECT_EQ(GET_Y_LPARAM(edge.lParam), -10);
  EXPECT_EQ(sim::UI().handledMessages, 0);
}

TEST_F(Hook, OutsideMovesAreReportedOnRemovalOnly) {
  frame_->view->SetPointerPropagationMode(3);
  // Far from the panel, in the host window.
  MSG move = Message(host_, WM_MOUSEMOVE, 0, Words(700, 500));
  auto [peeked, removed] = PeekThenRemove(move);
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(removed.hwnd, host_);
  EXPECT_EQ(frame_->browser->Notices(), std::vector<std::string>{"notifierGroupOS externalMouseMove"});
  EXPECT_EQ(widget_->browser->Notices(), std::vector<std::string>{"notifierGroupOS externalMouseMove"});

  // Not while the host window holds the capture, and never for a mouse down.
  SetCapture(host_);
  RouteHookedMouseMessage(true, move);
  ReleaseCapture();
  MSG down = Message(host_, WM_LBUTTONDOWN, 0, Words(700, 500));
  RouteHookedMouseMessage(true, down);
  EXPECT_EQ(frame_->browser->Notices().size(), 1u);
}

TEST_F(Hook, WithoutTheFramePanelOutsideInputReachesTheOtherPagesOnce) {
  factory_->frame->suspended = true;
  ASSERT_FALSE(kst::HasActiveMainFramePanel());
  PeekThenRemove(Message(host_, WM_LBUTTONDOWN, 0, Words(700, 500)));
  EXPECT_EQ(widget_->browser->Notices(), std::vector<std::string>{"notifierGroupOS externalMouseDown"});
  // The panel whose own window got the message hears nothing.
  PeekThenRemove(Message(widget_->window, WM_MOUSEMOVE, 0, Words(5, 5)));
  EXPECT_EQ(widget_->browser->Notices().size(), 1u);
  // Keys are not routed at all.
  auto [peeked, removed] = PeekThenRemove(Message(widget_->window, WM_KEYDOWN, 'A', 1), true);
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(removed.message, static_cast<UINT>(WM_KEYDOWN));
  factory_->frame->suspended = false;
}

TEST_F(Hook, KeysForTheBrowserAreReportedAndReaddressedWhileTheViewLives) {
  frame_->view->SetKeyboardPropagationMode(2);
  auto [peeked, removed] = PeekThenRemove(Message(host_, WM_KEYDOWN, VK_F5, 1), true);
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(removed.hwnd, frame_->window);
  EXPECT_EQ(frame_->browser->Notices(), std::vector<std::string>{"notifierGroupOS externalKeyEvent"});

  // The notices pump the runtime; the view closing meanwhile keeps the message where it was.
  session().work = [&] {
    frame_->view->MarkClosed();
    DestroyWindow(frame_->window);
  };
  MSG key = Message(host_, WM_KEYUP, VK_F5, 1);
  RouteHookedKeyMessage(true, key);
  session().work = nullptr;
  EXPECT_EQ(key.hwnd, host_);
  EXPECT_EQ(key.message, static_cast<UINT>(WM_KEYUP));
}

// A frame panel whose page drew only its left 50 pixels.
class LeftHalfView : public WindowView {
 public:
  using WindowView::WindowView;
  bool HitTest(const norvik::Point<double>& pixels) const override { return pixels.x < 50; }
};

TEST_F(Hook, AWheelOverThePanelsContentIsTheBrowsersWhateverTheMode) {
  CefRefPtr<LeftHalfView> view = new LeftHalfView(RECT{-1500, -300, -1100, 0}, 1.0, 0);
  view->SetPointerPropagationMode(1);
  session().views = {view.get()};
  // The wheel's point is on the screen; over content it goes to the panel window as it is.
  const LPARAM overContent = Words(-1480, -290);
  auto [peeked, removed] = PeekThenRemove(Message(host_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), overContent));
  EXPECT_EQ(peeked.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(removed.message, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(removed.hwnd, view->window());
  EXPECT_EQ(removed.lParam, overContent);
  // Beside the content the mode decides: the host's window keeps it.
  auto [peekedBeside, removedBeside] =
      PeekThenRemove(Message(host_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), Words(-1420, -290)));
  EXPECT_EQ(peekedBeside.message, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(removedBeside.hwnd, host_);
  EXPECT_EQ(sim::UI().handledMessages, 0);
}

TEST_F(Hook, RoutingFailuresStayInsideTheHook) {
  CefRefPtr<BrokenView> broken = new BrokenView(RECT{-1500, -300, -1100, 0}, 1.0, 0);
  broken->SetPointerPropagationMode(2);
  session().views = {broken.get()};
  MSG message = Message(broken->window(), WM_MOUSEMOVE, 0, Words(5, 5));
  EXPECT_NO_THROW(kst::cef::RoutePanelHookMessage(HC_ACTION, PM_REMOVE, &message));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_MOUSEMOVE));
  // Other codes and no message are left alone.
  EXPECT_NO_THROW(kst::cef::RoutePanelHookMessage(HC_ACTION, PM_REMOVE, nullptr));
  EXPECT_NO_THROW(kst::cef::RoutePanelHookMessage(1, PM_REMOVE, &message));
}

}  // namespace
}  // namespace input_test
