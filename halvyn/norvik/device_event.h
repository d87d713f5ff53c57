// Human-input device events: a small class tree of events with a timestamp, a process-wide sequence
// number, a type, an action and the device that produced them, and the mapping of touch positions
// from millimetres on the device back to client pixels. Used on the window's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "norvik/geometry.h"

namespace norvik::hip {

constexpr int eventTypeTouch = 4;
constexpr int actionNone = 0;
constexpr int actionDown = 1;
constexpr int actionUpdate = 2;
constexpr int actionUp = 4;

constexpr int phaseDown = 1;
constexpr int phaseUpdate = 2;
constexpr int phaseUp = 4;
constexpr int phaseCanceled = 5;

// Seconds since 1 January 1601 (UTC), from the system time.
double SystemTimeSeconds();

struct DeviceInfo {
  int kind = 0;                 // 0: sizes from the device; 1: positions relative to the client area
  Point<double> displayOrigin;  // screen pixels
  Size<double> deviceSize;      // millimetres
  Size<double> displaySize;     // pixels
  Size<double> clientSize;      // pixels, when the information was made
};

struct TouchPoint {
  int id = 0;     // the system's pointer id of the contact
  int phase = 0;  // phaseDown, phaseUpdate, phaseUp or phaseCanceled
  Point<double> position;
};

class Event {
 public:
  virtual ~Event();
  double GetTimestamp() const { return timestamp_; }
  int GetType() const { return type_; }
  int GetAction() const { return action_; }
  int GetSequenceNumber() const { return sequenceNumber_; }
  std::shared_ptr<DeviceInfo> GetDeviceInfo() const { return deviceInfo_; }

 protected:
  Event(double timestamp, int type, int action, int sequenceNumber, std::shared_ptr<DeviceInfo> info)
      : timestamp_(timestamp),
        type_(type),
        action_(action),
        sequenceNumber_(sequenceNumber),
        deviceInfo_(std::move(info)) {}

 private:
  double timestamp_;
  int type_;
  int action_;
  int sequenceNumber_;
  std::shared_ptr<DeviceInfo> deviceInfo_;
};

// Each device event takes the next number of one process-wide counter, the first being 1.
class DeviceEvent : public Event {
 public:
  ~DeviceEvent() override;

 protected:
  DeviceEvent(double timestamp, int type, int action, std::shared_ptr<DeviceInfo> info);
};

class PointerDeviceEvent : public DeviceEvent {
 public:
  ~PointerDeviceEvent() override;

 protected:
  using DeviceEvent::DeviceEvent;
};

class TouchDeviceEvent : public PointerDeviceEvent {
 public:
  static std::shared_ptr<TouchDeviceEvent> Create(double timestamp, int action,
                                                  std::vector<TouchPoint>&& points,
                                                  std::shared_ptr<DeviceInfo> info);
  ~TouchDeviceEvent() override;
  uint8_t GetKind() const { return 1; }
  const std::vector<TouchPoint>& GetTouchPoints() const { return points_; }

 private:
  TouchDeviceEvent(double timestamp, int action, std::vector<TouchPoint>&& points,
                   std::shared_ptr<DeviceInfo> info)
      : PointerDeviceEvent(timestamp, eventTypeTouch, action, std::move(info)), points_(std::move(points)) {}
  std::vector<TouchPoint> points_;
};

// The points in client pixels (y downwards); reports the scales used. Without usable sizes the points
// come back unchanged and the scales as the caller set them.
std::vector<TouchPoint> MapTouchPoints(const std::vector<TouchPoint>& points,
                                       const std::shared_ptr<DeviceInfo>& info, double& scaleX,
                                       double& scaleY);

}  // namespace norvik::hip
