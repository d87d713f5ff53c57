// Monitors, display adapters and modes, device capabilities, the registry and the simulated shcore.dll
// DPI functions.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "win32_standin_ui.h"

namespace {

using win32_standin::SimulatedMonitor;

// Simulates monitors, display adapters, DPI awareness and a small registry, all held in one
// DisplayState behind one lock. SetMonitorLayout replaces the monitors and rewrites the registry
// keys that describe their devices, so a caller can go from a device id to its EDID. Functions
// ending in Locked expect the caller to hold the lock, which is not recursive. Monitor handles
// encode a position in the list, while registry handles are addresses of OpenKey objects.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The map key that leads here is the upper-cased path. The spelling in name is kept so that
// RegEnumKeyExW can return it.
struct RegistryKey {
  std::u16string name;                             // as first written
  std::map<std::u16string, RegistryValue> values;  // by upper-cased name
};

// One object per successful RegOpenKeyExW; its address is the HKEY given to the caller. It stores
// a path and no pointer to the key, so deleting the key does not leave the handle dangling.
struct OpenKey {
  std::u16string path;  // upper-cased full path
};

struct DisplayState {
  std::mutex lock;
  std::vector<SimulatedMonitor> monitors;
  // Index into monitors. It is 0 for an empty list too, so users test the list before they index
  // with it.
  size_t primary = 0;
  int systemDpi = 96;
  // -1 means not set yet; otherwise a PROCESS_DPI_AWARENESS value from 0 to 2.
  int awareness = -1;
  // Registry keys by upper-cased full path ("HKLM\\SYSTEM\\..."); parents exist implicitly.
  std::map<std::u16string, RegistryKey> keys;
  // Held by pointer so that the addresses, which serve as handles, stay the same when the vector
  // grows.
  std::vector<std::unique_ptr<OpenKey>> open;
};

// Starts with a single default monitor marked primary, so queries work before a layout is set. The
// state is never destroyed.
DisplayState& State() {
  static DisplayState* s = [] {
    auto* state = new DisplayState;
    SimulatedMonitor m;
    m.primary = true;
    state->monitors.push_back(m);
    return state;
  }();
  return *s;
}

const HDC kScreenDc = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7FFE0001));

// Index 0 gives 0x7FFD0001 and index 1 gives 0x7FFD0002. After a change of layout, an old handle
// names whatever monitor now has that position.
HMONITOR HandleOf(size_t index) {
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x7FFD0001 + index));
}

// The pointer leads into the monitor list and is valid only while the lock is held.
const SimulatedMonitor* FindLocked(HMONITOR monitor, size_t* index = nullptr) {
  auto& s = State();
  uintptr_t v = reinterpret_cast<uintptr_t>(monitor);
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller
  // values.
  if (v < 0x7FFD0001 || v - 0x7FFD0001 >= s.monitors.size()) return nullptr;
  if (index) *index = v - 0x7FFD0001;
  return &s.monitors[v - 0x7FFD0001];
}

// Device names count from 1, so index 0 is DISPLAY1.
std::u16string AdapterName(size_t index) {
  return u"\\\\.\\DISPLAY" + w32::Utf8ToWide(std::to_string(index + 1));
}

// Cuts to fit and always terminates. The capacity must be at least 1, or capacity - 1 wraps
// around.
void CopyText(WCHAR* target, size_t capacity, const std::u16string& text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, target);
  target[n] = 0;
}

long long DistanceSquared(const RECT& r, POINT p) {
  // The right edge lies outside the rectangle, hence the + 1: with right at 1920, x = 1919 has
  // distance 0 and x = 1920 has distance 1.
  long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

HMONITOR DefaultMonitorLocked(DWORD flags) {
  auto& s = State();
  if (s.monitors.empty() || flags == MONITOR_DEFAULTTONULL) return nullptr;
  return HandleOf(s.primary);
}

HMONITOR FromRectLocked(const RECT& rect, DWORD flags) {
  auto& s = State();
  long long best = 0;
  HMONITOR found = nullptr;
  for (size_t i = 0; i < s.monitors.size(); ++i) {
    const RECT& b = s.monitors[i].bounds;
    long long w = std::min(rect.right, b.right) - std::max(rect.left, b.left);
    long long h = std::min(rect.bottom, b.bottom) - std::max(rect.top, b.top);
    // Both sides must be positive, since two negative ones would multiply to a positive area. On
    // equal areas the monitor earlier in the list wins.
    if (w > 0 && h > 0 && w * h > best) {
      best = w * h;
      found = HandleOf(i);
    }
  }
  if (found) return found;
  if (flags != MONITOR_DEFAULTTONEAREST) return DefaultMonitorLocked(flags);
  // With no overlap the distance is measured from the rectangle's centre. For a monitor of 1920 by
  // 1080 at the origin and a rectangle from (2000,100) to (2100,200), the centre is (2050,150), dx
  // is 131, dy is 0 and the result is 17161.
  POINT centre{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
  long long nearest = LLONG_MAX;
  for (size_t i = 0; i < s.monitors.size(); ++i) {
    long long d = DistanceSquared(s.monitors[i].bounds, centre);
    if (d < nearest) {
      nearest = d;
      found = HandleOf(i);
    }
  }
  return found;
}

// ---- registry ----

std::u16string RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return u"HKLM";
  if (root == HKEY_CURRENT_USER) return u"HKCU";
  if (root == HKEY_CLASSES_ROOT) return u"HKCR";
  if (root == HKEY_USERS) return u"HKU";
  // Empty means "not a root"; KeyPathLocked and RegCloseKey rely on that to tell roots from opened
  // keys.
  return u"";
}

std::u16string JoinPath(const std::u16string& base, const std::u16string& sub) {
  std::u16string path = base;
  size_t i = 0;
  while (i < sub.size()) {
    size_t j = sub.find(u'\\', i);
    if (j == std::u16string::npos) j = sub.size();
    if (j > i) path.append(1, u'\\').append(sub, i, j - i);
    i = j + 1;
  }
  return path;
}

// The full upper-cased path of an open key or root, empty when the handle is not a key.
std::u16string KeyPathLocked(HKEY key) {
  std::u16string root = RootName(key);
  if (!root.empty()) return root;
  for (auto& k : State().open) {
    if (reinterpret_cast<HKEY>(k.get()) == key) return k->path;
  }
  return u"";
}

bool KeyExistsLocked(const std::u16string& path) {
  auto& keys = State().keys;
  auto it = keys.lower_bound(path);
  if (it == keys.end()) return false;
  return it->first == path || it->first.compare(0, path.size() + 1, path + u"\\") == 0;
}

void SetRegistryValueLocked(const std::u16string& path, const std::u16string& name, DWORD type,
                            const std::vector<BYTE>& data) {
  // Creates the key if needed. Both key and value are found by upper-cased name, which makes
  // lookups ignore ASCII case.
  auto& key = State().keys[w32::UpperAscii(path)];
  key.name = path;
  key.values[w32::UpperAscii(name)] = RegistryValue{type, data};
}

std::vector<BYTE> StringBytes(const std::u16string& text) {
  // Two bytes per unit with the terminator included, as REG_SZ data is stored: "AB" takes 6 bytes.
  std::vector<BYTE> bytes((text.size() + 1) * 2);
  std::memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

const std::u16string kDisplayEnum = u"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\DISPLAY";

void DeleteTreeLocked(const std::u16string& upperPath) {
  auto& keys = State().keys;
  for (auto it = keys.lower_bound(upperPath); it != keys.end();) {
    if (it->first == upperPath || it->first.compare(0, upperPath.size() + 1, upperPath + u"\\") == 0) {
      it = keys.erase(it);
    } else {
      break;
    }
  }
}

// Each monitor device with an EDID appears where Windows keeps it: under its model and instance, with
// the driver key that its device id names.
void WriteMonitorRegistryLocked() {
  // Removed before writing because SetRegistryValueLocked only adds or replaces; without this,
  // devices of an earlier layout would stay listed.
  DeleteTreeLocked(w32::UpperAscii(kDisplayEnum));
  for (auto& m : State().monitors) {
    for (auto& d : m.devices) {
      if (d.edid.empty()) continue;
      size_t first = d.deviceId.find(u'\\');
      // The test keeps npos from being increased to 0, which would start the search over at the
      // beginning.
      size_t second = first == std::u16string::npos ? first : d.deviceId.find(u'\\', first + 1);
      if (second == std::u16string::npos) continue;
      // For MONITOR\ABC1234\{X}\0001 the model is ABC1234 and the driver is {X}\0001. An id with
      // fewer than two backslashes was skipped above.
      std::u16string model = d.deviceId.substr(first + 1, second - first - 1);
      std::u16string driver = d.deviceId.substr(second + 1);
      std::u16string instance = kDisplayEnum + u"\\" + model + u"\\" + d.instance;
      SetRegistryValueLocked(instance, u"Driver", REG_SZ, StringBytes(driver));
      SetRegistryValueLocked(instance + u"\\Device Parameters", u"EDID", REG_BINARY, d.edid);
    }
  }
}

// ---- the simulated shcore.dll ----

HRESULT WINAPI StandInSetProcessDpiAwareness(PROCESS_DPI_AWARENESS value) {
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  auto& s = State();
  std::lock_guard lock(s.lock);
  // A value of 0, unaware, counts as set as well, so a second call is refused whatever the first
  // one chose.
  if (s.awareness >= 0) return E_ACCESSDENIED;
  s.awareness = value;
  return S_OK;
}

}  // namespace

namespace w32 {
// The legacy call and shcore's share one setting: the first one to set it wins.
bool SetLegacyDpiAwareness() {
  auto& s = State();
  std::lock_guard lock(s.lock);
  // An earlier choice stays in place, and the call still reports success.
  if (s.awareness < 0) s.awareness = PROCESS_SYSTEM_DPI_AWARE;
  return true;
}

bool IsDpiAwareProcess() {
  std::lock_guard lock(State().lock);
  // Both -1, never set, and 0, unaware, give false.
  return State().awareness > PROCESS_DPI_UNAWARE;
}
}  // namespace w32

namespace {

// A process that never set its awareness is reported as unaware, since max(-1, 0) is 0.
HRESULT WINAPI StandInGetProcessDpiAwareness(HANDLE, PROCESS_DPI_AWARENESS* value) {
  if (!value) return E_INVALIDARG;
  auto& s = State();
  std::lock_guard lock(s.lock);
  *value = static_cast<PROCESS_DPI_AWARENESS>(std::max(s.awareness, 0));
  return S_OK;
}

// Each process sees the DPI its awareness allows: unaware 96, system aware the system DPI.
HRESULT WINAPI StandInGetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
  if (!dpiX || !dpiY) return E_INVALIDARG;
  auto& s = State();
  std::lock_guard lock(s.lock);
  const SimulatedMonitor* m = FindLocked(monitor);
  if (!m || type < MDT_EFFECTIVE_DPI || type > MDT_RAW_DPI) return E_INVALIDARG;
  UINT dpi = 0;
  // The raw DPI does not depend on awareness. A monitor without one fails and leaves the outputs
  // untouched.
  if (type == MDT_RAW_DPI) {
    if (m->rawDpi == 0) return E_FAIL;
    dpi = m->rawDpi;
  } else if (s.awareness == PROCESS_PER_MONITOR_DPI_AWARE) {
    dpi = m->effectiveDpi;
  } else {
    dpi = s.awareness == PROCESS_SYSTEM_DPI_AWARE ? static_cast<UINT>(s.systemDpi) : 96;
  }
  *dpiX = *dpiY = dpi;
  return S_OK;
}

template <typename F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

namespace w32 {
HDC ScreenDc() { return kScreenDc; }
void AddShcoreFunctions() {
  win32_standin::SetSystemProc(u"shcore.dll", "SetProcessDpiAwareness", Proc(StandInSetProcessDpiAwareness));
  win32_standin::SetSystemProc(u"shcore.dll", "GetProcessDpiAwareness", Proc(StandInGetProcessDpiAwareness));
  win32_standin::SetSystemProc(u"shcore.dll", "GetDpiForMonitor", Proc(StandInGetDpiForMonitor));
}
}  // namespace w32

namespace win32_standin {

void SetMonitorLayout(const std::vector<SimulatedMonitor>& monitors) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  s.monitors = monitors;
  // Stays 0 when no monitor is flagged, so the first in the list becomes primary. With several
  // flagged, the first of them wins.
  s.primary = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) {
      s.primary = i;
      break;
    }
  }
  WriteMonitorRegistryLocked();
}

void ResetMonitorLayout() {
  SimulatedMonitor m;
  m.primary = true;
  SetMonitorLayout({m});
  // Taken only now, because SetMonitorLayout locks the same mutex itself.
  std::lock_guard lock(State().lock);
  State().systemDpi = 96;
}

HMONITOR MonitorAt(size_t index) {
  std::lock_guard lock(State().lock);
  return index < State().monitors.size() ? HandleOf(index) : nullptr;
}

void SetSystemDpi(int dpi) {
  std::lock_guard lock(State().lock);
  State().systemDpi = dpi;
}

void SetRegistryValue(HKEY root, const std::u16string& path, const std::u16string& name, DWORD type,
                      const std::vector<BYTE>& data) {
  std::lock_guard lock(State().lock);
  SetRegistryValueLocked(JoinPath(RootName(root), path), name, type, data);
}

void DeleteRegistryTree(HKEY root, const std::u16string& path) {
  std::lock_guard lock(State().lock);
  DeleteTreeLocked(w32::UpperAscii(JoinPath(RootName(root), path)));
}

// Makes the setting open again, so the next call to set it succeeds.
void ResetProcessDpiAwareness() {
  std::lock_guard lock(State().lock);
  State().awareness = -1;
}

}  // namespace win32_standin

// ---- monitors ----

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::pair<HMONITOR, RECT>> list;
  {
    std::lock_guard lock(State().lock);
    auto& monitors = State().monitors;
    for (size_t i = 0; i < monitors.size(); ++i) {
      RECT r = monitors[i].bounds;
      if (clip) {
        // With a clip, the procedure receives the part of the monitor inside it; monitors entirely
        // outside are left out.
        r = RECT{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                 std::min(r.bottom, clip->bottom)};
        if (r.left >= r.right || r.top >= r.bottom) continue;
      }
      list.emplace_back(HandleOf(i), r);
    }
  }
  // The procedure runs without the lock: it may ask about monitors itself.
  for (auto& [monitor, rect] : list) {
    // A fresh copy, since the procedure gets a pointer it can write through.
    RECT r = rect;
    if (!proc(monitor, dc, &r, data)) break;
  }
  return TRUE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  std::lock_guard lock(State().lock);
  // A point becomes one pixel. Between monitors that meet at x = 1920, the point 1920 covers 1920
  // to 1921 and so belongs to the right one.
  RECT r{point.x, point.y, point.x + 1, point.y + 1};
  return FromRectLocked(r, flags);
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return nullptr;
  std::lock_guard lock(State().lock);
  return FromRectLocked(*rect, flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  // Asked before the display lock is taken. A handle without a rectangle gets the primary monitor,
  // or null with MONITOR_DEFAULTTONULL.
  if (!GetWindowRect(hwnd, &r)) {
    std::lock_guard lock(State().lock);
    return DefaultMonitorLocked(flags);
  }
  // An empty window is widened to one pixel, because a zero area never counts as an overlap in
  // FromRectLocked.
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  std::lock_guard lock(State().lock);
  return FromRectLocked(r, flags);
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(State().lock);
  size_t index = 0;
  const SimulatedMonitor* m = FindLocked(monitor, &index);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  info->rcMonitor = m->bounds;
  info->rcWork = m->work;
  info->dwFlags = index == State().primary ? MONITORINFOF_PRIMARY : 0;
  // The size tells which record the caller passed. Only the larger one has room for the device
  // name, so the cast depends on this test.
  if (info->cbSize == sizeof(MONITORINFOEXW))
    CopyText(static_cast<MONITORINFOEXW*>(info)->szDevice, CCHDEVICENAME, AdapterName(index));
  return TRUE;
}

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD) {
  if (!info || info->cb < sizeof(DISPLAY_DEVICEW)) return FALSE;
  std::lock_guard lock(State().lock);
  auto& s = State();
  // Saved because the record is cleared as a whole. The clearing comes before the index test, so a
  // call past the end also leaves an empty record.
  DWORD cb = info->cb;
  std::memset(info, 0, sizeof(DISPLAY_DEVICEW));
  info->cb = cb;
  // Without a device name the index walks the adapters; with one it walks the monitors attached to
  // that adapter. FALSE past the last entry ends the caller's loop.
  if (!device) {
    if (index >= s.monitors.size()) return FALSE;
    CopyText(info->DeviceName, 32, AdapterName(index));
    CopyText(info->DeviceString, 128, u"Simulated Display Adapter");
    info->StateFlags =
        DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == s.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
  }
  std::u16string name = w32::UpperAscii(device);
  for (size_t i = 0; i < s.monitors.size(); ++i) {
    if (w32::UpperAscii(AdapterName(i)) != name) continue;
    auto& devices = s.monitors[i].devices;
    if (index >= devices.size()) return FALSE;
    CopyText(info->DeviceName, 32, AdapterName(i) + u"\\Monitor" + w32::Utf8ToWide(std::to_string(index)));
    CopyText(info->DeviceString, 128, u"Generic PnP Monitor");
    info->StateFlags = devices[index].stateFlags;
    CopyText(info->DeviceID, 128, devices[index].deviceId);
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* info) {
  if (!info) return FALSE;
  std::lock_guard lock(State().lock);
  auto& s = State();
  size_t index = s.primary;
  if (device) {
    std::u16string name = w32::UpperAscii(device);
    // One past the end stands for "not found", and the range test below then rejects an unknown
    // device name.
    index = s.monitors.size();
    for (size_t i = 0; i < s.monitors.size(); ++i) {
      if (w32::UpperAscii(AdapterName(i)) == name) index = i;
    }
  }
  // Each monitor has a single mode: index 0, the current and the registry settings all describe
  // it, and a caller counting upward stops at 1.
  if (index >= s.monitors.size() ||
      (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS && mode != 0)) {
    return FALSE;
  }
  const SimulatedMonitor& m = s.monitors[index];
  WORD size = info->dmSize;
  std::memset(info, 0, sizeof(DEVMODEW));
  info->dmSize = size;
  info->dmFields = m.modeFields;
  // The position on the virtual desktop, which is negative for a monitor left of or above the
  // origin.
  info->dmPosition = POINTL{m.bounds.left, m.bounds.top};
  info->dmDisplayOrientation = m.orientation;
  info->dmPelsWidth = m.pelsWidth;
  info->dmPelsHeight = m.pelsHeight;
  info->dmBitsPerPel = 32;
  info->dmDisplayFrequency = 60;
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  // Apart from null, the handle is not examined: any device context gets the primary monitor's
  // size and the system DPI.
  if (!dc) return 0;
  std::lock_guard lock(State().lock);
  auto& s = State();
  const SimulatedMonitor* primary = s.monitors.empty() ? nullptr : &s.monitors[s.primary];
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return s.systemDpi;
    case HORZRES:
      return primary ? primary->bounds.right - primary->bounds.left : 0;
    case VERTRES:
      return primary ? primary->bounds.bottom - primary->bounds.top : 0;
    default:
      return 0;
  }
}

// ---- registry ----

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard lock(State().lock);
  std::u16string base = KeyPathLocked(key);
  if (base.empty()) return ERROR_INVALID_HANDLE;
  std::u16string path = w32::UpperAscii(JoinPath(base, subKey ? subKey : u""));
  // An empty subkey opens the same key again without an existence test, so a root opens even when
  // nothing is stored under it.
  if (path != base && !KeyExistsLocked(path)) return ERROR_FILE_NOT_FOUND;
  // Opening the same path twice gives two handles, and each needs its own RegCloseKey.
  State().open.push_back(std::make_unique<OpenKey>(OpenKey{path}));
  *result = reinterpret_cast<HKEY>(State().open.back().get());
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  std::lock_guard lock(State().lock);
  // Roots are never in the open list; closing one succeeds and changes nothing.
  if (!RootName(key).empty()) return ERROR_SUCCESS;
  auto& open = State().open;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (reinterpret_cast<HKEY>(it->get()) == key) {
      // Destroys the OpenKey, so the handle is no longer recognised.
      open.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameUnits, LPDWORD, LPWSTR, LPDWORD,
                             FILETIME*) {
  if (!name || !nameUnits) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(State().lock);
  std::u16string path = KeyPathLocked(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  std::u16string prefix = path + u"\\";
  std::vector<std::u16string> children;  // as first written, in sorted order
  for (auto it = State().keys.lower_bound(prefix); it != State().keys.end(); ++it) {
    // Keys sharing the prefix, final backslash included, lie next to each other in the sorted map,
    // so the first mismatch ends the search.
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    size_t end = it->first.find(u'\\', prefix.size());
    // The stored name is cut at offsets found in the upper-cased path, which relies on
    // upper-casing not changing the length.
    std::u16string child = it->second.name.substr(
        prefix.size(), end == std::u16string::npos ? std::u16string::npos : end - prefix.size());
    if (children.empty() || w32::UpperAscii(children.back()) != w32::UpperAscii(child))
      children.push_back(child);
  }
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& child = children[index];
  // The count includes the terminator on the way in but not on the way out: "ABC" needs 4 units
  // and reports 3.
  if (child.size() + 1 > *nameUnits) return ERROR_MORE_DATA;
  std::copy(child.begin(), child.end(), name);
  name[child.size()] = 0;
  *nameUnits = static_cast<DWORD>(child.size());
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
  if (data && !bytes) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(State().lock);
  std::u16string path = KeyPathLocked(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  auto k = State().keys.find(path);
  // A parent that exists only through its subkeys can be opened but has no entry here, so its
  // values are not found.
  if (k == State().keys.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.values.find(w32::UpperAscii(name ? name : u""));
  if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  DWORD size = static_cast<DWORD>(v->second.data.size());
  // A null buffer asks for the size, so a caller can allocate and call again. The type has already
  // been written by then.
  if (!data) {
    if (bytes) *bytes = size;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is too small; the caller gets the size it needs. String data
  // counts its terminator, so "AB" needs 6 bytes.
  if (*bytes < size) {
    *bytes = size;
    return ERROR_MORE_DATA;
  }
  std::copy(v->second.data.begin(), v->second.data.end(), data);
  *bytes = size;
  return ERROR_SUCCESS;
}
