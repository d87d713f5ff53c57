// Device events, their sequence numbers and the touch point mapping.
#include "norvik/device_event.h"

#include <windows.h>

namespace norvik::hip {
namespace {
int gSequence = 0;  // the window's thread only
}

double SystemTimeSeconds() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  // FILETIME holds 100-nanosecond ticks in two 32-bit halves, hence the division by 10,000,000.
  // The high half is widened first because shifting a 32-bit value by 32 is undefined.
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>(ticks) / 10000000.0;
}

Event::~Event() = default;
DeviceEvent::~DeviceEvent() = default;
PointerDeviceEvent::~PointerDeviceEvent() = default;
TouchDeviceEvent::~TouchDeviceEvent() = default;

DeviceEvent::DeviceEvent(double timestamp, int type, int action, std::shared_ptr<DeviceInfo> info)
    : Event(timestamp, type, action, ++gSequence, std::move(info)) {}

std::shared_ptr<TouchDeviceEvent> TouchDeviceEvent::Create(double timestamp, int action,
                                                           std::vector<TouchPoint>&& points,
                                                           std::shared_ptr<DeviceInfo> info) {
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<TouchDeviceEvent>(
      new TouchDeviceEvent(timestamp, action, std::move(points), std::move(info)));
}

std::vector<TouchPoint> MapTouchPoints(const std::vector<TouchPoint>& points,
                                       const std::shared_ptr<DeviceInfo>& info, double& scaleX,
                                       double& scaleY) {
  // Sizes below 0.01 count as missing, which also keeps the divisions below away from zero.
  if (!info || info->deviceSize.width < 0.01 || info->deviceSize.height < 0.01) return points;
  double sx = 1, sy = 1;
  if (info->kind == 0) {
    if (info->displaySize.width < 0.01 || info->displaySize.height < 0.01) return points;
    sx = info->displaySize.width / info->deviceSize.width;
    sy = info->displaySize.height / info->deviceSize.height;
  } else if (info->kind == 1) {
    sx = info->clientSize.width / info->deviceSize.width;
    sy = info->clientSize.height / info->deviceSize.height;
  }
  // Written only after the size checks, so an early return leaves the caller's values alone.
  scaleX = sx;
  scaleY = sy;
  std::vector<TouchPoint> out;
  out.reserve(points.size());
  for (const TouchPoint& p : points) {
    // Device y runs upwards, so it is subtracted from the client height. For kind 1 with a 400 x
    // 300 mm device and an 800 x 600 client, both scales are 2 and (20, 50) becomes (40, 500).
    // Kinds other than 0 and 1 keep scale 1 but are still flipped.
    out.push_back(
        {p.id, p.phase, Point<double>(sx * p.position.x, info->clientSize.height - sy * p.position.y)});
  }
  return out;
}

}  // namespace norvik::hip
