// Window timers driven by the test clock and the test thread's message loop.
#include "norvik/timer.h"

#include <gtest/gtest.h>
#include <win32_standin.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <thread>
#include "message_pump.h"

namespace norvik::thread {
namespace {

using test_support::Pump;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_standin::UseManualClock();
    Pump();
  }
  void TearDown() override { Pump(); }

  // Lets time pass in steps of the timer's period and dispatches the ticks.
  void Advance(int milliseconds) {
    win32_standin::AdvanceClock(milliseconds);
    Pump();
  }
  static UINT OnlyRequestedElapse() {
    auto timers = win32_standin::ThreadTimers();
    EXPECT_EQ(timers.size(), 1u);
    return timers.empty() ? 0 : timers[0].requestedElapse;
  }
};

TEST_F(TimerTest, PeriodsAreRoundedToTheNearestMillisecond) {
  struct Case {
    double seconds;
    UINT elapse;
  } cases[] = {{0.0004, 0}, {0.0005, 1}, {1.5, 1500}, {1.0 / 60, 17}};
  auto timer = Timer::Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    timer->Start(c.seconds);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(OnlyRequestedElapse(), c.elapse);  // a second Start leaves one window timer
  }
}

TEST_F(TimerTest, TicksCallTheHandlerUntilStopped) {
  auto timer = Timer::Create();
  int calls = 0;
  std::shared_ptr<Timer> seen;
  timer->SetHandler(nullptr, [&](const std::shared_ptr<Timer>& t) {
    seen = t;
    if (++calls == 3) t->Stop();
  });
  timer->Start(0.1);
  Advance(50);
  EXPECT_EQ(calls, 0);
  for (int i = 0; i < 5; ++i) Advance(100);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seen, timer);
  EXPECT_FALSE(timer->IsRunning());
  seen.reset();
}

TEST_F(TimerTest, AnOwnerThatIsGoneSilencesTheHandler) {
  auto timer = Timer::Create();
  auto owner = std::make_shared<TimerOwner>();
  int calls = 0;
  timer->SetHandler(owner, [&](const std::shared_ptr<Timer>&) { ++calls; });
  timer->Start(0.02);
  Advance(20);
  EXPECT_EQ(calls, 1);
  owner.reset();
  Advance(20);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(timer->IsRunning());
}

TEST_F(TimerTest, ExceptionsFromTheHandlerStayInTheTick) {
  auto timer = Timer::Create();
  int calls = 0;
  timer->SetHandler(nullptr, [&](const std::shared_ptr<Timer>&) {
    ++calls;
    throw std::runtime_error("handler");
  });
  timer->Start(0.01);
  Advance(10);
  Advance(10);
  EXPECT_EQ(calls, 2);
}

TEST_F(TimerTest, ReleasedOnAnotherThreadAQueuedTickFindsNothing) {
  auto timer = Timer::Create();
  int calls = 0;
  timer->SetHandler(nullptr, [&](const std::shared_ptr<Timer>&) { ++calls; });
  timer->Start(0.01);
  win32_standin::AdvanceClock(10);
  MSG tick{};
  ASSERT_TRUE(PeekMessageW(&tick, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  std::thread([t = std::move(timer)]() mutable { t.reset(); }).join();
  DispatchMessageW(&tick);
  EXPECT_EQ(calls, 0);
  Pump();  // the window closes itself on this thread
  EXPECT_TRUE(win32_standin::ThreadTimers().empty());
}

TEST_F(TimerTest, TheLastReferenceMayGoInsideTheHandler) {
  auto timer = Timer::Create();
  std::weak_ptr<Timer> watch = timer;
  int calls = 0;
  timer->SetHandler(nullptr, [&](const std::shared_ptr<Timer>&) {
    ++calls;
    timer.reset();
  });
  timer->Start(0.01);
  Advance(10);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(watch.expired());
  Advance(10);
  EXPECT_EQ(calls, 1);
}

// Mended: periods that do not fit the 32-bit elapse.
TEST_F(TimerTest, PeriodsOutsideTheElapseRange) {
  auto timer = Timer::Create();
  timer->Start(-1.0);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_TRUE(win32_standin::ThreadTimers().empty());
  timer->Start(std::nan(""));
  EXPECT_FALSE(timer->IsRunning());
  timer->Start(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_EQ(OnlyRequestedElapse(), UINT{USER_TIMER_MAXIMUM});
  timer->Start(5e6);
  EXPECT_EQ(OnlyRequestedElapse(), UINT{USER_TIMER_MAXIMUM});
  timer->Start(3e6);  // fits 32 bits, but beyond the longest period the system takes
  EXPECT_EQ(OnlyRequestedElapse(), UINT{USER_TIMER_MAXIMUM});
  timer->Start(0.25);
  EXPECT_EQ(OnlyRequestedElapse(), 250u);
}

// Mended: a SetTimer that fails (here: called from a thread that does not own the window) no longer
// marks the timer running.
TEST_F(TimerTest, AFailedStartIsNotRunning) {
  auto timer = Timer::Create();
  std::thread([&] { timer->Start(0.1); }).join();
  EXPECT_FALSE(timer->IsRunning());
}

TEST_F(TimerTest, WithoutAWindowTheTimerNeverRuns) {
  win32_standin::FailWindowCreations(1);
  auto timer = Timer::Create();
  timer->Start(0.1);
  EXPECT_FALSE(timer->IsRunning());
  timer->Stop();
}

}  // namespace
}  // namespace norvik::thread
