// Window timers: WM_TIMER when due, timer procedures, replacement, killing and thread affinity.
#include <gtest/gtest.h>

#include <thread>

#include "conformance.h"

namespace {

// Checks timers on windows and on threads, mostly by setting one, moving time on with LetTimePass
// and counting what DispatchDueTimers retrieves. Dispatching sends each message on to a window
// procedure, where RecordingWindow logs it, or to CountingTimerProc, which leaves its results in
// globals. The last test makes its window on a second thread, because timer messages go to the
// thread that set the timer.
class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestClock();
    RecordingWindow::Log().clear();
    hwnd_ = RecordingWindow::Create();
    DrainMessages();
    // Creating the window and draining the queue may have logged messages, so the log is emptied
    // once more before the test body runs.
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    // A test may already have destroyed the window, as DestroyingTheWindowEndsItsTimers does.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    DrainMessages();
  }
  // Timer messages that can be retrieved now, dispatched.
  int DispatchDueTimers() {
    int n = 0;
    MSG msg;
    // The null window filter also lets through timers that belong to no window, which a filter on
    // hwnd_ would miss.
    while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
      DispatchMessageW(&msg);
      ++n;
    }
    return n;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Timers, WindowTimerPostsTimerMessagesWhenDue) {
  ASSERT_NE(SetTimer(hwnd_, 7, 50, nullptr), 0u);
  EXPECT_EQ(DispatchDueTimers(), 0);
  LetTimePass(60);
  MSG msg{};
  ASSERT_TRUE(GetMessageW(&msg, hwnd_, WM_TIMER, WM_TIMER));
  EXPECT_EQ(msg.message, UINT{WM_TIMER});
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.hwnd, hwnd_);
  DispatchMessageW(&msg);
  EXPECT_EQ(RecordingWindow::Messages(WM_TIMER, WM_TIMER).size(), 1u);
  // One message however long the thread did not look: timers do not pile up.
  LetTimePass(500);
  // 500 ms cover ten periods of 50 ms, yet a single message comes out.
  EXPECT_EQ(DispatchDueTimers(), 1);
  EXPECT_TRUE(KillTimer(hwnd_, 7));
  LetTimePass(60);
  EXPECT_EQ(DispatchDueTimers(), 0);
  EXPECT_FALSE(KillTimer(hwnd_, 7));
}

// A timer procedure gets no context pointer, so it reports through globals; tests reset the count
// before they set a timer.
int gProcCalls = 0;
UINT_PTR gProcId = 0;
void CALLBACK CountingTimerProc(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) {
    ++gProcCalls;
    gProcId = id;
  }
}

TEST_F(Timers, TimerProcedureIsCalledInsteadOfTheWindowProcedure) {
  gProcCalls = 0;
  ASSERT_NE(SetTimer(hwnd_, 3, 20, CountingTimerProc), 0u);
  LetTimePass(30);
  // The message is still retrieved and counted here; DispatchMessageW then calls the procedure
  // instead of the window's, which is why the log stays empty.
  EXPECT_EQ(DispatchDueTimers(), 1);
  EXPECT_EQ(gProcCalls, 1);
  EXPECT_EQ(gProcId, 3u);
  EXPECT_TRUE(RecordingWindow::Messages(WM_TIMER, WM_TIMER).empty());
  KillTimer(hwnd_, 3);
}

TEST_F(Timers, ThreadTimersGetTheirOwnIds) {
  gProcCalls = 0;
  // Without a window the id passed in is not used: the returned one is what the procedure receives
  // and what KillTimer needs.
  UINT_PTR id = SetTimer(nullptr, 0, 20, CountingTimerProc);
  ASSERT_NE(id, 0u);
  LetTimePass(30);
  EXPECT_EQ(DispatchDueTimers(), 1);
  EXPECT_EQ(gProcCalls, 1);
  EXPECT_EQ(gProcId, id);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(Timers, SettingTheSameTimerAgainReplacesIt) {
  SetTimer(hwnd_, 1, 100, nullptr);
  LetTimePass(60);
  SetTimer(hwnd_, 1, 100, nullptr);  // restarts the period
  LetTimePass(60);
  // 120 ms after the first call but only 60 ms after the second, so nothing is due; 50 ms more
  // make 110, past the period of 100.
  EXPECT_EQ(DispatchDueTimers(), 0);
  LetTimePass(50);
  EXPECT_EQ(DispatchDueTimers(), 1);
  KillTimer(hwnd_, 1);
}

TEST_F(Timers, ElapseBelowTheMinimumIsRaisedToIt) {
  SetTimer(hwnd_, 2, 0, nullptr);
  LetTimePass(USER_TIMER_MINIMUM + 2);
  EXPECT_EQ(DispatchDueTimers(), 1);
  KillTimer(hwnd_, 2);
}

TEST_F(Timers, DestroyingTheWindowEndsItsTimers) {
  SetTimer(hwnd_, 4, 10, nullptr);
  DestroyWindow(hwnd_);
  LetTimePass(20);
  EXPECT_EQ(DispatchDueTimers(), 0);
}

TEST_F(Timers, TickCountFollowsTheClock) {
  ULONGLONG before = GetTickCount64();
  LetTimePass(250);
  EXPECT_GE(GetTickCount64() - before, 250u);
}

TEST_F(Timers, WaitingThreadWakesForItsTimer) {
  DWORD waiterId = 0;
  std::atomic<bool> ready{false};
  std::atomic<bool> fired{false};
  std::thread waiter([&] {
    HWND own = RecordingWindow::Create();
    SetTimer(own, 9, 40, nullptr);
    waiterId = GetCurrentThreadId();
    // Set only once the timer exists: time moved on before that would not count towards its 40 ms,
    // and the waiter could block for good.
    ready = true;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_TIMER) {
        fired = true;
        KillTimer(own, 9);
        // WM_QUIT makes GetMessageW return 0, which ends the loop and lets the join return.
        PostQuitMessage(0);
      }
    }
    DestroyWindow(own);
  });
  while (!ready) std::this_thread::yield();
  LetTimePass(50);
  waiter.join();
  EXPECT_TRUE(fired);
  (void)waiterId;
}

}  // namespace
