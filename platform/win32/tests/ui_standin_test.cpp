// What only the stand-in's user-interface half has: configurable monitor layouts with their display
// modes and EDID registry values, the newer DPI and pointer functions of the simulated modules, the
// tooltip control's state, the common controls' version, system time and debug output.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <win32_standin_ui.h>

#include <string>

namespace {

using win32_standin::MonitorDevice;
using win32_standin::SimulatedMonitor;

// Sets up simulated monitors, modules, pointers and a clock, then reads them back through the
// Win32 calls a program would use. Get reaches functions that may exist only in a simulated
// module's table: it loads the module, looks up the name and casts the result, giving null when
// either is missing, and it leaves the module loaded so that the pointer stays usable. The fixture
// undoes layout, modules, awareness and pointers after each test, while the clock is put back by
// the test that changes it.
template <typename T>
T Get(const char16_t* module, const char* name) {
  HMODULE h = LoadLibraryW(module);
  FARPROC p = h ? GetProcAddress(h, name) : nullptr;
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
}

class UiStandIn : public ::testing::Test {
 protected:
  void TearDown() override {
    win32_standin::ResetMonitorLayout();
    win32_standin::ResetSystemModules();
    win32_standin::ResetProcessDpiAwareness();
    win32_standin::ClearSimulatedPointers();
  }
};

TEST_F(UiStandIn, MonitorLayoutsAnswerEveryMonitorQuery) {
  SimulatedMonitor left;
  // Left of the origin, so its x values are negative. The work area ends 40 rows above the bottom.
  left.bounds = {-1280, 0, 0, 1024};
  left.work = {-1280, 0, 0, 984};
  SimulatedMonitor main;
  main.primary = true;
  main.devices[0].edid = std::vector<BYTE>(128, 7);
  main.devices[0].deviceId = u"MONITOR\\ABC1234\\{x}\\0003";
  main.devices[0].instance = u"inst";
  // The order of the list sets both index and device name: main comes second and is DISPLAY2
  // although it is the primary monitor.
  win32_standin::SetMonitorLayout({left, main});
  HMONITOR m0 = win32_standin::MonitorAt(0), m1 = win32_standin::MonitorAt(1);

  std::vector<HMONITOR> seen;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
        // A callback of this kind cannot capture, so the vector comes in through the LPARAM.
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
        // FALSE would end the enumeration after the first monitor.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HMONITOR>{m0, m1}));
  EXPECT_EQ(MonitorFromPoint(POINT{-5, 10}, MONITOR_DEFAULTTONULL), m0);
  // 5000 lies right of both monitors, so the flag alone decides: nothing, the primary, or for
  // -5000 the nearest one.
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTOPRIMARY), m1);
  EXPECT_EQ(MonitorFromPoint(POINT{-5000, 10}, MONITOR_DEFAULTTONEAREST), m0);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"MonitorTestWindow";
  RegisterClassExW(&wc);
  // Mostly on the left monitor.
  HWND window = CreateWindowExW(0, u"MonitorTestWindow", u"", WS_POPUP, -300, 10, 400, 100, nullptr, nullptr,
                                nullptr, nullptr);
  // The window spans x from -300 to 100: 300 columns on the left monitor and 100 on the main one.
  // The larger share wins.
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), m0);
  // Now it spans -100 to 300, which turns the shares round.
  SetWindowPos(window, nullptr, -100, 10, 400, 100, SWP_NOZORDER);
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), m1);
  DestroyWindow(window);
  // A destroyed window has no place, so the fallback flag decides.
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), m1);

  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(m1, &info));
  EXPECT_EQ(info.dwFlags, DWORD{MONITORINFOF_PRIMARY});
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY2");
  // The failed call must leave info as it was, since its device name is used from here on.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(1), &info));

  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  ASSERT_TRUE(EnumDisplayDevicesW(info.szDevice, 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceID), u"MONITOR\\ABC1234\\{x}\\0003");
  // The monitor has a single device, so index 1 ends the list.
  EXPECT_FALSE(EnumDisplayDevicesW(info.szDevice, 1, &device, 0));
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  ASSERT_TRUE(EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1920u);

  // The EDID sits where Windows keeps it, under the model and instance, beside the driver key.
  HKEY key = nullptr;
  // The model is written in lower case here and in capitals in the device id; registry key names
  // ignore case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\abc1234", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR name[260];
  DWORD units = 260;
  ASSERT_EQ(RegEnumKeyExW(key, 0, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"inst");
  // The call above replaced the buffer size with the length of the name, so it has to be set again
  // before each call.
  units = 260;
  EXPECT_EQ(RegEnumKeyExW(key, 1, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  HKEY parameters = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, u"inst\\Device Parameters", 0, KEY_READ, &parameters), ERROR_SUCCESS);
  BYTE edid[64];
  DWORD size = sizeof edid;
  // The value has 128 bytes and the buffer 64: the call fails but reports the size needed, so a
  // caller can try again with enough room.
  EXPECT_EQ(RegQueryValueExW(parameters, u"EDID", nullptr, nullptr, edid, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 128u);
  RegCloseKey(parameters);
  RegCloseKey(key);
}

TEST_F(UiStandIn, NewerDpiAndPointerFunctionsComeWhenAddedAndGoWhenRemoved) {
  // No such module exists yet, so Get gives null at the load and never reaches the lookup.
  EXPECT_EQ(Get<void*>(u"shcore.dll", "GetDpiForMonitor"), nullptr);
  win32_standin::AddNewerSystemFunctions();
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  using SetAwareness = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
  auto getDpi = Get<GetDpi>(u"shcore.dll", "GetDpiForMonitor");
  ASSERT_NE(getDpi, nullptr);
  SimulatedMonitor m;
  // 144 is 150 percent of the usual 96, so the scaled and the unscaled answer cannot be confused.
  m.effectiveDpi = 144;
  win32_standin::SetMonitorLayout({m});
  UINT x = 0, y = 0;
  EXPECT_EQ(getDpi(win32_standin::MonitorAt(0), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 96u);  // an unaware process sees 96
  EXPECT_EQ(getDpi(win32_standin::MonitorAt(0), MDT_RAW_DPI, &x, &y), E_FAIL);
  auto setAwareness = Get<SetAwareness>(u"shcore.dll", "SetProcessDpiAwareness");
  EXPECT_EQ(setAwareness(PROCESS_PER_MONITOR_DPI_AWARE), S_OK);
  // Awareness is fixed by the first successful call. The refused change leaves the per-monitor
  // setting in force, which the 144 below confirms.
  EXPECT_EQ(setAwareness(PROCESS_SYSTEM_DPI_AWARE), E_ACCESSDENIED);
  EXPECT_EQ(getDpi(win32_standin::MonitorAt(0), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);

  using GetFrame = BOOL(WINAPI*)(UINT32, UINT32*, POINTER_TOUCH_INFO*);
  auto getFrame = Get<GetFrame>(u"user32.dll", "GetPointerFrameTouchInfo");
  ASSERT_NE(getFrame, nullptr);
  win32_standin::SimulatedPointer touch;
  touch.frame.resize(2);
  win32_standin::SetSimulatedPointer(5, touch);
  UINT32 count = 0;
  // With no array the call only reports how many contacts the frame holds.
  EXPECT_TRUE(getFrame(5, &count, nullptr));
  EXPECT_EQ(count, 2u);
  POINTER_TOUCH_INFO one[1];
  count = 1;
  // Two contacts do not fit into the one entry offered, so the call fails and says why.
  EXPECT_FALSE(getFrame(5, &count, one));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});

  win32_standin::SetSystemProc(u"user32.dll", "GetPointerFrameTouchInfo", nullptr);
  EXPECT_EQ(Get<void*>(u"user32.dll", "GetPointerFrameTouchInfo"), nullptr);
}

TEST_F(UiStandIn, TooltipControlsTrackOneToolAtAPoint) {
  // The tooltip class comes with this group of controls; it has to be registered before the window
  // can be made.
  INITCOMMONCONTROLSEX init{sizeof init, ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&init));
  auto version = Get<DLLGETVERSIONPROC>(u"comctl32.dll", "DllGetVersion");
  ASSERT_NE(version, nullptr);
  DLLVERSIONINFO v{};
  v.cbSize = sizeof v;
  EXPECT_EQ(version(&v), S_OK);
  EXPECT_EQ(v.dwMajorVersion, 6u);

  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  // lpszText is not const, so the text needs an array of its own and not a literal.
  WCHAR text[] = u"hello";
  // Callers may pass the structure with or without its last field, and cbSize tells which. Both
  // sizes must work, while the still older one is refused after the loop.
  for (UINT size : {UINT(TTTOOLINFOW_V2_SIZE), UINT(sizeof(TOOLINFOW))}) {
    SCOPED_TRACE(size);
    TOOLINFOW info{};
    info.cbSize = size;
    info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    info.lpszText = text;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    // Each coordinate is packed into 16 bits. -20 must come back sign-extended; read as unsigned
    // it would be 65516.
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(-20, 300));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    auto state = win32_standin::GetTooltipInfo(tip);
    EXPECT_TRUE(state.tracking);
    EXPECT_EQ(state.text, u"hello");
    EXPECT_EQ(state.x, -20);
    EXPECT_EQ(state.y, 300);
    EXPECT_EQ(state.lastInfoSize, size);
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, 0);
    // Removing the tool brings the count back to 0, so the second round can expect exactly 1
    // again.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    state = win32_standin::GetTooltipInfo(tip);
    EXPECT_FALSE(state.tracking);
    EXPECT_EQ(state.toolCount, 0);
  }
  TOOLINFOW old{};
  old.cbSize = TTTOOLINFOW_V1_SIZE;
  EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&old)));
  DestroyWindow(tip);
  EXPECT_FALSE(win32_standin::GetTooltipInfo(tip).exists);
}

TEST_F(UiStandIn, SystemTimeFollowsTheManualClockAndDebugOutputIsKept) {
  win32_standin::UseManualClock();
  FILETIME a{}, b{};
  GetSystemTimeAsFileTime(&a);
  win32_standin::AdvanceClock(1500);
  GetSystemTimeAsFileTime(&b);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  auto ticks = [](FILETIME t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  // FILETIME counts in units of 100 ns, 10,000 to the millisecond, so 1500 ms makes 15,000,000.
  EXPECT_EQ(ticks(b) - ticks(a), 15000000u);
  win32_standin::UseSystemClock();

  win32_standin::ClearDebugOutput();
  OutputDebugStringA("one");
  OutputDebugStringW(u"two");
  // Narrow and wide output end up in one list, in call order, both as narrow strings.
  EXPECT_EQ(win32_standin::DebugOutput(), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
