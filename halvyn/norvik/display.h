// Attached monitors as plain values: bounds, work area, the scale the process should use on each, and
// on request the physical DPI. Call on any thread; the process's DPI awareness is read once.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "norvik/geometry.h"

namespace norvik {

struct Display {
  Rect<int> bounds;
  Rect<int> workArea;
  double scaleFactor = 0;  // single precision, kept as a double
  bool isPrimary = false;
  double rawDpiX = 0;  // 0 unless asked for (flag 2) and found
  double rawDpiY = 0;
  HMONITOR monitor = nullptr;
};

constexpr int displayWithRawDpi = 2;

// One value per monitor until the callback answers false. Nothing escapes: a failure ends the
// enumeration quietly.
void EnumerateDisplays(int flags, const std::function<bool(const Display&)>& callback);

// Horizontal and vertical scale factors for the process on the monitor (1.0 when unaware).
void GetMonitorScale(HMONITOR monitor, double& x, double& y);
// The monitor's raw DPI from the system, else from its EDID; false when neither gives one.
bool GetMonitorRawDpi(HMONITOR monitor, double& x, double& y);
// LOGPIXELSX of the screen over 96, computed once per process.
double GetSystemDpiScale();

// The EDID of a monitor device id ("MONITOR\model\driver key") from the registry; false when none.
bool ReadMonitorEdid(const std::u16string& deviceId, std::vector<BYTE>& edid);
// An EDID header followed by the model's manufacturer and product code.
bool EdidMatchesModel(const std::vector<BYTE>& edid, const std::u16string& model);

}  // namespace norvik
