// The one pump of the browser engine's message loop on the host's main thread, the engine's requests
// for work from any thread, and the periodic timer that pumps while panels are open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace norvik::thread {
class Dispatcher;
}

namespace kst::cef {

enum PumpFlags : int32_t { kPumpUpdateWindows = 1, kPumpProcessQueue = 2 };

// Runs the engine's message-loop work count times (at least once), each round bracketed by the
// host's pump calls; returns the rounds run, 0 without an initialised engine, an active session
// with a registry, or inside a pump.
int32_t PumpCef(int32_t count, int32_t flags);
bool IsPumpingCef();
// One round of engine work through the same guard and brackets, needing no session (shutdown);
// false without running it inside a pump.
bool PumpCefOnce(const std::function<void()>& work);

// The host's idle calls are wanted while a work task waits, the command queue holds requests or idle
// tasks wait: WantIdleTime says so when one of them comes, SettleIdleWanted tells the host it need not
// call any more once none is left. Main thread.
void WantIdleTime();
void SettleIdleWanted();

// Any thread: the engine asks for message-loop work, now or after delayMs. At most one work task waits
// on the main thread's dispatcher; a request that arrives while a pump runs is served by one more task
// after it. Delayed work, and work asked for after a run of tasks posted back to back, is served by a
// one-shot timer, which fires only once the host's own queue is through: the host's loop keeps its turn.
void ScheduleCefWork(int64_t delayMs = 0);
// The main thread's dispatcher, empty until EnsureMainThreadDispatcher (on the main thread).
std::shared_ptr<norvik::thread::Dispatcher>& GetMainThreadDispatcher();
void EnsureMainThreadDispatcher();
// Work tasks posted so far in this process (idle-cost measurements).
uint64_t WorkTasksPosted();

// Shuts the engine down when it was initialised, then ends the main thread's dispatcher.
void ShutdownCef();

class CefTimer {
 public:
  // One more active panel; the first starts the timer.
  static void PanelOpened();
  // One fewer; the last arms the idle deadline ten seconds ahead.
  static void PanelClosed();
  static void Start();
  // Plug-in shutdown: the timer stops and never starts again.
  static void MarkDone();
  static int32_t ActivePanels();
  static bool IsRunning();
  static bool IsIdleDeadlineArmed();
  // Frequency in Hz (60 at load); anything but a finite value above 0 gives 60, with a log line.
  static void SetFrequency(double hertz);
  static double Frequency();
  // Back to the state at load (a new plug-in life in the same process).
  static void Reset();
};

}  // namespace kst::cef
