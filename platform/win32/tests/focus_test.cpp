// Keyboard focus, activation and the foreground window: per-thread focus with its messages, and a
// foreground that moves between threads.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "conformance/conformance.h"

namespace {

// Tests which window has the focus, which is active and which is in front, and the messages sent
// when these change. FocusMessages cuts the log of RecordingWindow down to focus and activation
// messages in order of arrival, so tests can compare exact sequences. The Focus fixture starts
// each test with top_ in the foreground and an empty log, while OtherThreadWindow supplies a
// window owned by another thread for the cases where focus may not or does not cross threads.
std::vector<Recorded> FocusMessages() {
  std::vector<Recorded> out;
  for (auto& r : RecordingWindow::Log()) {
    if (r.message == WM_SETFOCUS || r.message == WM_KILLFOCUS || r.message == WM_ACTIVATE) out.push_back(r);
  }
  return out;
}

// A window on a thread of its own, alive until the object goes away.
class OtherThreadWindow {
 public:
  OtherThreadWindow() {
    std::promise<HWND> made;
    auto madeFuture = made.get_future();
    thread_ = std::thread([this, &made] {
      HWND hwnd = RecordingWindow::Create();
      made.set_value(hwnd);
      // The thread sleeps here and runs no message loop; it only keeps the window alive, since a
      // thread's windows go when it ends.
      done_.get_future().wait();
      DestroyWindow(hwnd);
    });
    // Waits until the other thread has made its window, so hwnd() is valid as soon as the
    // constructor returns.
    hwnd_ = madeFuture.get();
  }
  ~OtherThreadWindow() {
    // Has to come before the join: the thread waits for this signal and would otherwise never end.
    done_.set_value();
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  std::promise<void> done_;
  std::thread thread_;
  HWND hwnd_ = nullptr;
};

class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = RecordingWindow::Create(nullptr, WS_POPUP);
    child_ = RecordingWindow::Create(top_, WS_CHILD);
    // Also makes top_ the active window and gives it the focus, the state that the tests start
    // from.
    ASSERT_TRUE(SetForegroundWindow(top_));
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    // Takes child_ and any other children that a test added along with it.
    DestroyWindow(top_);
    RecordingWindow::Log().clear();
  }
  HWND top_ = nullptr;
  HWND child_ = nullptr;
};

TEST_F(Focus, SetFocusSendsKillToTheOldAndSetToTheNewAndAnswersTheOld) {
  EXPECT_EQ(GetFocus(), top_);
  EXPECT_EQ(SetFocus(child_), top_);
  EXPECT_EQ(GetFocus(), child_);
  auto log = FocusMessages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].hwnd, top_);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_KILLFOCUS));
  // Each message names the other side in wParam: WM_KILLFOCUS the window gaining the focus,
  // WM_SETFOCUS the one losing it.
  EXPECT_EQ(log[0].wParam, reinterpret_cast<WPARAM>(child_));
  EXPECT_EQ(log[1].hwnd, child_);
  EXPECT_EQ(log[1].message, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(top_));

  RecordingWindow::Log().clear();
  EXPECT_EQ(SetFocus(child_), child_);  // already there: no messages
  EXPECT_TRUE(FocusMessages().empty());

  // Null takes the focus away without a successor, so only WM_KILLFOCUS is sent, and the thread's
  // active window stays as it was.
  EXPECT_EQ(SetFocus(nullptr), child_);
  EXPECT_EQ(GetFocus(), nullptr);
  ASSERT_EQ(FocusMessages().size(), 1u);
  EXPECT_EQ(FocusMessages()[0].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(GetActiveWindow(), top_);
}

TEST_F(Focus, RefusedTargetsLeaveTheFocusWhereItWas) {
  HWND disabledParent = RecordingWindow::Create(top_, WS_CHILD | WS_DISABLED);
  HWND inside = RecordingWindow::Create(disabledParent, WS_CHILD);
  OtherThreadWindow other;
  HWND gone = RecordingWindow::Create();
  DestroyWindow(gone);
  // In order: a disabled window, an enabled one inside a disabled parent, one of another thread,
  // and one already destroyed.
  for (HWND target : {disabledParent, inside, other.hwnd(), gone}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(target));
    // Null alone could also mean that nothing had the focus before, so GetFocus is asked as well.
    EXPECT_EQ(SetFocus(target), nullptr);
    EXPECT_EQ(GetFocus(), top_);
  }
}

TEST_F(Focus, ForegroundIsTheTopLevelWindowAndTakesTheFocus) {
  HWND second = RecordingWindow::Create(nullptr, WS_POPUP);
  HWND secondChild = RecordingWindow::Create(second, WS_CHILD);
  RecordingWindow::Log().clear();
  // A child is passed in, but its top-level window comes to the front and receives the focus.
  EXPECT_TRUE(SetForegroundWindow(secondChild));
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetFocus(), second);
  auto log = FocusMessages();
  ASSERT_EQ(log.size(), 4u);
  // Activation is settled before focus: top_ is deactivated, second activated, and only then does
  // the focus leave one and reach the other.
  EXPECT_EQ(log[0].hwnd, top_);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(log[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
  EXPECT_EQ(log[1].hwnd, second);
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(log[2].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(log[3].message, static_cast<UINT>(WM_SETFOCUS));

  DestroyWindow(second);
  // Destroying the front window does not bring top_ back; the foreground and the focus stay empty.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(SetForegroundWindow(second));
}

TEST_F(Focus, AnotherThreadInFrontTakesThisThreadsActiveWindowAndFocus) {
  SetFocus(child_);
  OtherThreadWindow other;
  RecordingWindow::Log().clear();
  EXPECT_TRUE(SetForegroundWindow(other.hwnd()));
  EXPECT_EQ(GetForegroundWindow(), other.hwnd());
  EXPECT_NE(GetWindowThreadProcessId(GetForegroundWindow(), nullptr), GetCurrentThreadId());
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  auto log = FocusMessages();
  // Activation is lost by the top-level window and focus by the child that held it, so the two
  // messages go to different windows.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].hwnd, top_);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(log[1].hwnd, child_);
  EXPECT_EQ(log[1].message, static_cast<UINT>(WM_KILLFOCUS));

  // Focusing one of its own windows does not bring a background thread to the front.
  SetFocus(child_);
  EXPECT_EQ(GetFocus(), child_);
  EXPECT_EQ(GetForegroundWindow(), other.hwnd());
}

}  // namespace
