// Displays over the stand-in's monitor layouts, display modes and EDID registry values. The process's
// DPI awareness is read once, so each awareness runs as its own ctest entry (by test-name prefix).
#include "norvik/display.h"

#include <gtest/gtest.h>
#include <win32_standin_ui.h>

#include <vector>

#include "norvik/system_interfaces.h"

namespace norvik {
namespace {

using win32_standin::MonitorDevice;
using win32_standin::SimulatedMonitor;

const char16_t kDriver[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";

// An EDID of the model "DEL40B3" with an image size in centimetres.
std::vector<BYTE> Edid(int widthCm, int heightCm, size_t size = 128) {
  // Bytes 8 to 11 are written whatever the size, so size must be at least 12; the tests use 127,
  // 128 and 256.
  std::vector<BYTE> e(size, 0);
  const BYTE header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, e.begin());
  // The letters count from A = 1: D 4, E 5, L 12, or 00100 00101 01100 behind a zero bit, which
  // makes the bytes 0x10 0xAC, high byte first.
  e[8] = 0x10;  // D, E, L as 5-bit letters
  e[9] = 0xAC;
  e[10] = 0xB3;  // product code 0x40B3, low byte first
  e[11] = 0x40;
  if (size > 22) {
    e[21] = static_cast<BYTE>(widthCm);
    e[22] = static_cast<BYTE>(heightCm);
  }
  return e;
}

// The work area gives up 40 pixels at the bottom, and the mode size equals the bounds, so the
// expected raw DPI can be worked out from the bounds.
SimulatedMonitor Monitor(RECT bounds, UINT effectiveDpi, bool primary = false) {
  SimulatedMonitor m;
  m.bounds = bounds;
  m.work = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom - 40};
  m.primary = primary;
  m.effectiveDpi = effectiveDpi;
  m.pelsWidth = bounds.right - bounds.left;
  m.pelsHeight = bounds.bottom - bounds.top;
  return m;
}

std::vector<Display> All(int flags) {
  std::vector<Display> out;
  EnumerateDisplays(flags, [&](const Display& d) {
    out.push_back(d);
    return true;
  });
  return out;
}

class Displays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}
  // 120 / 96 gives a system scale of 1.25, which differs from 1.0 and from the 1.5 of a 144 DPI
  // monitor, so a result shows which source it came from.
  void SetUp() override { win32_standin::SetSystemDpi(120); }
  void TearDown() override { win32_standin::ResetMonitorLayout(); }
};

class PerMonitorDisplays : public Displays {
 protected:
  // Runs once before the suite's first test, since the awareness is settled for the whole process.
  // The functions have to be added before the first Dynamic call: they are bound on first use and
  // a library that failed to load is not tried again, so a later addition would go unnoticed.
  static void SetUpTestSuite() {
    Displays::SetUpTestSuite();
    win32_standin::AddNewerSystemFunctions();
    DynamicSetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  }
};

TEST_F(PerMonitorDisplays, EachMonitorHasItsPlaceAndScale) {
  // The primary monitor comes second, so the results must keep the order of the layout, and
  // isPrimary cannot be a guess from the position.
  win32_standin::SetMonitorLayout(
      {Monitor({1920, 0, 4480, 1440}, 96), Monitor({0, 0, 1920, 1080}, 144, true)});
  auto displays = All(1);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].bounds, Rect<int>(1920, 0, 2560, 1440));
  EXPECT_EQ(displays[0].workArea, Rect<int>(1920, 0, 2560, 1400));
  EXPECT_FALSE(displays[0].isPrimary);
  EXPECT_EQ(displays[0].scaleFactor, 1.0);
  EXPECT_EQ(displays[0].monitor, win32_standin::MonitorAt(0));
  EXPECT_TRUE(displays[1].isPrimary);
  EXPECT_EQ(displays[1].scaleFactor, 1.5);
  for (auto& d : displays) {
    EXPECT_EQ(d.rawDpiX, 0);
    EXPECT_EQ(d.rawDpiY, 0);
  }
  int calls = 0;
  EnumerateDisplays(1, [&](const Display&) {
    ++calls;
    // Returning false stops the enumeration after the first of the two monitors.
    return false;
  });
  EXPECT_EQ(calls, 1);
  // Failures inside the callback end the enumeration without escaping.
  calls = 0;
  EnumerateDisplays(1, [&](const Display&) -> bool {
    ++calls;
    throw std::runtime_error("callback");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_NO_THROW(EnumerateDisplays(1, nullptr));
}

// Scales are reported in single precision: 125 DPI is 1.3020833730697632, not 125 / 96 in double
// precision, and a scale that float rounds down stays below the exact one.
TEST_F(PerMonitorDisplays, ScalesAreSinglePrecisionValues) {
  struct Case {
    UINT dpi;
    double scale;
  } cases[] = {{125, 1.3020833730697632}, {139, 1.4479166269302368}, {120, 1.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, c.dpi, true)});
    auto displays = All(0);
    ASSERT_EQ(displays.size(), 1u);
    // Compared exactly, because a tolerance would accept the double-precision quotient; 120 / 96 =
    // 1.25 has the same value in both.
    EXPECT_EQ(displays[0].scaleFactor, c.scale);
  }
  EXPECT_NE(1.3020833730697632, 125 / 96.0);
}

TEST_F(PerMonitorDisplays, AFailedDpiQueryIsNotRemembered) {
  win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, 144, true)});
  double x = 0, y = 0;
  // With no DPI for this handle, the system scale 120 / 96 = 1.25 steps in. Were that cached as
  // the answer, the next call would give 1.25 in place of 144 / 96 = 1.5.
  GetMonitorScale(reinterpret_cast<HMONITOR>(0x1234), x, y);  // GetDpiForMonitor fails
  EXPECT_EQ(x, 1.25);
  EXPECT_EQ(y, 1.25);
  GetMonitorScale(win32_standin::MonitorAt(0), x, y);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 1.5);
}

TEST_F(PerMonitorDisplays, RawDpiFromTheSystemOrTheEdid) {
  struct Case {
    const char* name;
    std::vector<BYTE> edid;
    UINT rawDpi = 0;
    DWORD orientation = DMDO_DEFAULT;
    DWORD modeFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    std::u16string model = u"DEL40B3";
    double x, y;  // 0: not found
  };
  // Density is pixels * 2.54 / centimetres for each axis. With 52 x 20 cm that gives 1920 * 2.54 /
  // 52 = 93.785 and 1080 * 2.54 / 20 = 137.16. With 52 x 29 cm the axes come to 93.785 and 94.593,
  // close enough to be reported as one common value. A quarter turn swaps the EDID's width and
  // height; a half turn does not, so there 1920 pixels lie on 29 cm: 168.166.
  const Case cases[] = {
      {"system", Edid(52, 29), 110, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 110, 110},
      {"axes agree", Edid(52, 29), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 93.845, 93.845},
      {"axes differ", Edid(52, 20), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 93.785,
       137.16},
      {"turned", Edid(29, 52), 0, DMDO_90, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 93.845, 93.845},
      {"upside down", Edid(29, 52), 0, DMDO_180, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 168.166, 52.754},
      {"longer value", Edid(52, 29, 256), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 93.845,
       93.845},
      {"short value", Edid(52, 29, 127), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 0, 0},
      {"no pixel size", Edid(52, 29), 0, DMDO_DEFAULT, DM_PELSWIDTH, u"DEL40B3", 0, 0},
      {"other model", Edid(52, 29), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B4", 0, 0},
      {"no size", Edid(0, 29), 0, DMDO_DEFAULT, DM_PELSWIDTH | DM_PELSHEIGHT, u"DEL40B3", 0, 0},
  };
  // The first case takes the system's 110 although an EDID is present. The last four find no raw
  // DPI and stay at 0: a value below 128 bytes, a mode without a height, a model other than the
  // one in the EDID, and a width of 0, which cannot be divided by.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMonitor m = Monitor({0, 0, 1920, 1080}, 96, true);
    m.rawDpi = c.rawDpi;
    m.orientation = c.orientation;
    m.modeFields = c.modeFields;
    m.devices = {MonitorDevice{u"MONITOR\\" + c.model + u"\\" + kDriver,
                               DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED, c.edid, u"5&sim&0&UID1"}};
    // "other model": the EDID found under the device's model key names a different model.
    win32_standin::SetMonitorLayout({m});
    auto displays = All(3);
    ASSERT_EQ(displays.size(), 1u);
    // The expected numbers are rounded to three decimals, hence the tolerance; the last check
    // shows that the value survives a trip through float unchanged and so is single precision.
    EXPECT_NEAR(displays[0].rawDpiX, c.x, 0.01);
    EXPECT_NEAR(displays[0].rawDpiY, c.y, 0.01);
    EXPECT_EQ(displays[0].rawDpiX, static_cast<double>(static_cast<float>(displays[0].rawDpiX)));
  }
}

TEST_F(PerMonitorDisplays, TheActiveAttachedMonitorEntryIsTheOneLookedUp) {
  SimulatedMonitor m = Monitor({0, 0, 1920, 1080}, 96, true);
  // The inactive entry comes first, and its 20 cm would give 1920 * 2.54 / 20 = 243.84, so 93.845
  // can only come from the active one. The extra x gives it a driver path of its own.
  m.devices = {MonitorDevice{std::u16string(u"MONITOR\\DEL40B3\\") + kDriver + u"x", DISPLAY_DEVICE_ATTACHED,
                             Edid(20, 10), u"inactive"},
               MonitorDevice{std::u16string(u"MONITOR\\DEL40B3\\") + kDriver,
                             DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED, Edid(52, 29), u"active"}};
  win32_standin::SetMonitorLayout({m});
  auto displays = All(3);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_NEAR(displays[0].rawDpiX, 93.845, 0.01);

  // No monitor entry at all: nothing to look up.
  m.devices.clear();
  win32_standin::SetMonitorLayout({m});
  displays = All(3);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].rawDpiX, 0);
}

TEST(Edid, MatchesTheModelItNames) {
  EXPECT_TRUE(EdidMatchesModel(Edid(1, 1), u"DEL40B3"));
  EXPECT_FALSE(EdidMatchesModel(Edid(1, 1), u"DEL40B"));
  EXPECT_FALSE(EdidMatchesModel(Edid(1, 1, 127), u"DEL40B3"));
  auto broken = Edid(1, 1);
  // One wrong byte in the fixed eight-byte header is enough to reject the value.
  broken[0] = 1;
  EXPECT_FALSE(EdidMatchesModel(broken, u"DEL40B3"));
}

class UnawareDisplays : public Displays {
 protected:
  static void SetUpTestSuite() {
    Displays::SetUpTestSuite();
    // The functions are there but no awareness is set, so 144 and 192 DPI are ignored and both
    // scales stay 1.0.
    win32_standin::AddNewerSystemFunctions();
  }
};

TEST_F(UnawareDisplays, EveryMonitorHasScaleOne) {
  win32_standin::SetMonitorLayout(
      {Monitor({0, 0, 1920, 1080}, 144, true), Monitor({-1280, 0, 0, 1024}, 192)});
  auto displays = All(1);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].scaleFactor, 1.0);
  EXPECT_EQ(displays[1].scaleFactor, 1.0);
  EXPECT_EQ(displays[1].bounds, Rect<int>(-1280, 0, 1280, 1024));
}

// Without shcore.dll the older awareness switch decides: system aware gives the screen's scale.
class LegacyDisplays : public Displays {
 protected:
  static void SetUpTestSuite() {
    Displays::SetUpTestSuite();
    DynamicSetProcessDPIAware();
  }
};

TEST_F(LegacyDisplays, SystemAwareProcessesUseTheScreenScale) {
  win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, 144, true)});
  auto displays = All(3);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].scaleFactor, 1.25);
  EXPECT_EQ(displays[0].rawDpiX, 0);  // no EDID, no raw DPI function
}

// The legacy switch and shcore's awareness are one setting: whichever comes first holds.
class LegacyFirstDisplays : public Displays {
 protected:
  static void SetUpTestSuite() {
    Displays::SetUpTestSuite();
    win32_standin::AddNewerSystemFunctions();
    // The order is what is tested: once the legacy call has fixed system awareness, the later
    // request for per-monitor awareness is denied.
    DynamicSetProcessDPIAware();
  }
};

TEST_F(LegacyFirstDisplays, ShcoreReportsSystemAwareAndTheScreenScaleHolds) {
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  ASSERT_EQ(DynamicGetProcessDpiAwareness(GetCurrentProcess(), &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_SYSTEM_DPI_AWARE);
  EXPECT_EQ(DynamicSetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), E_ACCESSDENIED);
  win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, 144, true), Monitor({1920, 0, 3200, 1024}, 96)});
  auto displays = All(1);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].scaleFactor, 1.25);
  EXPECT_EQ(displays[1].scaleFactor, 1.25);
}

class ShcoreFirstDisplays : public Displays {
 protected:
  static void SetUpTestSuite() {
    Displays::SetUpTestSuite();
    win32_standin::AddNewerSystemFunctions();
    DynamicSetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    // Too late to change anything: per-monitor awareness is already set and holds.
    DynamicSetProcessDPIAware();
  }
};

TEST_F(ShcoreFirstDisplays, TheLaterLegacyCallLeavesEachMonitorItsScale) {
  // The legacy query knows only aware or not, so per-monitor awareness also answers TRUE.
  EXPECT_TRUE(DynamicIsProcessDPIAware());
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  ASSERT_EQ(DynamicGetProcessDpiAwareness(GetCurrentProcess(), &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_PER_MONITOR_DPI_AWARE);
  win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, 144, true), Monitor({1920, 0, 3200, 1024}, 96)});
  auto displays = All(1);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].scaleFactor, 1.5);
  EXPECT_EQ(displays[1].scaleFactor, 1.0);
}

// Neither switch: unaware, with or without shcore.
class NoSwitchDisplays : public Displays {};

TEST_F(NoSwitchDisplays, WithoutShcoreEveryMonitorHasScaleOne) {
  // Without shcore this answer decides, so neither the monitor's 144 DPI nor the system's 120 is
  // used.
  EXPECT_FALSE(DynamicIsProcessDPIAware());
  win32_standin::SetMonitorLayout({Monitor({0, 0, 1920, 1080}, 144, true)});
  auto displays = All(1);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].scaleFactor, 1.0);
}

}  // namespace
}  // namespace norvik
