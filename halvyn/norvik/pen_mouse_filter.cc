// The pen filter's small state machine.
#include "norvik/pen_mouse_filter.h"

#include "norvik/strings.h"
#include "norvik/system_interfaces.h"

namespace norvik::hip {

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
  // A missed release must not swallow the mouse for good.
  if (state_ != idle && MonotonicSeconds() - lastPenMessage_ > kTimeout) Reset();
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
        DWORD milliseconds = DynamicGetPointerPenInfo(pointerId, &pen) ? pen.pointerInfo.dwTime
                                                                       : static_cast<DWORD>(GetMessageTime());
        timestamp_ = milliseconds * 0.001;
        lastPenMessage_ = MonotonicSeconds();
      }
      break;
    }
    case WM_POINTERUPDATE:
      if (state_ == tracking && pointerId == pointerId_) lastPenMessage_ = MonotonicSeconds();
      break;
    case WM_POINTERUP:
      if (state_ == tracking) {
        state_ = end;
        lastPenMessage_ = MonotonicSeconds();
      }
      break;
    case WM_POINTERLEAVE:
      if (state_ == tracking && pointerId == pointerId_) Reset();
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
