// Tells which mouse messages follow from pen input, so a panel can ignore them while the pen is down.
// Used on the thread that receives the window's messages.
#pragma once

#include <windows.h>

#include <cstdint>

namespace norvik::hip {

class PenMouseFilter {
 public:
  enum State { idle = 0, tracking = 1, end = 2 };

  // True for a mouse message to be ignored because pen input is being tracked; follows the pen's
  // pointer messages.
  bool Filter(UINT message, UINT32 pointerId);

  State GetState() const { return state_; }
  uint16_t GetPointerId() const { return pointerId_; }
  double GetTimestamp() const { return timestamp_; }
  static const char* StateText(State state);

 private:
  void Reset();

  State state_ = idle;
  uint16_t pointerId_ = 0;
  double timestamp_ = -1.0;
};

}  // namespace norvik::hip
