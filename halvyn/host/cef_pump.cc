// PumpCef and the active-panel state of the engine timer.
#include "cef_pump.h"

#include <atomic>

#include "extension_manager.h"
#include "host_glue.h"
#include "host_session.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

std::atomic<bool> gPumping{false};

struct TimerState {
  int32_t activePanels = 0;
  bool running = false;
  bool done = false;
  bool deadlineArmed = false;
  double frequency = 60.0;
};
TimerState& Timer() {
  static TimerState state;
  return state;
}

void Bracket(int32_t entering) {
  if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->PumpBracket(entering);
}

}  // namespace

int32_t PumpCef(int32_t count, int32_t flags) {
  if (!GetRuntimeFactory().IsInitialized() || gPumping.load()) return 0;
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session) return 0;
  int32_t rounds = count < 1 ? 1 : count;
  bool previous = gPumping.exchange(true);
  try {
    for (int32_t i = 0; i < rounds; ++i) {
      Bracket(1);
      try {
        session->DoMessageLoopWork();
      } catch (...) {
        Bracket(0);
        throw;
      }
      Bracket(0);
    }
  } catch (...) {
    gPumping.exchange(previous);
    throw;
  }
  gPumping.exchange(previous);
  if (flags & kPumpUpdateWindows) session->UpdateBrowserWindows();
  if (flags & kPumpProcessQueue) {
    if (auto registry = session->GetRegistry()) registry->ProcessQueue();
  }
  return rounds;
}

bool IsPumpingCef() { return gPumping.load(); }

void ShutdownCef() {
  if (GetRuntimeFactory().IsInitialized()) GetRuntimeFactory().Shutdown();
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
  if (--t.activePanels == 0) t.deadlineArmed = true;
  if (t.done) t.running = false;
}

void CefTimer::Start() {
  TimerState& t = Timer();
  if (!IsCommandProcessingEnabled() || t.done || t.running) return;
  t.deadlineArmed = false;
  t.running = true;
}

void CefTimer::MarkDone() {
  Timer().done = true;
  Timer().running = false;
}

int32_t CefTimer::ActivePanels() { return Timer().activePanels; }
bool CefTimer::IsRunning() { return Timer().running; }
bool CefTimer::IsIdleDeadlineArmed() { return Timer().deadlineArmed; }
void CefTimer::SetFrequency(double hertz) { Timer().frequency = hertz; }
double CefTimer::Frequency() { return Timer().frequency; }
void CefTimer::Reset() { Timer() = TimerState{}; }

}  // namespace kst::cef
