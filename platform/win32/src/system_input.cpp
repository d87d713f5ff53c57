// Synthesised input (SendInput), scan codes of the virtual keys and the system metrics.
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

// A key record reaches the focus window of the foreground thread (its active window when nothing has
// the focus), as the raw input thread would deliver it.
void DeliverKey(const KEYBDINPUT& key) {
  bool up = key.dwFlags & KEYEVENTF_KEYUP;
  win32_standin::SetAsyncKeyDown(key.wVk, !up);
  bool alt = AsyncDown(VK_MENU) || (key.wVk == VK_MENU);
  bool system = alt && !AsyncDown(VK_CONTROL);
  UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
  LPARAM lParam = 1 | (static_cast<LPARAM>(key.wScan & 0xFF) << 16);
  if (key.dwFlags & KEYEVENTF_EXTENDEDKEY) lParam |= LPARAM{1} << 24;
  if (system && alt) lParam |= LPARAM{1} << 29;
  if (up) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);

  HWND foreground = GetForegroundWindow();
  if (!foreground) return;
  DWORD thread = GetWindowThreadProcessId(foreground, nullptr);
  HWND target = w32::FocusOfThread(thread);
  if (!target) target = w32::ActiveOfThread(thread);
  if (!target) return;
  std::lock_guard lock(w32::UserLock());
  if (auto q = w32::FindQueueLocked(thread)) {
    w32::PostWithExtraInfoLocked(q, target, message, key.wVk, lParam, static_cast<LPARAM>(key.dwExtraInfo));
  }
}

}  // namespace

namespace w32 {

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
