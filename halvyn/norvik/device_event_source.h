// Sources of device events, and the Windows 8 source that turns the pointer messages of touch contacts
// into one touch event per frame with every contact in millimetres on the touch device. Used on the
// thread that receives the window's messages.
#pragma once

#include <windows.h>

#include <memory>

#include "norvik/device_event.h"

namespace norvik::hip {

class DeviceEventSource;

// What a source reports to. This library implements none.
class DeviceEventConnection {
 public:
  virtual ~DeviceEventConnection();
  virtual void AddSource(const std::shared_ptr<DeviceEventSource>& source) = 0;
  virtual void RemoveSource(DeviceEventSource* source) = 0;
  virtual void Deliver(const std::shared_ptr<DeviceEventSource>& source,
                       const std::shared_ptr<Event>& event) = 0;
};

class DeviceEventSource {
 public:
  // Tells the connection, when there is one, to remove this source.
  virtual ~DeviceEventSource();
  // Keeps a weak link to itself and adds itself to the connection.
  virtual void Attach(const std::shared_ptr<DeviceEventSource>& self);
  virtual void ResetDeviceInfo() {}

  DeviceEventSource(const DeviceEventSource&) = delete;
  DeviceEventSource& operator=(const DeviceEventSource&) = delete;

 protected:
  explicit DeviceEventSource(std::shared_ptr<DeviceEventConnection> connection)
      : connection_(std::move(connection)) {}

  std::weak_ptr<DeviceEventSource> self_;
  std::shared_ptr<DeviceEventConnection> connection_;
};

class DeviceEventSourceWin8 : public DeviceEventSource {
 public:
  // Null for a null window; nothing thrown.
  static std::shared_ptr<DeviceEventSourceWin8> Create(std::shared_ptr<DeviceEventConnection> connection,
                                                       HWND hwnd);
  ~DeviceEventSourceWin8() override;

  // Touch pointer messages become events delivered to the connection (true); pen, mouse and other
  // messages answer false. Without a connection a touch event throws std::invalid_argument.
  virtual bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The touch frame of the message's pointer, or null when there is none or it cannot be read.
  virtual std::shared_ptr<TouchDeviceEvent> MakeEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Forgets the device information; the scales return to 120 pixels per millimetre.
  void ResetDeviceInfo() override;

 private:
  DeviceEventSourceWin8(std::shared_ptr<DeviceEventConnection> connection, HWND hwnd)
      : DeviceEventSource(std::move(connection)), window_(hwnd) {}
  // Replaces the cache from the device's rectangles when they are usable; false when no usable
  // information is known for the frame.
  bool GetDeviceInfo(HWND hwnd, HANDLE device);

  HWND window_;
  std::shared_ptr<DeviceInfo> info_;
  double scaleX_ = 120;  // pixels per millimetre
  double scaleY_ = 120;
  double lastLog_ = -1;  // seconds on the monotonic clock of the last refusal logged
};

}  // namespace norvik::hip
