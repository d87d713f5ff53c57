// Window message targets on stand-in windows and host-event handlers on the simulated Velt library.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "win/host_event_handler.h"
#include "win/win_message_target.h"

namespace win_test {
namespace {

// Attaches message targets to small windows and pings them: the window's own procedure answers 1
// and each target on the way adds its number, so the sum tells who was passed. Targets then go in
// either order, under a foreign subclass or with the window itself, and the tests check which
// procedure is left and that destruction messages arrive once. The second half puts event handlers
// on simulated widgets and checks delivery, exceptions, deletion, a stale record and a change of
// target.
constexpr UINT kPing = WM_APP + 1;

// The window's own procedure records what reaches it.
std::vector<UINT>& OriginalLog() {
  // One log serves all windows of the class, so a test that counts messages must start from an
  // empty one.
  static std::vector<UINT> log;
  return log;
}
LRESULT CALLBACK OriginalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  OriginalLog().push_back(message);
  return message == kPing ? 1 : DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND NewWindow() {
  // A class name can be registered only once in a process's module, so the static makes later
  // calls reuse the first registration.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OriginalProc;
    wc.lpszClassName = u"HalvynTargetTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, u"HalvynTargetTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

WNDPROC ProcOf(HWND hwnd) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)); }

// Answers kPing with its own number plus what the chain below answers.
class Target : public kst::WinMessageTarget {
 public:
  Target(HWND hwnd, LRESULT number) : WinMessageTarget(hwnd), number_(number) {}
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    seen.push_back(message);
    // The chain below answers first, so that this target can add to it: 10 and 100 over the
    // window's own 1 give 111.
    result = CallPrevious(message, wParam, lParam);
    if (message == kPing) result += number_;
    // True makes result the answer the sender gets; the chain has already been called, so nothing
    // more is to be passed on.
    return true;
  }
  std::vector<UINT> seen;

 private:
  LRESULT number_;
};

class MessageTargetTest : public ::testing::Test {
 protected:
  void SetUp() override { OriginalLog().clear(); }
};

TEST_F(MessageTargetTest, SubclassingRoutesMessagesAndDetachRestoresTheProcedure) {
  HWND hwnd = NewWindow();
  EXPECT_THROW(Target(nullptr, 1), std::exception);
  {
    // The inner scope ends the target while the window lives on, so the checks after it see the
    // window detached.
    Target t(hwnd, 10);
    EXPECT_EQ(ProcOf(hwnd), kst::SharedWindowProc);
    EXPECT_EQ(t.GetPreviousProcedure(), OriginalProc);
    EXPECT_EQ(kst::WinMessageTarget::FromWindow(hwnd), &t);
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 11);
  }
  EXPECT_EQ(ProcOf(hwnd), OriginalProc);
  EXPECT_EQ(kst::WinMessageTarget::FromWindow(hwnd), nullptr);
  EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 1);
  DestroyWindow(hwnd);
}

TEST_F(MessageTargetTest, TwoTargetsOnOneWindowGoInEitherOrder) {
  for (bool latestFirst : {true, false}) {
    SCOPED_TRACE(latestFirst ? "latest goes first" : "earliest goes first");
    HWND hwnd = NewWindow();
    auto first = std::make_unique<Target>(hwnd, 10);
    auto second = std::make_unique<Target>(hwnd, 100);
    EXPECT_EQ(kst::WinMessageTarget::FromWindow(hwnd), second.get());
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 111);  // the latest first, down to the window's own
    (latestFirst ? second : first).reset();
    const Target& left = latestFirst ? *first : *second;
    EXPECT_EQ(kst::WinMessageTarget::FromWindow(hwnd), &left);
    // One target is still attached, so the window must not get its own procedure back yet,
    // whichever of the two went.
    EXPECT_EQ(ProcOf(hwnd), kst::SharedWindowProc);
    // The survivor's number plus the window's own 1, so the removed target is skipped both from
    // the top and from the middle of the chain.
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), latestFirst ? 11 : 101);
    (latestFirst ? first : second).reset();
    EXPECT_EQ(ProcOf(hwnd), OriginalProc);
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 1);
    DestroyWindow(hwnd);
  }
}

TEST_F(MessageTargetTest, NcDestroyReachesTheWindowsProcedureOnceAndTargetsForgetTheWindow) {
  HWND hwnd = NewWindow();
  // Both targets outlive the window, so their destructors run when there is no window left to
  // restore.
  Target first(hwnd, 1), second(hwnd, 2);
  DestroyWindow(hwnd);
  int ncDestroys = 0;
  // Each comparison adds 0 or 1; a message sent down the chain once for each target would give 2.
  for (UINT m : OriginalLog()) ncDestroys += m == WM_NCDESTROY;
  EXPECT_EQ(ncDestroys, 1);
  EXPECT_EQ(first.GetWindow(), nullptr);
  EXPECT_EQ(second.GetWindow(), nullptr);
  // With the window forgotten there is no chain to call, and the answer is 0.
  EXPECT_EQ(second.CallPrevious(WM_NCDESTROY, 0, 0), 0);
}

// Foreign code that subclasses the window after the target and may take itself off on WM_DESTROY.
WNDPROC gForeignPrevious = nullptr;
bool gForeignLeavesOnDestroy = false;
LRESULT CALLBACK ForeignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY && gForeignLeavesOnDestroy) {
    // Puts back the procedure it found. The current message is still passed on below, but the next
    // one no longer comes through here.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gForeignPrevious));
  }
  return CallWindowProcW(gForeignPrevious, hwnd, message, wParam, lParam);
}

TEST_F(MessageTargetTest, ForeignSubclassOnTopKeepsTheChainWorkingUntilTheWindowGoes) {
  for (bool leaves : {true, false}) {
    SCOPED_TRACE(leaves ? "foreign procedure leaves on WM_DESTROY" : "foreign procedure stays");
    // Both rounds write to the same log, so without this the second would count the first one's
    // messages too.
    OriginalLog().clear();
    gForeignLeavesOnDestroy = leaves;
    HWND hwnd = NewWindow();
    auto target = std::make_unique<Target>(hwnd, 10);
    gForeignPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForeignProc)));
    // The foreign procedure is on top, so WM_DESTROY comes through it first. If it leaves then,
    // WM_NCDESTROY starts at the target's procedure instead; either way the window's own procedure
    // must see both messages once.
    target->DestroyWindow();
    int destroys = 0, ncDestroys = 0;
    for (UINT m : OriginalLog()) destroys += m == WM_DESTROY, ncDestroys += m == WM_NCDESTROY;
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(ncDestroys, 1);
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

TEST_F(MessageTargetTest, DetachUnderAForeignSubclassLeavesMessagesFlowing) {
  HWND hwnd = NewWindow();
  auto target = std::make_unique<Target>(hwnd, 10);
  gForeignLeavesOnDestroy = false;
  gForeignPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForeignProc)));
  target.reset();
  // The foreign procedure stays: putting the window's own procedure back here would cut it out of
  // the chain.
  EXPECT_EQ(ProcOf(hwnd), ForeignProc);
  // The foreign procedure still calls the shared one it remembered, which must pass messages on
  // with no target left: 1, without the target's 10.
  EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 1);
  DestroyWindow(hwnd);
}

// ---- host-event handlers ----

class Handler : public kst::HostEventHandler {
 public:
  explicit Handler(VELTHostEventTarget target) : HostEventHandler(target) {}
  int32_t HandleEvent(uint32_t code, VELTCallContext, VELTDictionary) override {
    codes.push_back(code);
    // Noted during the event, because the order matters: at deletion the target must be forgotten
    // before the handler hears of it.
    targetAtEvent = GetTarget();
    if (code == kThrow) throw std::runtime_error("handler failed");
    return 7;
  }
  static constexpr uint32_t kThrow = 0x74687277;  // 'thrw'
  std::vector<uint32_t> codes;
  VELTHostEventTarget targetAtEvent = nullptr;
};

VELTHostEventTarget TargetOf(VELTWidget widget) {
  VELTHostEventTarget target = nullptr;
  EXPECT_EQ(VELTWidgetGetHostEventTarget(widget, &target), 0);
  return target;
}

TEST(HostEventHandlerTest, EventsReachTheHandlerAndDeletionForgetsTheTargetFirst) {
  velt::sim::Reset();
  VELTWidget widget = velt::sim::CreateWidget();
  Handler handler(TargetOf(widget));
  // Constructing with a target installs the handler at once, before any events are added.
  ASSERT_EQ(velt::sim::HandlerCount(widget), 1u);
  const uint32_t codes[] = {0x776C6F63, Handler::kThrow};  // 'wloc'
  handler.AddEvents(codes, 2);
  EXPECT_EQ(velt::sim::SendEvent(widget, codes[0]), 7);
  // The answer is 1 instead of the handler's usual 7, so the simulated host sees a failure code
  // and no exception.
  EXPECT_EQ(velt::sim::SendEvent(widget, Handler::kThrow), 1);  // an exception stays inside
  velt::sim::DeleteWidget(widget);
  ASSERT_EQ(handler.codes.back(), kst::HostEventHandler::kTargetDeleted);
  EXPECT_EQ(handler.targetAtEvent, nullptr);
  EXPECT_FALSE(handler.HasTarget());
}

TEST(HostEventHandlerTest, ARegistrationLeftBehindByADeadHandlerIsRefused) {
  velt::sim::Reset();
  VELTWidget widget = velt::sim::CreateWidget();
  const uint32_t code = 0x776C6F63;
  // Without a target it has no registration of its own, so the record below is the only one and
  // outlives the handler.
  auto handler = std::make_unique<Handler>(nullptr);
  // What the host keeps when removing a handler failed: a record naming it.
  const VELTHandlerRecord stale{handler.get(), &kst::HostEventTrampoline};
  ASSERT_EQ(VELTHostEventInstallHandler(TargetOf(widget), &stale, 1, &code), 0);
  // Shows that the record works while the handler lives, so the refusal below can only come from
  // the handler's end.
  EXPECT_EQ(velt::sim::SendEvent(widget, code), 7);
  handler.reset();
  // The record still holds the freed handler's address, so it must be recognised as dead without
  // reading the object.
  EXPECT_EQ(velt::sim::SendEvent(widget, code), kVELTEventNotHandled);
}

TEST(HostEventHandlerTest, MovingToAnotherTargetLeavesTheOldOne) {
  velt::sim::Reset();
  VELTWidget a = velt::sim::CreateWidget(), b = velt::sim::CreateWidget();
  Handler handler(TargetOf(a));
  handler.SetTarget(TargetOf(a));
  // Setting the same target again must not install a second time, or events would arrive twice.
  EXPECT_EQ(velt::sim::HandlerCount(a), 1u);
  handler.SetTarget(TargetOf(b));
  EXPECT_EQ(velt::sim::HandlerCount(a), 0u);
  EXPECT_EQ(velt::sim::HandlerCount(b), 1u);
  handler.Remove();
  EXPECT_EQ(velt::sim::HandlerCount(b), 0u);
  EXPECT_FALSE(handler.RemoveFailed());
}

}  // namespace
}  // namespace win_test
