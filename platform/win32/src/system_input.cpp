// Synthesised input (SendInput), scan codes of the virtual keys and the system metrics.
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32_standin_system.h"
#include "win32_standin_ui.h"

namespace {

struct InputStream {
  std::mutex lock;
  std::vector<INPUT> sent;
  int limit = -1;
};

InputStream& Stream() {
  static InputStream* s = new InputStream;
  return *s;
}

std::atomic<bool> gSlateMode{false};

struct ScanCode {
  UINT key;
  UINT scan;
};

// Set-1 scan codes of a US keyboard.
constexpr ScanCode kScanCodes[] = {
    {VK_BACK, 0x0E}, {VK_TAB, 0x0F},    {VK_RETURN, 0x1C}, {VK_SHIFT, 0x2A}, {VK_CONTROL, 0x1D},
    {VK_MENU, 0x38}, {VK_ESCAPE, 0x01}, {VK_SPACE, 0x39},  {0x21, 0x49},     {0x22, 0x51},
    {0x23, 0x4F},    {0x24, 0x47},      {0x25, 0x4B},      {0x26, 0x48},     {0x27, 0x4D},
    {0x28, 0x50},    {0x2D, 0x52},      {0x2E, 0x53},      {0x5B, 0x5B},     {0x5C, 0x5C},
    {0x5D, 0x5D},    {0x7A, 0x57},      {0x7B, 0x58},      {'0', 0x0B},      {'A', 0x1E},
    {'B', 0x30},     {'C', 0x2E},       {'D', 0x20},       {'E', 0x12},      {'F', 0x21},
    {'G', 0x22},     {'H', 0x23},       {'I', 0x17},       {'J', 0x24},      {'K', 0x25},
    {'L', 0x26},     {'M', 0x32},       {'N', 0x31},       {'O', 0x18},      {'P', 0x19},
    {'Q', 0x10},     {'R', 0x13},       {'S', 0x1F},       {'T', 0x14},      {'U', 0x16},
    {'V', 0x2F},     {'W', 0x11},       {'X', 0x2D},       {'Y', 0x15},      {'Z', 0x2C},
};

bool AsyncDown(int key) { return GetAsyncKeyState(key) & 0x8000; }

// Set while Alt is held and no other key went down since it did: only then is Alt's release a system
// key message.
std::atomic<bool> gAltAlone{false};

struct KeyRecord {
  UINT key;  // generic for the modifiers, as messages carry them
  int side;  // the left or right key of a modifier, else 0
  bool extended;
};

KeyRecord Normalise(const KEYBDINPUT& in) {
  const bool extended = in.dwFlags & KEYEVENTF_EXTENDEDKEY;
  switch (in.wVk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return {VK_SHIFT, in.wVk, false};
    case VK_LCONTROL:
    case VK_RCONTROL:
      return {VK_CONTROL, in.wVk, in.wVk == VK_RCONTROL};
    case VK_LMENU:
    case VK_RMENU:
      return {VK_MENU, in.wVk, in.wVk == VK_RMENU};
    case VK_SHIFT:
      return {VK_SHIFT, (in.wScan & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT, false};
    case VK_CONTROL:
      return {VK_CONTROL, extended ? VK_RCONTROL : VK_LCONTROL, extended};
    case VK_MENU:
      return {VK_MENU, extended ? VK_RMENU : VK_LMENU, extended};
    default:
      return {in.wVk, 0, extended};
  }
}

void SetAsync(const KeyRecord& k, bool down) {
  if (!k.side) {
    win32_standin::SetAsyncKeyDown(static_cast<int>(k.key), down);
    return;
  }
  win32_standin::SetAsyncKeyDown(k.side, down);
  const bool left = k.side == VK_LSHIFT || k.side == VK_LCONTROL || k.side == VK_LMENU;
  win32_standin::SetAsyncKeyDown(static_cast<int>(k.key), down || AsyncDown(left ? k.side + 1 : k.side - 1));
}

// The foreground thread, and the window of it that takes keyboard input: its focus, else its active
// window.
DWORD ForegroundThread() {
  HWND foreground = GetForegroundWindow();
  return foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
}

void QueueInput(DWORD thread, HWND target, UINT message, WPARAM wParam, LPARAM lParam, ULONG_PTR extra) {
  std::lock_guard lock(w32::UserLock());
  if (auto q = w32::FindQueueLocked(thread))
    w32::PostInputLocked(q, target, message, wParam, lParam, static_cast<LPARAM>(extra));
}

// Input waits here until a thread next looks at its messages, as it waits for the system's raw input
// thread: the window it reaches is found then (a hit test may be answered by the window's own thread).
struct RawInput {
  bool key = true;
  std::vector<std::pair<UINT, WPARAM>> messages;  // message and wParam
  LPARAM lParam = 0;                               // a key's
  POINT cursor{};                                  // a mouse record's
  ULONG_PTR extra = 0;
};

struct RawQueue {
  std::mutex lock;
  std::deque<RawInput> records;
  std::atomic<size_t> size{0};
};

RawQueue& Raw() {
  static RawQueue* raw = new RawQueue;
  return *raw;
}

void PushRaw(RawInput record) {
  auto& raw = Raw();
  {
    std::lock_guard lock(raw.lock);
    raw.records.push_back(std::move(record));
    raw.size = raw.records.size();
  }
  std::lock_guard lock(w32::UserLock());
  w32::NotifyAllQueuesLocked();
}

// A key record reaches the focus window of the foreground thread (its active window when nothing has
// the focus), as the raw input thread would deliver it.
void RouteKey(const RawInput& in) {
  const DWORD thread = ForegroundThread();
  if (!thread) return;
  HWND target = w32::FocusOfThread(thread);
  if (!target) target = w32::ActiveOfThread(thread);
  if (target) QueueInput(thread, target, in.messages[0].first, in.messages[0].second, in.lParam, in.extra);
}

void DeliverKey(const KEYBDINPUT& in) {
  const bool up = in.dwFlags & KEYEVENTF_KEYUP;
  const KeyRecord key = Normalise(in);
  const bool altBefore = AsyncDown(VK_MENU);
  SetAsync(key, !up);
  bool system = false;
  if (key.key == VK_MENU) {
    if (!up && !altBefore) gAltAlone = true;
    system = up ? gAltAlone.exchange(false) : true;
  } else {
    if (!up && altBefore) gAltAlone = false;
    system = altBefore;
  }
  if (AsyncDown(VK_CONTROL)) system = false;
  const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
  LPARAM lParam = 1 | (static_cast<LPARAM>(in.wScan & 0xFF) << 16);
  if (key.extended) lParam |= LPARAM{1} << 24;
  if (system) lParam |= LPARAM{1} << 29;
  if (up) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);

  RawInput record;
  record.messages.emplace_back(message, key.key);
  record.lParam = lParam;
  record.extra = in.dwExtraInfo;
  PushRaw(std::move(record));
}

// Button flags of a mouse record: the message each one makes and the key state it moves.
struct Button {
  DWORD downFlag, upFlag;
  int key;
  UINT downMessage, upMessage;
};
constexpr Button kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP},
};

WPARAM MouseKeys() {
  WPARAM keys = 0;
  if (AsyncDown(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (AsyncDown(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (AsyncDown(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (AsyncDown(VK_SHIFT)) keys |= MK_SHIFT;
  if (AsyncDown(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

// The window a mouse message goes to: the capture of the foreground thread, else the window under
// the cursor.
HWND MouseTarget(POINT cursor) {
  if (DWORD thread = ForegroundThread()) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread, &info) && info.hwndCapture) return info.hwndCapture;
  }
  HWND under = WindowFromPoint(cursor);
  return under == GetDesktopWindow() ? nullptr : under;
}

// A mouse record moves the cursor (absolute coordinates span the primary monitor in 0 to 65535) and
// queues its messages for the window it reaches.
void DeliverMouse(const MOUSEINPUT& in) {
  POINT cursor{};
  GetCursorPos(&cursor);
  if (in.dwFlags & MOUSEEVENTF_MOVE) {
    if (in.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
      cursor.x = static_cast<LONG>((static_cast<long long>(in.dx) * width) / 65536);
      cursor.y = static_cast<LONG>((static_cast<long long>(in.dy) * height) / 65536);
    } else {
      cursor.x += in.dx;
      cursor.y += in.dy;
    }
    SetCursorPos(cursor.x, cursor.y);
  }
  // Each message carries the buttons as they are once it happened.
  std::vector<std::pair<UINT, WPARAM>> messages;
  if (in.dwFlags & MOUSEEVENTF_MOVE) messages.emplace_back(WM_MOUSEMOVE, MouseKeys());
  for (const Button& b : kButtons) {
    if (in.dwFlags & b.downFlag) {
      win32_standin::SetAsyncKeyDown(b.key, true);
      messages.emplace_back(b.downMessage, MouseKeys());
    }
    if (in.dwFlags & b.upFlag) {
      win32_standin::SetAsyncKeyDown(b.key, false);
      messages.emplace_back(b.upMessage, MouseKeys());
    }
  }
  if (messages.empty()) return;
  RawInput record;
  record.key = false;
  record.messages = std::move(messages);
  record.cursor = cursor;
  record.extra = in.dwExtraInfo;
  PushRaw(std::move(record));
}

// A mouse record goes to the capture of the foreground thread, else the window under the cursor, in its
// client coordinates.
void RouteMouse(const RawInput& in) {
  HWND target = MouseTarget(in.cursor);
  if (!target) return;
  const DWORD thread = GetWindowThreadProcessId(target, nullptr);
  POINT client = in.cursor;
  ScreenToClient(target, &client);
  const LPARAM words = static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(client.x)) |
                                           (static_cast<uint32_t>(static_cast<uint16_t>(client.y)) << 16));
  for (auto [message, keys] : in.messages) QueueInput(thread, target, message, keys, words, in.extra);
}

thread_local bool tRouting = false;

}  // namespace

namespace w32 {

void RouteRawInput() {
  auto& raw = Raw();
  if (raw.size.load() == 0 || tRouting) return;
  tRouting = true;
  for (;;) {
    RawInput record;
    {
      std::lock_guard lock(raw.lock);
      if (raw.records.empty()) break;
      record = std::move(raw.records.front());
      raw.records.pop_front();
      raw.size = raw.records.size();
    }
    if (record.key) {
      RouteKey(record);
    } else {
      RouteMouse(record);
    }
  }
  tRouting = false;
}

UINT ScanCodeForVirtualKey(UINT key, bool german) {
  if (german && key == 'Y') return 0x2C;
  if (german && key == 'Z') return 0x15;
  if (key >= '1' && key <= '9') return 0x02 + (key - '1');
  if (key >= 0x70 && key <= 0x79) return 0x3B + (key - 0x70);  // F1 to F10
  for (const ScanCode& s : kScanCodes) {
    if (s.key == key) return s.scan;
  }
  return 0;
}

}  // namespace w32

namespace win32_standin {

std::vector<INPUT> SentInputs() {
  std::lock_guard lock(Stream().lock);
  return Stream().sent;
}

void ClearSentInputs() {
  std::lock_guard lock(Stream().lock);
  Stream().sent.clear();
  Stream().limit = -1;
}

void LimitNextSendInput(int count) {
  std::lock_guard lock(Stream().lock);
  Stream().limit = count;
}

void SetConvertibleSlateMode(bool slate) { gSlateMode = slate; }

}  // namespace win32_standin

UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size) {
  if (size != static_cast<int>(sizeof(INPUT)) || (count > 0 && !inputs)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT inserted = count;
  {
    auto& s = Stream();
    std::lock_guard lock(s.lock);
    if (s.limit >= 0 && static_cast<UINT>(s.limit) < inserted) inserted = static_cast<UINT>(s.limit);
    s.limit = -1;
    s.sent.insert(s.sent.end(), inputs, inputs + inserted);
  }
  for (UINT i = 0; i < inserted; ++i) {
    if (inputs[i].type == INPUT_KEYBOARD && !(inputs[i].ki.dwFlags & KEYEVENTF_UNICODE))
      DeliverKey(inputs[i].ki);
    if (inputs[i].type == INPUT_MOUSE) DeliverMouse(inputs[i].mi);
  }
  if (inserted < count) SetLastError(ERROR_ACCESS_DENIED);
  return inserted;
}

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CONVERTIBLESLATEMODE:
      return gSlateMode ? 0 : 1;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      MONITORINFO info{};
      info.cbSize = sizeof info;
      HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
      if (!primary || !GetMonitorInfoW(primary, &info)) return 0;
      return index == SM_CXSCREEN ? info.rcMonitor.right - info.rcMonitor.left
                                  : info.rcMonitor.bottom - info.rcMonitor.top;
    }
    case SM_CMONITORS: {
      int monitors = 0;
      EnumDisplayMonitors(
          nullptr, nullptr,
          [](HMONITOR, HDC, LPRECT, LPARAM counter) -> BOOL {
            ++*reinterpret_cast<int*>(counter);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&monitors));
      return monitors;
    }
    default:
      return 0;
  }
}
