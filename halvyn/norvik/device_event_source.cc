// The Windows 8 pointer-message source of touch events.
#include "norvik/device_event_source.h"

#include <stdexcept>
#include <vector>

#include "norvik/strings.h"
#include "norvik/system_interfaces.h"

namespace norvik::hip {
namespace {

constexpr double kLogInterval = 10.0;  // seconds between two refusal lines

// Both the client and the non-client variants pass, so touches on a title bar or border are taken
// too. Other pointer messages, such as WM_POINTERENTER or WM_POINTERWHEEL, are not.
bool IsPointerMessage(UINT message) {
  switch (message) {
    case WM_NCPOINTERUPDATE:
    case WM_NCPOINTERDOWN:
    case WM_NCPOINTERUP:
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
      return true;
    default:
      return false;
  }
}

// The action comes from the message, while PhaseFor works per contact: when a second finger lands
// the event carries actionDown, although the first finger's contact may be in phaseUpdate.
int ActionFor(UINT message) {
  switch (message) {
    case WM_NCPOINTERUPDATE:
    case WM_POINTERUPDATE:
      return actionUpdate;
    case WM_NCPOINTERDOWN:
    case WM_POINTERDOWN:
      return actionDown;
    case WM_NCPOINTERUP:
    case WM_POINTERUP:
      return actionUp;
    default:
      return actionNone;
  }
}

// The first matching flag wins, so the order of the tests decides when several are set. 0 means no
// phase, and MakeEvent leaves such a contact out.
int PhaseFor(POINTER_FLAGS flags) {
  if (flags & POINTER_FLAG_DOWN) return phaseDown;
  if (flags & POINTER_FLAG_UPDATE) return phaseUpdate;
  if (flags & POINTER_FLAG_UP) return phaseUp;
  if (flags & POINTER_FLAG_CANCELED) return phaseCanceled;
  return 0;
}

bool Usable(const RECT& r) { return r.right - r.left > 0 && r.bottom - r.top > 0; }

}  // namespace

DeviceEventConnection::~DeviceEventConnection() = default;

DeviceEventSource::~DeviceEventSource() {
  // A raw pointer has to do here: the last shared_ptr is already gone, so self_ can no longer be
  // locked.
  if (connection_) connection_->RemoveSource(this);
}

void DeviceEventSource::Attach(const std::shared_ptr<DeviceEventSource>& self) {
  self_ = self;
  if (connection_) connection_->AddSource(self);
}

std::shared_ptr<DeviceEventSourceWin8> DeviceEventSourceWin8::Create(
    std::shared_ptr<DeviceEventConnection> connection, HWND hwnd) {
  if (!hwnd) return nullptr;
  std::shared_ptr<DeviceEventSourceWin8> source;
  try {
    source.reset(new DeviceEventSourceWin8(std::move(connection), hwnd));
    // Attach needs the shared_ptr that already owns the object, so the constructor cannot do this.
    // If the allocation throws, source is still null and that is the answer.
    source->Attach(source);
  } catch (...) {
  }
  return source;
}

DeviceEventSourceWin8::~DeviceEventSourceWin8() = default;

void DeviceEventSourceWin8::ResetDeviceInfo() {
  // With the cache gone the next frame must read the device's rectangles; if it cannot,
  // GetDeviceInfo has nothing to fall back on and the frame is refused.
  info_.reset();
  scaleX_ = scaleY_ = 120;
}

bool DeviceEventSourceWin8::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsPointerMessage(message)) return false;
  POINTER_INPUT_TYPE type = PT_POINTER;
  if (!DynamicGetPointerType(GET_POINTERID_WPARAM(wParam), &type)) type = PT_POINTER;
  if (type != PT_TOUCH) return false;
  auto event = MakeEvent(hwnd, message, wParam, lParam);
  if (!event) return false;
  if (!connection_) throw std::invalid_argument("mConnection == NULL");
  connection_->Deliver(self_.lock(), event);
  return true;
}

// Usable rectangles replace the cache. When the device handle is null or the rectangles cannot be
// read, the information and scales of an earlier frame stay in use.
bool DeviceEventSourceWin8::GetDeviceInfo(HWND hwnd, HANDLE device) {
  RECT deviceRect{}, displayRect{};
  if (device && DynamicGetPointerDeviceRects(device, &deviceRect, &displayRect)) {
    // A zero-sized rectangle would divide by zero: the frame is refused and the cache kept.
    if (!Usable(deviceRect) || !Usable(displayRect)) return false;
    double deviceWidth = deviceRect.right - deviceRect.left,
           deviceHeight = deviceRect.bottom - deviceRect.top;
    double displayWidth = displayRect.right - displayRect.left,
           displayHeight = displayRect.bottom - displayRect.top;
    // The device rectangle counts hundredths of a millimetre, hence the factor 100: 1920 pixels
    // over 38400 units are 0.05 pixels per unit, or 5 pixels per millimetre.
    scaleX_ = displayWidth / deviceWidth * 100;
    scaleY_ = displayHeight / deviceHeight * 100;
    RECT client{};
    GetClientRect(hwnd, &client);
    // A new object instead of a change to the old one, so whoever still holds the earlier pointer
    // keeps the values that belong to its frame.
    auto info = std::make_shared<DeviceInfo>();
    info->kind = 0;
    info->displayOrigin = Point<double>(displayRect.left, displayRect.top);
    info->deviceSize = Size<double>(deviceWidth / 100, deviceHeight / 100);
    info->displaySize = Size<double>(displayWidth, displayHeight);
    info->clientSize = Size<double>(client.right - client.left, client.bottom - client.top);
    info_ = std::move(info);
  }
  return info_ != nullptr;
}

std::shared_ptr<TouchDeviceEvent> DeviceEventSourceWin8::MakeEvent(HWND hwnd, UINT message, WPARAM wParam,
                                                                   LPARAM) {
  int action = ActionFor(message);
  UINT32 id = GET_POINTERID_WPARAM(wParam);
  POINTER_INPUT_TYPE type = PT_POINTER;
  if (!DynamicGetPointerType(id, &type) || type != PT_TOUCH) return nullptr;

  UINT32 count = 0;
  // The call without a buffer only asks how many contacts the frame has; the second call fills a
  // buffer of that size.
  if (!DynamicGetPointerFrameTouchInfo(id, &count, nullptr) || count == 0) return nullptr;
  std::vector<POINTER_TOUCH_INFO> contacts(count);
  UINT32 read = count;
  if (!DynamicGetPointerFrameTouchInfo(id, &read, contacts.data()) || read == 0) return nullptr;
  contacts.resize(std::min(read, count));  // a count beyond the buffer is not believed

  RECT client{};
  if (!GetClientRect(hwnd, &client)) return nullptr;
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  double clientHeight = client.bottom - client.top;
  // The height is a whole number of pixels, so this refuses a client area without height.
  if (clientHeight < 0.01) return nullptr;

  double timestamp = SystemTimeSeconds();
  std::vector<TouchPoint> points;
  bool looked = false;
  double originX = origin.x, originY = origin.y;
  for (const POINTER_TOUCH_INFO& contact : contacts) {
    int phase = PhaseFor(contact.pointerInfo.pointerFlags);
    if (phase == 0) continue;
    // The device of the first contact kept decides the frame's scales and display.
    if (!looked) {
      looked = true;
      if (!GetDeviceInfo(hwnd, contact.pointerInfo.sourceDevice)) {
        double now = MonotonicSeconds();
        // A negative lastLog_ means nothing was logged yet. After a line at 100 s, a refusal at
        // 105 s is silent and one at 110 s is logged again.
        if (lastLog_ < 0 || now - lastLog_ >= kLogInterval) {
          lastLog_ = now;
          OutputDebugStringA("norvik: touch frame refused: the touch device has no usable size");
        }
        return nullptr;
      }
      // Makes the client origin relative to the touch display's corner, because raw contact
      // positions count from the device's own corner. It must happen once per frame, which looked
      // ensures; repeating it would shift every later contact.
      originX -= static_cast<int>(info_->displayOrigin.x);
      originY -= static_cast<int>(info_->displayOrigin.y);
    }
    const POINT& raw = contact.pointerInfo.ptHimetricLocationRaw;
    double x = raw.x / 100.0 - originX / scaleX_;
    // Turns y around so that it counts up from the bottom of the client area. With 600 pixels of
    // height, 6 pixels per millimetre, originY 120 and raw.y 5000: 100 - (50 - 20) = 70 mm.
    double y = clientHeight / scaleY_ - (raw.y / 100.0 - originY / scaleY_);
    points.push_back({static_cast<int>(contact.pointerInfo.pointerId), phase, Point<double>(x, y)});
  }
  auto event = TouchDeviceEvent::Create(timestamp, action, std::move(points), info_);
  // The event already holds the frame's contacts, so the messages still waiting for the other
  // contacts are dropped; otherwise each would produce the same frame again.
  DynamicSkipPointerFrameMessages(id);
  return event;
}

}  // namespace norvik::hip
