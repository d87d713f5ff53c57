// The pen filter's small state machine.
#include "norvik/pen_mouse_filter.h"

#include "norvik/system_interfaces.h"

namespace norvik::hip {

// Follows a pen contact from WM_POINTERDOWN through WM_POINTERUP to the button-up message and
// reports mouse messages in between as ignorable. A lost pointer capture returns it to idle at
// once.
const char* PenMouseFilter::StateText(State state) {
  switch (state) {
    case idle:
      return "idle";
    case tracking:
      return "tracking";
    case end:
      return "end";
  }
  return "";
}

void PenMouseFilter::Reset() {
  state_ = idle;
  pointerId_ = 0;
  timestamp_ = -1.0;
}

bool PenMouseFilter::Filter(UINT message, UINT32 pointerId) {
  // Decided before the switch changes the state, so the button-up that resets the filter is itself
  // still ignored.
  bool ignore = state_ != idle && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
  switch (message) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (state_ == end) Reset();
      break;
    case WM_POINTERDOWN: {
      POINTER_INPUT_TYPE type = PT_POINTER;
      if (DynamicGetPointerType(pointerId, &type) && type == PT_PEN) {
        state_ = tracking;
        pointerId_ = static_cast<uint16_t>(pointerId);
        POINTER_PEN_INFO pen{};
        // Without pen details the message's own time is used. Both are milliseconds, stored as
        // seconds: 2500 becomes 2.5.
        DWORD milliseconds = DynamicGetPointerPenInfo(pointerId, &pen) ? pen.pointerInfo.dwTime
                                                                       : static_cast<DWORD>(GetMessageTime());
        timestamp_ = milliseconds * 0.001;
      }
      break;
    }
    case WM_POINTERUP:
      // The button-up that follows is still the pen's: idle comes with it, never before it.
      if (state_ == tracking) state_ = end;
      break;
    case WM_POINTERCAPTURECHANGED:
      Reset();
      break;
    default:
      break;
  }
  return ignore;
}

}  // namespace norvik::hip
