// Keyboard state and layouts, window point mapping, the cursor, system time, debug output and the
// simulated user32.dll pointer functions.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "win32_standin_ui.h"

namespace w32 {
void AddShcoreFunctions();
}

namespace {

// One array for the whole process, changed by SetAsyncKeyDown and ReleaseAllAsyncKeys and read by
// GetAsyncKeyState. The elements are atomic, so no lock is taken, and keyboard messages leave it
// alone.
std::array<std::atomic<bool>, 256>& AsyncKeys() {
  static std::array<std::atomic<bool>, 256> keys{};
  return keys;
}

// Each thread has its own view of the keyboard, as each message queue does.
std::array<BYTE, 256>& ThreadKeys() {
  // Zeroed for each new thread: nothing is down or toggled until that thread's own messages or
  // SetKeyboardState change it.
  thread_local std::array<BYTE, 256> keys{};
  return keys;
}

const uintptr_t kLayoutUs = 0x04090409;
// Layouts are compared by the whole value, so any id other than this one gets the US tables.
const uintptr_t kLayoutGerman = 0x04070407;
std::atomic<uintptr_t> gLayout{kLayoutUs};

// Characters the unshifted keys type; dead keys carry the top bit.
UINT CharForKey(UINT key, uintptr_t layout) {
  // Virtual keys of letters and digits equal their ASCII codes, so the key is already the
  // character. Letters come back as capitals; CharForThreadKey lowers them.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    if (layout == kLayoutGerman && key == 'Z') return 'Y';
    if (layout == kLayoutGerman && key == 'Y') return 'Z';
    return key;
  }
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return '0' + (key - VK_NUMPAD0);
  switch (key) {
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
    case VK_SPACE:
      return ' ';
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return layout == kLayoutGerman ? ',' : '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_COMMA:
      return ',';
    case VK_OEM_PERIOD:
      return '.';
    case VK_OEM_MINUS:
      return layout == kLayoutGerman ? 0xDF : '-';  // sharp s
    case VK_OEM_PLUS:
      return layout == kLayoutGerman ? '+' : '=';
    default:
      break;
  }
  // This switch returns in every case, so a key without a German entry, such as VK_OEM_4, gives 0
  // and never reaches the US table below.
  if (layout == kLayoutGerman) {
    switch (key) {
      case VK_OEM_1:
        return 0xFC;  // u umlaut
      case VK_OEM_3:
        return 0xF6;  // o umlaut
      case VK_OEM_7:
        return 0xE4;  // a umlaut
      case VK_OEM_5:
        return 0x80000000u | '^';  // dead circumflex
      case VK_OEM_6:
        return 0x80000000u | 0xB4;  // dead acute
      case VK_OEM_2:
        return '#';
      default:
        return 0;
    }
  }
  switch (key) {
    case VK_OEM_1:
      return ';';
    case VK_OEM_2:
      return '/';
    case VK_OEM_3:
      return '`';
    case VK_OEM_4:
      return '[';
    case VK_OEM_5:
      return '\\';
    case VK_OEM_6:
      return ']';
    case VK_OEM_7:
      return '\'';
    default:
      return 0;
  }
}

// What Shift makes of the keys of a US keyboard that type a character of their own.
UINT ShiftedUs(UINT ch) {
  // Indexed by the digit's value: '7' picks index 7, '&', and '0' picks ')'.
  static const char kDigits[] = ")!@#$%^&*(";
  if (ch >= '0' && ch <= '9') return static_cast<unsigned char>(kDigits[ch - '0']);
  // The two strings pair up by position, '[' with '{' for example, so an added character needs its
  // partner at the same index. A character found in neither table, such as a space, is returned
  // unchanged.
  static const char kFrom[] = ";/`[\\]',.-=", kTo[] = ":?~{|}\"<>_+";
  for (size_t i = 0; kFrom[i]; ++i)
    if (kFrom[i] == static_cast<char>(ch)) return static_cast<unsigned char>(kTo[i]);
  return ch;
}

// Takes the unshifted character that CharForKey gave, not the key.
UINT ShiftedGerman(UINT ch) {
  // char16_t because the section sign on 3 lies outside ASCII. As in the US table the digit is the
  // index: '7' gives '/'.
  static const char16_t kDigits[] = u"=!\"\u00a7$%&/()";
  if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
  switch (ch) {
    case ',':
      return ';';
    case '.':
      return ':';
    case '-':
      return '_';
    case '+':
      return '*';
    case '#':
      return '\'';
    case 0xDF:
      return '?';
    default:
      return ch;
  }
}

// Expects lower case. Each of these has its capital 0x20 below, 0xE4 and 0xC4 for example, which
// CharForThreadKey relies on. Sharp s (0xDF) does not, so it is left out and ShiftedGerman handles
// it.
bool IsLetter(UINT ch) { return (ch >= 'a' && ch <= 'z') || ch == 0xE4 || ch == 0xF6 || ch == 0xFC; }

// The range covers the pad's operators as well as its digits.
bool IsNumberPad(UINT key) { return key >= VK_NUMPAD0 && key <= VK_DIVIDE; }

// The side a generic modifier's message stands for: the right keys carry the extended bit (Shift:
// its own scan code).
int SideKey(UINT key, LPARAM lParam) {
  const bool extended = (lParam >> 24) & 1;
  switch (key) {
    case VK_SHIFT:
      return ((lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      // 0 tells UpdateThreadKeyState that the key has no left and right variant.
      return 0;
  }
}

void SetThreadKey(int key, bool down) {
  BYTE& k = ThreadKeys()[key & 0xFF];
  // Only a change from up to down toggles, so auto-repeat does not. From 0x00 a press gives 0x81,
  // a repeat keeps 0x81, the release leaves 0x01 and the next press gives 0x80.
  if (down && !(k & 0x80)) k ^= 1;  // each press toggles
  k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
}

struct DebugLog {
  std::mutex lock;
  std::vector<std::string> lines;
};
DebugLog& Debug() {
  // Never deleted, so output written during static destruction still finds a live log.
  static DebugLog* log = new DebugLog;
  return *log;
}

// ---- simulated pointer input ----

struct PointerState {
  // Guards all three containers below.
  std::mutex lock;
  std::map<UINT32, win32_standin::SimulatedPointer> pointers;
  // The device rectangle first, the display rectangle second.
  std::map<HANDLE, std::pair<RECT, RECT>> devices;
  // In call order, repeats included.
  std::vector<UINT32> skipped;
};
PointerState& Pointers() {
  static PointerState* s = new PointerState;
  return *s;
}

BOOL WINAPI StandInGetPointerType(UINT32 id, POINTER_INPUT_TYPE* type) {
  auto& s = Pointers();
  std::lock_guard lock(s.lock);
  auto it = s.pointers.find(id);
  // A null result pointer and an unknown id fail alike, and the iterator is not dereferenced until
  // both are ruled out.
  if (!type || it == s.pointers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *type = it->second.type;
  return TRUE;
}

BOOL WINAPI StandInGetPointerFrameTouchInfo(UINT32 id, UINT32* count, POINTER_TOUCH_INFO* info) {
  auto& s = Pointers();
  std::lock_guard lock(s.lock);
  auto it = s.pointers.find(id);
  if (!count || it == s.pointers.end() || it->second.type != PT_TOUCH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& frame = it->second.frame;
  // A null buffer asks for the size alone, so a caller can allocate and call again.
  if (!info) {
    *count = static_cast<UINT32>(frame.size());
    return TRUE;
  }
  // Nothing is copied into a buffer that is too small; the caller gets the count it needs along
  // with the error.
  if (*count < frame.size()) {
    *count = static_cast<UINT32>(frame.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The whole frame is copied whatever count is then reported: with 2 contacts and a claimedCount
  // of 5, two records are written and 5 is answered.
  std::copy(frame.begin(), frame.end(), info);
  *count = it->second.claimedCount ? it->second.claimedCount : static_cast<UINT32>(frame.size());
  return TRUE;
}

BOOL WINAPI StandInGetPointerPenInfo(UINT32 id, POINTER_PEN_INFO* info) {
  auto& s = Pointers();
  std::lock_guard lock(s.lock);
  auto it = s.pointers.find(id);
  // hasPen decides here, not the pointer's type.
  if (!info || it == s.pointers.end() || !it->second.hasPen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = it->second.pen;
  return TRUE;
}

BOOL WINAPI StandInGetPointerDeviceRects(HANDLE device, RECT* deviceRect, RECT* displayRect) {
  auto& s = Pointers();
  std::lock_guard lock(s.lock);
  auto it = s.devices.find(device);
  if (!deviceRect || !displayRect || it == s.devices.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *deviceRect = it->second.first;
  *displayRect = it->second.second;
  return TRUE;
}

BOOL WINAPI StandInSkipPointerFrameMessages(UINT32 id) {
  auto& s = Pointers();
  std::lock_guard lock(s.lock);
  // The id is recorded without a check that such a pointer exists; SkippedPointerFrames reads the
  // list back.
  s.skipped.push_back(id);
  return TRUE;
}

template <typename F>
FARPROC Proc(F f) {
  // The cast drops the signature, so a caller must cast back to the function's exact type before
  // calling it.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

namespace win32_standin {

void AddNewerSystemFunctions() {
  w32::AddShcoreFunctions();
  SetSystemProc(u"user32.dll", "GetPointerType", Proc(StandInGetPointerType));
  SetSystemProc(u"user32.dll", "GetPointerFrameTouchInfo", Proc(StandInGetPointerFrameTouchInfo));
  SetSystemProc(u"user32.dll", "GetPointerPenInfo", Proc(StandInGetPointerPenInfo));
  SetSystemProc(u"user32.dll", "GetPointerDeviceRects", Proc(StandInGetPointerDeviceRects));
  SetSystemProc(u"user32.dll", "SkipPointerFrameMessages", Proc(StandInSkipPointerFrameMessages));
}

void SetSimulatedPointer(UINT32 pointerId, const SimulatedPointer& pointer) {
  std::lock_guard lock(Pointers().lock);
  // Replaces an earlier pointer of the same id.
  Pointers().pointers[pointerId] = pointer;
}

void SetPointerDeviceRects(HANDLE device, const RECT& deviceRect, const RECT& displayRect) {
  std::lock_guard lock(Pointers().lock);
  Pointers().devices[device] = {deviceRect, displayRect};
}

void ClearSimulatedPointers() {
  std::lock_guard lock(Pointers().lock);
  Pointers().pointers.clear();
  Pointers().devices.clear();
  Pointers().skipped.clear();
}

std::vector<UINT32> SkippedPointerFrames() {
  std::lock_guard lock(Pointers().lock);
  // The copy is made while the lock is still held.
  return Pointers().skipped;
}

void SetAsyncKeyDown(int virtualKey, bool down) { AsyncKeys()[virtualKey & 0xFF] = down; }

void ReleaseAllAsyncKeys() {
  // Each store is atomic but the sweep is not: another thread may see some keys released and
  // others still down.
  for (auto& k : AsyncKeys()) k = false;
}

void SetKeyboardLayoutId(uintptr_t layout) { gLayout = layout; }

std::vector<std::string> DebugOutput() {
  std::lock_guard lock(Debug().lock);
  return Debug().lines;
}

void ClearDebugOutput() {
  std::lock_guard lock(Debug().lock);
  Debug().lines.clear();
}

}  // namespace win32_standin

namespace w32 {

void UpdateThreadKeyState(const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      const UINT key = static_cast<UINT>(msg.wParam & 0xFF);
      if (int side = SideKey(key, msg.lParam)) {
        SetThreadKey(side, down);
        // Left and right codes are neighbours, the left one lower, so the other side is one step
        // away.
        const int other = side == VK_LSHIFT || side == VK_LCONTROL || side == VK_LMENU ? side + 1 : side - 1;
        // The generic key stays down while either side is held: with both Shifts down, releasing
        // the left one clears VK_LSHIFT but VK_SHIFT keeps its 0x80.
        SetThreadKey(static_cast<int>(key), down || (ThreadKeys()[other] & 0x80));
      } else {
        SetThreadKey(static_cast<int>(key), down);
      }
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      // A double-click message takes the place of the second button-down, so it counts as a press.
      SetThreadKey(VK_LBUTTON, msg.message != WM_LBUTTONUP);
      return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      SetThreadKey(VK_RBUTTON, msg.message != WM_RBUTTONUP);
      return;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      SetThreadKey(VK_MBUTTON, msg.message != WM_MBUTTONUP);
      return;
    default:
      return;
  }
}

BYTE ThreadKeyState(int virtualKey) { return ThreadKeys()[virtualKey & 0xFF]; }

UINT CharForThreadKey(UINT virtualKey) {
  // Read once, so the base character and its shifted form come from the same layout even if
  // another thread changes it meanwhile.
  const uintptr_t layout = gLayout.load();
  UINT ch = CharForKey(virtualKey, layout);
  if (ch & 0x80000000u) return 0;  // a dead key types nothing by itself
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  // Number pad characters leave before Shift is looked at; otherwise Shift with pad 7 would give
  // '&' on the US layout.
  if (ch == 0 || IsNumberPad(virtualKey)) return ch;
  const bool shift = ThreadKeys()[VK_SHIFT] & 0x80;
  // The toggle bit, not the down bit: Caps Lock counts while it is on, not while it is held.
  const bool caps = ThreadKeys()[VK_CAPITAL] & 1;
  // Shift and Caps Lock cancel each other out: with both, 'a' stays 'a'; with one, it becomes 'A'.
  if (IsLetter(ch)) return (shift != caps) ? ch - 0x20 : ch;
  // Caps Lock alone leaves digits and punctuation unchanged.
  if (!shift) return ch;
  return layout == kLayoutGerman ? ShiftedGerman(ch) : ShiftedUs(ch);
}

}  // namespace w32

// ---- keyboard ----

SHORT WINAPI GetKeyState(int virtualKey) {
  BYTE k = ThreadKeys()[virtualKey & 0xFF];
  // The down bit moves to the sign bit, so a held key reads as negative: 0x81 becomes 0x8001.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  // Reports the down bit only; the low bit is never set.
  return AsyncKeys()[virtualKey & 0xFF] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL WINAPI GetKeyboardState(BYTE* keys) {
  if (!keys) return FALSE;
  std::copy(ThreadKeys().begin(), ThreadKeys().end(), keys);
  return TRUE;
}

BOOL WINAPI SetKeyboardState(BYTE* keys) {
  if (!keys) return FALSE;
  // Reads 256 bytes and takes them as they are: a generic modifier is not worked out from its left
  // and right keys.
  std::copy(keys, keys + 256, ThreadKeys().begin());
  return TRUE;
}

// The thread argument is ignored, as one layout serves the whole process.
HKL WINAPI GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(gLayout.load()); }

UINT WINAPI MapVirtualKeyExW(UINT code, UINT mapType, HKL layout) {
  uintptr_t id = layout ? reinterpret_cast<uintptr_t>(layout) : gLayout.load();
  // The answer ignores Shift and Caps Lock: letters are capitals and a dead key keeps its top bit.
  if (mapType == MAPVK_VK_TO_CHAR) return CharForKey(code, id);
  if (mapType == MAPVK_VK_TO_VSC) return w32::ScanCodeForVirtualKey(code, id == kLayoutGerman);
  return 0;
}

UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType) { return MapVirtualKeyExW(code, mapType, nullptr); }

// ---- window points, cursor, time, debug output ----

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT origin{0, 0};
  // A null window stands for the screen, with its origin at 0,0. Both look-ups come before the
  // loop, so a failure leaves the points untouched.
  if (from && !ClientToScreen(from, &origin)) return 0;
  POINT target{0, 0};
  if (to && !ClientToScreen(to, &target)) return 0;
  // With client origins at (100,50) and (30,20) the offset is (70,30), so the point (5,5) becomes
  // (75,35).
  LONG dx = origin.x - target.x, dy = origin.y - target.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // An offset of 0,0 also returns 0, so the cleared error lets a caller that checks it tell
  // success from failure.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// One cursor: without DPI virtualisation here the logical and the physical position are the same.
BOOL WINAPI GetCursorPos(LPPOINT point) { return GetPhysicalCursorPos(point); }

BOOL WINAPI SetCursorPos(int x, int y) { return SetPhysicalCursorPos(x, y); }

// On the manual clock the system time is a fixed instant plus the clock's advance, so tests see
// repeatable timestamps.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!time) return;
  uint64_t ticks = 0;  // 100-nanosecond units since 1601
  if (win32_standin::IsManualClock()) {
    // A microsecond is ten ticks, so advancing the clock by 1 ms adds 10000.
    ticks = 133800000000000000ull + w32::NowMicros() * 10;
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // CLOCK_REALTIME counts from 1970, so the constant moves the start back to 1601. One second
    // and 500 nanoseconds add 10000005 ticks.
    ticks = 116444736000000000ull + static_cast<uint64_t>(ts.tv_sec) * 10000000ull + ts.tv_nsec / 100;
  }
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  std::lock_guard lock(Debug().lock);
  // Each call makes one entry, with line breaks kept as they are; null is stored as an empty line.
  Debug().lines.emplace_back(text ? text : "");
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  std::string narrow = w32::WideToUtf8(w32::WideOrEmpty(text));
  // The lock is taken inside OutputDebugStringA. Holding it here as well would deadlock, since
  // std::mutex is not recursive.
  OutputDebugStringA(narrow.c_str());
}
