// The one pump of the browser engine's message loop on the host's main thread, and the count of
// active panels that keeps the engine's timer running. The periodic timer itself belongs to the
// engine runtime; here the timer is a state the runtime drives.
#pragma once

#include <cstdint>

namespace kst::cef {

enum PumpFlags : int32_t { kPumpUpdateWindows = 1, kPumpProcessQueue = 2 };

// Runs the engine's message-loop work count times (at least once), each round bracketed by the
// host's pump calls; returns the rounds run, 0 without an initialised engine or inside a pump.
int32_t PumpCef(int32_t count, int32_t flags);
bool IsPumpingCef();
// Shuts the engine down when it was initialised.
void ShutdownCef();

class CefTimer {
 public:
  // One more active panel; the first starts the timer.
  static void PanelOpened();
  // One fewer; the last arms the idle deadline.
  static void PanelClosed();
  static void Start();
  // Plug-in shutdown: the timer stops and never starts again.
  static void MarkDone();
  static int32_t ActivePanels();
  static bool IsRunning();
  static bool IsIdleDeadlineArmed();
  // Frequency in Hz (60 at load).
  static void SetFrequency(double hertz);
  static double Frequency();
  // Back to the state at load (a new plug-in life in the same process).
  static void Reset();
};

}  // namespace kst::cef
