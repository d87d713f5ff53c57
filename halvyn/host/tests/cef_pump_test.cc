// The engine pump driven three ways: requests for work from any thread, the engine timer on the
// manual clock, and direct calls.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cef_pump.h"
#include "extension_manager.h"
#include "spine_fixture.h"
#include "win32_standin.h"

namespace spine_test {
namespace {

class PumpSession : public kst::cef::HostSession {
 public:
  explicit PumpSession(std::shared_ptr<kst::cef::ExtensionManager> r) : registry(std::move(r)) {}
  bool IsActive() const override { return active; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry; }
  void DoMessageLoopWork() override {
    ++rounds;
    if (work) work();
  }
  void UpdateBrowserWindows() override { ++updates; }
  void Close() override { active = false; }
  std::shared_ptr<kst::cef::ExtensionManager> registry;
  std::function<void()> work;
  bool active = true;
  int rounds = 0, updates = 0;
};

class PumpFactory : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& s) override {
    session = std::make_shared<PumpSession>(s.registry);
    return session;
  }
  bool IsInitialized() const override { return initialized; }
  void Shutdown() override { initialized = false; }
  std::shared_ptr<PumpSession> session;
  bool initialized = true;
};

class Pump : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    win32_standin::UseManualClock();
    runtime_ = std::make_shared<PumpFactory>();
    kst::cef::SetRuntimeFactory(runtime_);
  }
  void TearDown() override {
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    win32_standin::UseSystemClock();
  }
  // Start-up with the runtime created and its dispatcher made, as the engine's start-up does.
  PumpSession& Start() {
    StartAndRun();
    kst::cef::EnsureMainThreadDispatcher();
    Drain();
    runtime_->session->rounds = 0;
    return *runtime_->session;
  }
  void Advance(uint64_t milliseconds) {
    win32_standin::AdvanceClock(milliseconds);
    Drain();
  }
  std::shared_ptr<PumpFactory> runtime_;
};

TEST_F(Pump, CountsBracketsAndReentry) {
  PumpSession& session = Start();
  struct Case {
    int32_t count, rounds;
  };
  for (Case c : {Case{0, 1}, Case{-7, 1}, Case{1, 1}, Case{50, 50}}) {
    SCOPED_TRACE(c.count);
    session.rounds = 0;
    sim::ClearCallLog();
    int nested = -1;
    session.work = [&] { nested = kst::cef::PumpCef(1, 0); };
    EXPECT_EQ(kst::cef::PumpCef(c.count, 0), c.rounds);
    EXPECT_EQ(session.rounds, c.rounds);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(Count(kIBExternalUISuiteName, 5), 2u * c.rounds);
    EXPECT_EQ(sim::UI().pumpDepth, 0);
    EXPECT_FALSE(sim::UI().pumpBracketMisuse);
  }
  // Work that throws still closes the bracket and clears the pumping flag.
  session.work = [] { throw std::runtime_error("engine"); };
  EXPECT_THROW(kst::cef::PumpCef(3, 0), std::runtime_error);
  EXPECT_EQ(sim::UI().pumpDepth, 0);
  EXPECT_FALSE(kst::cef::IsPumpingCef());
  session.work = nullptr;

  session.updates = 0;
  EXPECT_EQ(kst::cef::PumpCef(1, kst::cef::kPumpUpdateWindows), 1);
  EXPECT_EQ(session.updates, 1);
  session.active = false;
  EXPECT_EQ(kst::cef::PumpCef(1, 0), 0);
  session.active = true;
  runtime_->initialized = false;
  EXPECT_EQ(kst::cef::PumpCef(1, 0), 0);
  runtime_->initialized = true;
}

TEST_F(Pump, ManyRequestsFromThreadsPostOneTask) {
  PumpSession& session = Start();
  uint64_t posted = kst::cef::WorkTasksPosted();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j) kst::cef::ScheduleCefWork();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(kst::cef::WorkTasksPosted() - posted, 1u);
  EXPECT_EQ(sim::UI().idleWanted, 1);
  Drain();
  EXPECT_EQ(session.rounds, 1);
  EXPECT_EQ(sim::UI().idleWanted, 0);  // nothing left to do
  EXPECT_EQ(kst::cef::WorkTasksPosted() - posted, 1u);
}

TEST_F(Pump, ARequestDuringThePumpFromAnotherThreadPumpsOnceMore) {
  PumpSession& session = Start();
  uint64_t posted = kst::cef::WorkTasksPosted();
  session.work = [&] {
    if (session.rounds == 1) std::thread([] { kst::cef::ScheduleCefWork(); }).join();
  };
  kst::cef::ScheduleCefWork();
  Drain();
  EXPECT_EQ(session.rounds, 2);
  EXPECT_EQ(kst::cef::WorkTasksPosted() - posted, 2u);
  EXPECT_EQ(sim::UI().idleWanted, 0);

  // The same from a pump the timer or the host started: no task was running.
  session.rounds = 0;
  session.work = [&] {
    if (session.rounds == 1) std::thread([] { kst::cef::ScheduleCefWork(); }).join();
  };
  kst::cef::PumpCef(1, 0);
  Drain();
  EXPECT_EQ(session.rounds, 2);
}

TEST_F(Pump, ATaskRunByALoopInsideAPumpLeavesTheWorkToAFollowingTask) {
  PumpSession& session = Start();
  session.work = [&] {
    if (session.rounds != 1) return;
    kst::cef::ScheduleCefWork();  // the engine asks from its own thread...
    std::thread([] { kst::cef::ScheduleCefWork(); }).join();
    Drain();  // ...and a nested message loop runs the dispatcher
  };
  kst::cef::PumpCef(1, 0);
  Drain();
  EXPECT_EQ(session.rounds, 2);
}

TEST_F(Pump, AFailedPostLeavesLaterRequestsFree) {
  PumpSession& session = Start();
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher = kst::cef::GetMainThreadDispatcher();
  kst::cef::GetMainThreadDispatcher().reset();
  kst::cef::ScheduleCefWork();  // nowhere to post
  kst::cef::GetMainThreadDispatcher() = dispatcher;
  uint64_t posted = kst::cef::WorkTasksPosted();
  kst::cef::ScheduleCefWork();
  EXPECT_EQ(kst::cef::WorkTasksPosted() - posted, 1u);
  Drain();
  EXPECT_EQ(session.rounds, 1);
}

// The engine asks for another pass at the end of every pass while work is due (a page reloading
// from a zero-delay timer): a short run of wake-ups is posted, then the host's queue runs empty and
// the work waits for the wake timer, which the host's own messages come before.
TEST_F(Pump, WorkThatAlwaysAsksForMoreLeavesTheHostsQueueItsTurn) {
  PumpSession& session = Start();
  session.work = [] { kst::cef::ScheduleCefWork(0); };
  struct Stop {
    PumpSession& session;
    ~Stop() { session.work = nullptr; }
  } stop{session};
  HWND host = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  uint64_t posted = kst::cef::WorkTasksPosted();
  kst::cef::ScheduleCefWork(0);
  constexpr UINT kHostMessage = WM_APP + 7;
  PostMessageW(host, kHostMessage, 0, 0);
  int hostMessages = 0;
  MSG msg;
  int messages = 0;
  // Far more messages than a bounded chain of wake-ups posts: the drain ends because the queue is empty.
  for (; messages < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++messages) {
    hostMessages += msg.hwnd == host && msg.message == kHostMessage;
    DispatchMessageW(&msg);
  }
  ASSERT_LT(messages, 1000) << "the host's queue never ran empty";
  EXPECT_EQ(hostMessages, 1);
  const uint64_t chain = kst::cef::WorkTasksPosted() - posted;
  EXPECT_GE(chain, 2u);
  EXPECT_LE(chain, 16u);
  EXPECT_EQ(session.rounds, static_cast<int>(chain));

  // The wake timer takes the work on once the host's queue is through, and a new chain follows.
  Advance(10);
  EXPECT_GT(session.rounds, static_cast<int>(chain));
  EXPECT_GT(kst::cef::WorkTasksPosted() - posted, chain);
  EXPECT_EQ(Drain(), 0);
  DestroyWindow(host);
}

// A delay the engine gives is kept by the wake timer: no task is posted, and the pump comes when the
// time is up, not before; a nearer delay moves the timer earlier.
TEST_F(Pump, DelayedWorkWaitsForItsTimeOnTheWakeTimer) {
  PumpSession& session = Start();
  kst::cef::CefTimer::Reset();  // the periodic timer stops: it would pump anyway
  uint64_t posted = kst::cef::WorkTasksPosted();
  kst::cef::ScheduleCefWork(500);
  kst::cef::ScheduleCefWork(2000);
  kst::cef::ScheduleCefWork(200);
  EXPECT_EQ(kst::cef::WorkTasksPosted(), posted);
  EXPECT_EQ(Drain(), 0);
  Advance(199);
  EXPECT_EQ(session.rounds, 0);
  Advance(1);
  EXPECT_EQ(session.rounds, 1);
  Advance(5000);
  EXPECT_EQ(session.rounds, 1) << "the timer is one-shot; the engine asks again when it wants more";

  // Asked for from inside a pass (as the engine does at a pass's end), the delay is kept as well.
  session.work = [&] {
    if (session.rounds == 2) kst::cef::ScheduleCefWork(50);
  };
  kst::cef::PumpCef(1, 0);
  Advance(49);
  EXPECT_EQ(session.rounds, 2);
  Advance(1);
  EXPECT_EQ(session.rounds, 3);
  EXPECT_EQ(kst::cef::WorkTasksPosted(), posted);
}

TEST_F(Pump, TheTimerPumpsTenSecondsAfterTheLastPanel) {
  PumpSession& session = Start();
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  ASSERT_TRUE(kst::cef::CefTimer::IsRunning());
  Advance(17);
  EXPECT_EQ(session.rounds, 1);

  stateChanged(0);  // the last panel goes
  EXPECT_TRUE(kst::cef::CefTimer::IsIdleDeadlineArmed());
  for (int i = 0; i < 9; ++i) Advance(1000);
  EXPECT_TRUE(kst::cef::CefTimer::IsRunning());
  int rounds = session.rounds;
  Advance(1000);
  EXPECT_FALSE(kst::cef::CefTimer::IsRunning());
  EXPECT_EQ(session.rounds, rounds + 1);  // the stopping tick still pumps
  Advance(1000);
  EXPECT_EQ(session.rounds, rounds + 1);
}

TEST_F(Pump, APanelReopenedWithinTheTailKeepsTheTimer) {
  Start();
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  stateChanged(0);
  Advance(5000);
  stateChanged(2);
  EXPECT_FALSE(kst::cef::CefTimer::IsIdleDeadlineArmed());
  for (int i = 0; i < 20; ++i) Advance(1000);
  EXPECT_TRUE(kst::cef::CefTimer::IsRunning());
}

// A period longer than the idle tail: the timer ticks while a panel is open, and once the last panel
// has gone its next tick still pumps before it stops.
TEST_F(Pump, ATimerSlowerThanTheIdleTailStillTicks) {
  WriteFile("settings.json", R"({"CefTimerFrequency": 0.05})");
  kst::ResetSettingsForTest();
  PumpSession& session = Start();
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  ASSERT_TRUE(kst::cef::CefTimer::IsRunning());
  Advance(19999);
  EXPECT_EQ(session.rounds, 0);
  Advance(1);
  EXPECT_EQ(session.rounds, 1);
  Advance(20000);
  EXPECT_EQ(session.rounds, 2);
  stateChanged(0);
  Advance(19999);
  EXPECT_TRUE(kst::cef::CefTimer::IsRunning());
  EXPECT_EQ(session.rounds, 2);
  Advance(1);
  EXPECT_EQ(session.rounds, 3);
  EXPECT_FALSE(kst::cef::CefTimer::IsRunning());
}

TEST_F(Pump, TimerFrequencyFromTheSettings) {
  struct Case {
    const char* value;
    UINT elapse;
  };
  for (Case c :
       {Case{"30", 33}, Case{"60", 17}, Case{"0", 17}, Case{"-5", 17}, Case{"0.5", 2000}, Case{"100", 10},
        Case{"0.1", 10000}, Case{"1e9", 10}, Case{"100.5", 10}, Case{"0.001", 1000000}, Case{"0.09", 11111},
        Case{"1e-9", UINT{USER_TIMER_MAXIMUM}}}) {
    SCOPED_TRACE(c.value);
    WriteFile("settings.json", std::string(R"({"CefTimerFrequency": )") + c.value + "}");
    kst::ResetSettingsForTest();
    Start();
    std::vector<win32_standin::TimerInfo> timers = win32_standin::ThreadTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].requestedElapse, c.elapse);
    Call("Shutdown");
    EXPECT_FALSE(kst::cef::CefTimer::IsRunning());
    runtime_->initialized = true;
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0}) {
    kst::cef::CefTimer::SetFrequency(25);
    kst::cef::CefTimer::SetFrequency(bad);
    EXPECT_EQ(kst::cef::CefTimer::Frequency(), 60);
  }
}

}  // namespace
}  // namespace spine_test
