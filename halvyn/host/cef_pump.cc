// PumpCef, the work task the engine's requests post to the main thread, and the engine timer.
#include "cef_pump.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include "extension_manager.h"
#include "host_glue.h"
#include "host_session.h"
#include "norvik/dispatcher.h"
#include "norvik/timer.h"
#include "plugin_log.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

constexpr double kDefaultFrequency = 60.0;
constexpr double kIdleTailSeconds = 10.0;
// The system's shortest timer period is 10 ms.
constexpr double kHighestFrequency = 100.0;
// Wake-up tasks posted one after another before a timer tick shows that the host's queue ran empty;
// beyond them the engine's work waits for the wake timer, which fires only once the host's own
// messages are through.
constexpr int kMaxChainedWakeUps = 8;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

std::atomic<bool> gPumping{false};
// Set by every request before it looks at the pumping flag; the end of a pump takes it. Together the
// two make sure a request that sees a pump running is served by a task after that pump.
std::atomic<bool> gRequested{false};
std::atomic<uint64_t> gTasksPosted{0};

struct WorkState {
  std::mutex mutex;
  bool pending = false;      // a work task waits in the dispatcher
  int chain = 0;             // work tasks posted since a timer tick last came through
  uint64_t wantedAt = kNever;  // the earliest pump the engine asked for with a delay (tick ms)
};
WorkState& Work() {
  static WorkState state;
  return state;
}

// Main thread only.
bool gTaskRunning = false;
bool gReRequested = false;
void SettleWakeTimer();

void Bracket(int32_t entering) {
  if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->PumpBracket(entering);
}

void SetIdleWanted(bool wanted) {
  if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->SetIdleWanted(wanted ? 1 : 0);
}

bool IsWorkTaskPending() {
  std::lock_guard lock(Work().mutex);
  return Work().pending;
}

bool IsQueueHoldingRequests() {
  std::shared_ptr<ExtensionManager> registry = GetActiveRegistry();
  return registry && registry->QueueLength() > 0;
}

class OwnerThreadDoMessageLoopWorkTask : public norvik::thread::Dispatcher::Task {
 public:
  void Run() override {
    {
      std::lock_guard lock(Work().mutex);
      Work().pending = false;
    }
    if (gTaskRunning) {
      // A nested run from inside the pump: the running task asks again when it is done.
      gReRequested = true;
      return;
    }
    gReRequested = false;
    gTaskRunning = true;
    struct Reset {
      ~Reset() { gTaskRunning = false; }
    } reset;
    // Inside a pump the work is left to that pump's end.
    if (PumpCef(1, kPumpUpdateWindows | kPumpProcessQueue) == 0 && IsPumpingCef()) gRequested.store(true);
    if (gReRequested) {
      ScheduleCefWork();
    } else {
      SettleIdleWanted();
    }
    SettleWakeTimer();
  }
};

// Serves a request that arrived while the pump ran (the pump is over when this is called).
void ServeRequestsOfThePump() {
  try {
    if (gRequested.exchange(false)) ScheduleCefWork();
    SettleWakeTimer();
  } catch (...) {
  }
}

struct TimerState {
  std::shared_ptr<norvik::thread::Timer> timer;
  int32_t activePanels = 0;
  bool done = false;
  bool deadlineArmed = false;
  double deadline = -1;  // monotonic seconds; -1 unset or expired
  double frequency = kDefaultFrequency;
};
TimerState& Timer() {
  static TimerState state;
  return state;
}

// The one-shot timer for the engine's delayed work and for work beyond a chain of wake-ups. Main thread.
struct WakeTimerState {
  std::shared_ptr<norvik::thread::Timer> timer;
  uint64_t armedAt = kNever;  // tick ms
};
WakeTimerState& WakeTimer() {
  static WakeTimerState state;
  return state;
}

void StopWakeTimer() {
  WakeTimerState& w = WakeTimer();
  if (w.timer) w.timer->Stop();
  w.armedAt = kNever;
}

// A timer tick comes only once the host's queue holds no posted message.
void NoteHostQueueDrained() {
  std::lock_guard lock(Work().mutex);
  Work().chain = 0;
}

void OnWakeTimer() {
  StopWakeTimer();
  NoteHostQueueDrained();
  if (Timer().done) return;
  PumpCef(1, kPumpUpdateWindows | kPumpProcessQueue);
}

// Main thread: arms the wake timer for the earliest delayed request and, once a chain of wake-ups is
// used up, for the work that waits behind it. The timer only ever moves earlier.
void SettleWakeTimer() {
  uint64_t at;
  const uint64_t now = GetTickCount64();
  {
    std::lock_guard lock(Work().mutex);
    at = Work().chain >= kMaxChainedWakeUps ? now : Work().wantedAt;
  }
  WakeTimerState& w = WakeTimer();
  if (at == kNever || at >= w.armedAt || Timer().done) return;
  if (!w.timer) {
    w.timer = norvik::thread::Timer::Create();
    w.timer->SetHandler(nullptr, [](const std::shared_ptr<norvik::thread::Timer>&) { OnWakeTimer(); });
  }
  w.armedAt = at;
  w.timer->Start(static_cast<double>(at > now ? at - now : 0) / 1000.0);
}

double MonotonicSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

// Whether the deadline lies more than margin seconds ahead; a deadline that has passed becomes -1.
bool IsBeforeDeadline(double margin) {
  TimerState& t = Timer();
  if (t.deadline < 0) return false;
  if (t.deadline - MonotonicSeconds() > margin) return true;
  t.deadline = -1;
  return false;
}

void OnTimer() {
  NoteHostQueueDrained();
  // The host had its turn, and the command queue that waits for one may go on. Not at the wake timer's
  // tick, which can come in the same turn as this one.
  if (std::shared_ptr<ExtensionManager> registry = GetActiveRegistry()) registry->HostTookTurn();
  TimerState& t = Timer();
  if (t.done) {
    if (t.timer) t.timer->Stop();
    return;
  }
  if (t.deadlineArmed && !IsBeforeDeadline(0)) {
    t.deadlineArmed = false;
    if (t.timer) t.timer->Stop();
  }
  if (ib::gHostExternalUISuite && IsRuntimeCreated()) {
    if (TakeFirstTick()) {
      try {
        ib::SetHostNotificationsEnabled(true);
      } catch (...) {
        // A host that does not know the switch still gets its panels pumped.
      }
    }
    PumpCef(1, kPumpUpdateWindows | kPumpProcessQueue);
  }
}

}  // namespace

int32_t PumpCef(int32_t count, int32_t flags) {
  if (!GetRuntimeFactory().IsInitialized() || gPumping.load()) return 0;
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session || !session->IsActive()) return 0;
  std::shared_ptr<ExtensionManager> registry = session->GetRegistry();
  if (!registry) return 0;
  bool previous = gPumping.exchange(true);
  if (!previous) {
    // The engine tells at the end of its pass when it wants the next one.
    std::lock_guard lock(Work().mutex);
    Work().wantedAt = kNever;
  }
  int32_t rounds = 0;
  {
    struct Restore {
      bool previous;
      ~Restore() {
        gPumping.exchange(previous);
        if (!previous) ServeRequestsOfThePump();
      }
    } restore{previous};
    do {
      ++rounds;
      Bracket(1);
      struct Close {
        ~Close() { Bracket(0); }
      } close;
      session->DoMessageLoopWork();
    } while (rounds < count);
  }
  if (flags & kPumpUpdateWindows) session->UpdateBrowserWindows();
  if (flags & kPumpProcessQueue) registry->ProcessQueue();
  return rounds;
}

bool IsPumpingCef() { return gPumping.load(); }

void WantIdleTime() { SetIdleWanted(true); }

void SettleIdleWanted() {
  if (!IsWorkTaskPending() && !IsQueueHoldingRequests() && IdleTaskCount() == 0) SetIdleWanted(false);
}

bool PumpCefOnce(const std::function<void()>& work) {
  if (gPumping.exchange(true)) return false;
  struct Restore {
    ~Restore() {
      gPumping.exchange(false);
      ServeRequestsOfThePump();
    }
  } restore;
  Bracket(1);
  struct Close {
    ~Close() { Bracket(0); }
  } close;
  work();
  return true;
}

void ScheduleCefWork(int64_t delayMs) {
  WorkState& w = Work();
  if (delayMs > 0) {
    bool onMainThread;
    {
      std::lock_guard lock(w.mutex);
      w.wantedAt = std::min(w.wantedAt, GetTickCount64() + static_cast<uint64_t>(delayMs));
      std::shared_ptr<norvik::thread::Dispatcher>& dispatcher = GetMainThreadDispatcher();
      onMainThread = dispatcher && dispatcher->IsOwnerThread();
    }
    // On the main thread the wake timer takes it (a running pump arms it when it ends); elsewhere a
    // wake-up brings it to the main thread.
    if (onMainThread) {
      if (!gPumping.load()) SettleWakeTimer();
      return;
    }
  } else {
    gRequested.store(true);
  }
  if (gPumping.load()) return;  // the running pump serves it when it ends
  SetIdleWanted(true);
  std::lock_guard lock(w.mutex);
  // Whatever was requested up to here is served by the task that is posted or waits, or, once a chain
  // of them is used up, by the wake timer that the chain's last task armed.
  gRequested.store(false);
  if (w.pending || w.chain >= kMaxChainedWakeUps) return;
  std::shared_ptr<norvik::thread::Dispatcher>& dispatcher = GetMainThreadDispatcher();
  if (dispatcher && dispatcher->Post(norvik::thread::Dispatcher::MakeTask<OwnerThreadDoMessageLoopWorkTask>(),
                                     norvik::thread::Async)) {
    w.pending = true;
    ++w.chain;
    gTasksPosted.fetch_add(1);
  }
}

std::shared_ptr<norvik::thread::Dispatcher>& GetMainThreadDispatcher() {
  static std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  return dispatcher;
}

void EnsureMainThreadDispatcher() {
  std::lock_guard lock(Work().mutex);
  std::shared_ptr<norvik::thread::Dispatcher>& dispatcher = GetMainThreadDispatcher();
  if (!dispatcher) dispatcher = norvik::thread::Dispatcher::Create(true);
}

uint64_t WorkTasksPosted() { return gTasksPosted.load(); }

void ShutdownCef() {
  if (GetRuntimeFactory().IsInitialized()) GetRuntimeFactory().Shutdown();
  StopWakeTimer();
  WakeTimer().timer.reset();
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  {
    std::lock_guard lock(Work().mutex);
    dispatcher = std::move(GetMainThreadDispatcher());
    GetMainThreadDispatcher().reset();
    Work().pending = false;
  }
  if (dispatcher) dispatcher->Shutdown();
}

void CefTimer::PanelOpened() {
  if (++Timer().activePanels == 1) {
    Timer().deadlineArmed = false;
    Start();
  }
}

void CefTimer::PanelClosed() {
  TimerState& t = Timer();
  if (t.activePanels == 0) return;
  if (--t.activePanels == 0) {
    t.deadlineArmed = true;
    t.deadline = MonotonicSeconds() + kIdleTailSeconds;
  }
  if (t.done && t.timer) t.timer->Stop();
}

void CefTimer::Start() {
  TimerState& t = Timer();
  if (!IsCommandProcessingEnabled() || t.done) return;
  if (!t.timer) {
    t.timer = norvik::thread::Timer::Create();
    t.timer->SetHandler(nullptr, [](const std::shared_ptr<norvik::thread::Timer>&) { OnTimer(); });
  }
  if (t.timer->IsRunning()) return;
  t.deadlineArmed = false;
  // A period beyond the timer's longest is cut to it by the timer itself.
  t.timer->Start(std::max(1.0 / t.frequency, 1.0 / kHighestFrequency));
}

void CefTimer::MarkDone() {
  TimerState& t = Timer();
  t.done = true;
  // The timers' windows must not outlive the plug-in's code.
  if (t.timer) t.timer->Stop();
  t.timer.reset();
  StopWakeTimer();
  WakeTimer().timer.reset();
}

int32_t CefTimer::ActivePanels() { return Timer().activePanels; }
bool CefTimer::IsRunning() { return Timer().timer && Timer().timer->IsRunning(); }
bool CefTimer::IsIdleDeadlineArmed() { return Timer().deadlineArmed; }

void CefTimer::SetFrequency(double hertz) {
  // 0 would be an infinite period: the timer would never pump a panel that asks the engine for
  // nothing, so it is refused like a value that is no frequency at all.
  if (!(hertz > 0 && std::isfinite(hertz))) {
    std::ostringstream line;
    line << "CefTimerFrequency " << hertz << " is not a positive frequency; the timer runs at "
         << kDefaultFrequency << " Hz";
    LogLine(line.str());
    hertz = kDefaultFrequency;
  } else if (hertz > kHighestFrequency) {
    std::ostringstream line;
    line << "CefTimerFrequency " << hertz << " is above the system's " << kHighestFrequency
         << " Hz; the timer ticks every " << 1000.0 / kHighestFrequency << " ms";
    LogLine(line.str());
  }
  Timer().frequency = hertz;
}

double CefTimer::Frequency() { return Timer().frequency; }

void CefTimer::Reset() {
  StopWakeTimer();
  {
    std::lock_guard lock(Work().mutex);
    Work().chain = 0;
    Work().wantedAt = kNever;
  }
  TimerState& t = Timer();
  if (t.timer) t.timer->Stop();
  std::shared_ptr<norvik::thread::Timer> timer = std::move(t.timer);
  t = TimerState{};
  t.timer = std::move(timer);
}

}  // namespace kst::cef
