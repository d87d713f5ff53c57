// Monitor enumeration, per-monitor scale and the physical DPI from the monitor's EDID.
#include "norvik/display.h"

#include <algorithm>

#include "norvik/exception.h"
#include "norvik/system_interfaces.h"

namespace norvik {
namespace {

// Model and PhysicalDpiFromEdid index the bytes directly, up to offset 22, and rely on this
// minimum length.
constexpr size_t kEdidSize = 128;

// Out of line: GCC 12's vectoriser folds the float round trip of two neighbouring doubles away at -O2,
// which would leave the raw DPI unrounded.
[[gnu::noinline]] double AsFloat(double value) { return static_cast<double>(static_cast<float>(value)); }

// The fallback for systems without the per-process call maps onto the same enumeration: 1 is
// PROCESS_SYSTEM_DPI_AWARE and 0 is PROCESS_DPI_UNAWARE. The answer is fixed at the first call, so
// awareness must be set before that.
int ProcessAwareness() {
  static const int awareness = [] {
    PROCESS_DPI_AWARENESS value = PROCESS_DPI_UNAWARE;
    if (SUCCEEDED(DynamicGetProcessDpiAwareness(GetCurrentProcess(), &value))) return static_cast<int>(value);
    return DynamicIsProcessDPIAware() ? 1 : 0;
  }();
  return awareness;
}

struct EnumContext {
  int flags;
  const std::function<bool(const Display&)>* callback;
};

// Exceptions, including those of the caller's callback, are caught here because they must not
// unwind through the Windows code that calls this function. FALSE ends the enumeration.
BOOL CALLBACK EnumMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
  try {
    auto* context = reinterpret_cast<EnumContext*>(data);
    require(rect != nullptr && context != nullptr);
    Display d;
    d.monitor = monitor;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    d.isPrimary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    d.bounds = RectFromRECT(*rect);
    d.workArea = RectFromRECT(info.rcWork);
    double x = 1.0, y = 1.0;
    GetMonitorScale(monitor, x, y);
    d.scaleFactor = AsFloat(x);
    if (context->flags & displayWithRawDpi) {
      double dpiX = 0, dpiY = 0;
      // On failure the raw DPI fields keep their 0; the values left in dpiX and dpiY are not used.
      if (GetMonitorRawDpi(monitor, dpiX, dpiY)) {
        d.rawDpiX = AsFloat(dpiX);
        d.rawDpiY = AsFloat(dpiY);
      }
    }
    require(static_cast<bool>(*context->callback));
    return (*context->callback)(d) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Builds the seven-character model: three letters of five bits each, where 1 stands for A, then
// the product code in upper-case hex with its high byte first. Bytes 8 to 11 of 04 43 34 12 give
// ABC1234. The caller must have checked the length.
std::u16string Model(const std::vector<BYTE>& edid) {
  unsigned id = (static_cast<unsigned>(edid[8]) << 8) | edid[9];
  std::u16string model;
  for (int shift : {10, 5, 0}) model.push_back(static_cast<char16_t>(((id >> shift) & 0x1F) + 0x40));
  static const char16_t kHex[] = u"0123456789ABCDEF";
  for (BYTE b : {edid[11], edid[10]}) {
    model.push_back(kHex[b >> 4]);
    model.push_back(kHex[b & 0xF]);
  }
  return model;
}

// The EDID of one instance key when its driver is the one asked for; at least 128 bytes, the first 128
// of longer values.
bool ReadInstanceEdid(HKEY display, const WCHAR* instance, const std::u16string& driverKey,
                      std::vector<BYTE>& edid) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(display, instance, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool read = false;
  WCHAR driver[MAX_PATH] = {};
  // One character is held back from the buffer, so the zeroed last element ends the string even
  // when the registry value was stored without a terminator.
  DWORD bytes = sizeof driver - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, u"Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &bytes) ==
          ERROR_SUCCESS &&
      type == REG_SZ && driverKey == std::u16string(driver)) {
    HKEY parameters = nullptr;
    if (RegOpenKeyExW(key, u"Device Parameters", 0, KEY_READ, &parameters) == ERROR_SUCCESS) {
      DWORD size = 0;
      if (RegQueryValueExW(parameters, u"EDID", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
          size >= kEdidSize) {
        std::vector<BYTE> value(size);
        // The size is checked again because the value can change between the two queries: a
        // shorter one fails the comparison, a longer one fails the call.
        if (RegQueryValueExW(parameters, u"EDID", nullptr, nullptr, value.data(), &size) == ERROR_SUCCESS &&
            size >= kEdidSize) {
          edid.assign(value.begin(), value.begin() + kEdidSize);
          read = true;
        }
      }
      RegCloseKey(parameters);
    }
  }
  RegCloseKey(key);
  return read;
}

bool PhysicalDpiFromEdid(HMONITOR monitor, double& dpiX, double& dpiY) {
  // These defaults stay in the outputs when a later step returns false, so the result has to be
  // checked before the values are used.
  dpiX = dpiY = 96;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return false;
  DISPLAY_DEVICEW device{};
  bool any = false;
  // Stops at the first monitor that is both active and attached; when there is none, the last one
  // listed is used.
  for (DWORD i = 0;; ++i) {
    DISPLAY_DEVICEW next{};
    next.cb = sizeof next;
    if (!EnumDisplayDevicesW(info.szDevice, i, &next, 0)) break;
    device = next;
    any = true;
    if ((next.StateFlags & DISPLAY_DEVICE_ACTIVE) && (next.StateFlags & DISPLAY_DEVICE_ATTACHED)) break;
  }
  // Without any monitor entry there is no device id to look up.
  if (!any || device.DeviceID[0] == 0) return false;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return false;
  // A mode without its pixel size gives no DPI at all.
  if (!(mode.dmFields & DM_PELSWIDTH) || !(mode.dmFields & DM_PELSHEIGHT) || mode.dmPelsWidth == 0 ||
      mode.dmPelsHeight == 0)
    return false;
  std::vector<BYTE> edid;
  if (!ReadMonitorEdid(device.DeviceID, edid)) return false;
  double horizontalMm = edid[21] * 10.0, verticalMm = edid[22] * 10.0;
  // The mode's width and height follow the rotation but the EDID's sizes do not, so they are
  // swapped for a display turned by a quarter.
  if (mode.dmDisplayOrientation == DMDO_90 || mode.dmDisplayOrientation == DMDO_270)
    std::swap(horizontalMm, verticalMm);
  // An EDID may give 0 for an unknown size. Past this test each side is at least 10 mm, so
  // subtracting 5 leaves a positive divisor.
  if (horizontalMm < 1 || verticalMm < 1) return false;
  double width = mode.dmPelsWidth, height = mode.dmPelsHeight;
  // The sizes are whole centimetres: allow 5 mm either way and take the middle when both axes agree.
  double lower = std::max(height * 25.4 / (verticalMm + 5), width * 25.4 / (horizontalMm + 5));
  double upper = std::min(height * 25.4 / (verticalMm - 5), width * 25.4 / (horizontalMm - 5));
  // 1920x1080 on 530x300 mm gives 91.2 to 92.9 across and 89.9 to 93.0 down; the ranges overlap
  // from 91.2 to 92.9, so both axes get about 92.0. On 400x300 mm they do not overlap, and the
  // axes get 121.92 and 91.44.
  if (lower > upper) {
    dpiX = width * 25.4 / horizontalMm;
    dpiY = height * 25.4 / verticalMm;
  } else {
    dpiX = dpiY = (lower + upper) / 2;
  }
  return true;
}

}  // namespace

void EnumerateDisplays(int flags, const std::function<bool(const Display&)>& callback) {
  // The context can live on the stack because EnumDisplayMonitors makes its callbacks before it
  // returns.
  EnumContext context{flags, &callback};
  EnumDisplayMonitors(nullptr, nullptr, EnumMonitor, reinterpret_cast<LPARAM>(&context));
}

double GetSystemDpiScale() {
  // A failed GetDC is remembered as well: 1.0 then stays the answer for the life of the process.
  // Otherwise 144 DPI, for example, gives 1.5.
  static const double scale = [] {
    HDC dc = GetDC(nullptr);
    if (!dc) return 1.0;
    double s = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
    ReleaseDC(nullptr, dc);
    return s;
  }();
  return scale;
}

// A failed GetDpiForMonitor answers the system scale for that call only; the next call asks again.
void GetMonitorScale(HMONITOR monitor, double& x, double& y) {
  x = y = 1.0;
  switch (ProcessAwareness()) {
    case PROCESS_DPI_UNAWARE:
      return;
    case PROCESS_SYSTEM_DPI_AWARE:
      x = y = GetSystemDpiScale();
      return;
    // Per-monitor awareness: only here can two monitors get different scales.
    default: {
      UINT dpiX = 96, dpiY = 96;
      if (SUCCEEDED(DynamicGetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        x = dpiX / 96.0;
        y = dpiY / 96.0;
      } else {
        x = y = GetSystemDpiScale();
      }
      return;
    }
  }
}

bool GetMonitorRawDpi(HMONITOR monitor, double& x, double& y) {
  UINT dpiX = 0, dpiY = 0;
  if (SUCCEEDED(DynamicGetDpiForMonitor(monitor, MDT_RAW_DPI, &dpiX, &dpiY))) {
    x = dpiX;
    y = dpiY;
    return true;
  }
  // When this fails too, x and y hold 96 rather than a measured value, and only the false result
  // tells the caller so.
  return PhysicalDpiFromEdid(monitor, x, y);
}

bool EdidMatchesModel(const std::vector<BYTE>& edid, const std::u16string& model) {
  static const BYTE kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // The length is tested first because the header comparison and Model both read without checks of
  // their own.
  if (edid.size() < kEdidSize || !std::equal(kHeader, kHeader + 8, edid.begin())) return false;
  return Model(edid) == model;
}

bool ReadMonitorEdid(const std::u16string& deviceId, std::vector<BYTE>& edid) {
  size_t first = deviceId.find(u'\\');
  size_t second = first == std::u16string::npos ? first : deviceId.find(u'\\', first + 1);
  if (second == std::u16string::npos) return false;
  // For MONITOR\ABC1234\key\0001 the model is ABC1234 and the driver key is key\0001. The cut to
  // seven characters matches what Model builds; the registry path below uses the whole middle
  // part.
  std::u16string model = deviceId.substr(first + 1, std::min<size_t>(second - first - 1, 7));
  std::u16string driverKey = deviceId.substr(second + 1);
  HKEY display = nullptr;
  std::u16string path =
      u"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + deviceId.substr(first + 1, second - first - 1);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &display) != ERROR_SUCCESS) return false;
  bool found = false;
  for (DWORD i = 0;; ++i) {
    WCHAR name[260];
    // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
    // returned.
    DWORD units = 260;
    if (RegEnumKeyExW(display, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::vector<BYTE> candidate;
    // The same model can have several instance keys, for example one per port, so the driver key
    // picks the instance and the EDID must then confirm the model. Without a match the caller's
    // edid stays untouched.
    if (ReadInstanceEdid(display, name, driverKey, candidate)) {
      found = EdidMatchesModel(candidate, model);
      if (found) edid = std::move(candidate);
    }
  }
  RegCloseKey(display);
  return found;
}

}  // namespace norvik
