// Controls of the Win32 stand-in's user-interface half, for tests: the monitor layout with its display
// modes and EDIDs, the screen DPI, the newer DPI and pointer functions of the simulated system modules,
// simulated pointer frames, the physical keyboard, the common controls' version, tooltip windows and
// debug output.
#ifndef WIN32_STANDIN_UI_H
#define WIN32_STANDIN_UI_H

#include <commctrl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32_standin.h"

namespace win32_standin {

// One monitor entry of a display adapter, as EnumDisplayDevicesW lists it.
struct MonitorDevice {
  std::u16string deviceId = u"MONITOR\\SIM0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
  DWORD stateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
  // When not empty, the registry holds these bytes as the monitor's EDID under the instance key.
  std::vector<BYTE> edid;
  std::u16string instance = u"1&sim&0&UID0";
};

struct SimulatedMonitor {
  RECT bounds{0, 0, 1920, 1080};
  RECT work{0, 0, 1920, 1040};
  bool primary = false;
  UINT effectiveDpi = 96;
  UINT rawDpi = 0;  // 0: GetDpiForMonitor (MDT_RAW_DPI) fails
  // The current display mode.
  DWORD modeFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYORIENTATION | DM_POSITION;
  DWORD pelsWidth = 1920;
  DWORD pelsHeight = 1080;
  DWORD orientation = DMDO_DEFAULT;
  std::vector<MonitorDevice> devices{MonitorDevice{}};
};

// Replaces the monitors (each on its own adapter "\\.\DISPLAYn", n from 1) and their registry
// entries; the first monitor marked primary (or else the first) is the primary one. An empty layout
// has no monitor. The default: one primary 1920 x 1080 monitor at 96 DPI without an EDID.
WIN32_STANDIN_API void SetMonitorLayout(const std::vector<SimulatedMonitor>& monitors);
WIN32_STANDIN_API void ResetMonitorLayout();
// The monitor handle of layout entry index, null when there is none.
WIN32_STANDIN_API HMONITOR MonitorAt(size_t index);
// LOGPIXELSX and LOGPIXELSY of every device context (96 by default).
WIN32_STANDIN_API void SetSystemDpi(int dpi);

// Registry values for tests; the path is below the root, its parts separated by backslashes.
WIN32_STANDIN_API void SetRegistryValue(HKEY root, const std::u16string& path, const std::u16string& name,
                                        DWORD type, const std::vector<BYTE>& data);
WIN32_STANDIN_API void DeleteRegistryTree(HKEY root, const std::u16string& path);

// Puts the newer functions into the simulated modules, as a current Windows has them: shcore.dll's
// process DPI awareness and GetDpiForMonitor, and user32.dll's pointer functions below. Absent until
// called (the start-up table is an older system's). Tests remove single functions afterwards.
WIN32_STANDIN_API void AddNewerSystemFunctions();
// Process DPI awareness as the simulated shcore.dll keeps it (-1: never set, reads as unaware).
WIN32_STANDIN_API void ResetProcessDpiAwareness();

// Pointer input: what GetPointerType, GetPointerFrameTouchInfo and GetPointerPenInfo answer for an id.
struct SimulatedPointer {
  POINTER_INPUT_TYPE type = PT_TOUCH;
  std::vector<POINTER_TOUCH_INFO> frame;  // the touch frame the pointer belongs to
  bool hasPen = false;
  POINTER_PEN_INFO pen{};
  UINT32 claimedCount = 0;  // when set, the count a read of the frame reports, as a faulty driver might
};
WIN32_STANDIN_API void SetSimulatedPointer(UINT32 pointerId, const SimulatedPointer& pointer);
// A device's HIMETRIC rectangle and its display rectangle in screen pixels, for GetPointerDeviceRects.
WIN32_STANDIN_API void SetPointerDeviceRects(HANDLE device, const RECT& deviceRect, const RECT& displayRect);
WIN32_STANDIN_API void ClearSimulatedPointers();
// Pointer ids handed to SkipPointerFrameMessages, oldest first.
WIN32_STANDIN_API std::vector<UINT32> SkippedPointerFrames();

// Where a look-up of a menu item by command id lands: the menu that holds the item and its position
// there, or a null menu. |walk| visits the items one by one instead of using the index, to check it.
struct MenuItemPlace {
  HMENU menu = nullptr;
  int position = -1;
  bool operator==(const MenuItemPlace&) const = default;
};
WIN32_STANDIN_API MenuItemPlace FindMenuItemByCommand(HMENU menu, UINT id, bool walk = false);

// The physical keyboard: GetAsyncKeyState reads it (each thread's GetKeyState is its own).
WIN32_STANDIN_API void SetAsyncKeyDown(int virtualKey, bool down);
WIN32_STANDIN_API void ReleaseAllAsyncKeys();
// The layout GetKeyboardLayout answers: 0x04090409 (US, the default) or 0x04070407 (German).
WIN32_STANDIN_API void SetKeyboardLayoutId(uintptr_t layout);

// comctl32.dll's DllGetVersion major version (6 by default); 0 takes DllGetVersion away.
WIN32_STANDIN_API void SetCommonControlsVersion(DWORD major);

// The state of a tooltip control window.
struct TooltipInfo {
  bool exists = false;
  int toolCount = 0;
  bool tracking = false;  // a tracking tool is active, so the tip shows
  std::u16string text;
  int x = 0, y = 0;
  UINT lastInfoSize = 0;  // cbSize of the last record the control accepted
};
WIN32_STANDIN_API TooltipInfo GetTooltipInfo(HWND hwnd);

// Everything OutputDebugString wrote since the last clear, one entry per call.
WIN32_STANDIN_API std::vector<std::string> DebugOutput();
WIN32_STANDIN_API void ClearDebugOutput();

}  // namespace win32_standin

#endif  // WIN32_STANDIN_UI_H
