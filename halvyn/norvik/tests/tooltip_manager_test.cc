// The tooltip timeline on the test clock: the process-wide manager drives the stand-in's tooltip
// control through the test thread's message loop.
#include "norvik/tooltip_manager.h"

#include <gtest/gtest.h>
#include <win32_standin.h>
#include <win32_standin_ui.h>

#include <string>
#include "message_pump.h"

namespace norvik {
namespace {

using test_support::Pump;

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_standin::UseManualClock();
    Pump();
    auto& m = TooltipManager::Get();
    m.Enable();
    m.Hide(true);
    m.SetDelay(TooltipManager::coldToHot, 0.75);
    m.SetDelay(TooltipManager::hotToHot, 0.15);
    m.SetDelay(TooltipManager::hotToCold, 0.25);
    m.SetDelay(TooltipManager::autoHide, 10.0);
  }
  // Lets time pass in 10 ms steps so that each due tick is dispatched when it falls due.
  static void Wait(int milliseconds) {
    for (int t = 0; t < milliseconds; t += 10) {
      win32_standin::AdvanceClock(10);
      Pump();
    }
  }
  static TooltipManager& M() { return TooltipManager::Get(); }
  // "" when no tooltip shows, else "text@x,y".
  static std::string Showing() {
    auto info = win32_standin::GetTooltipInfo(M().GetWindow());
    if (!info.tracking) return "";
    std::string text(info.text.begin(), info.text.end());
    return text + "@" + std::to_string(info.x) + "," + std::to_string(info.y);
  }
};

TEST_F(TooltipTest, ColdThenHotDelaysAndTheLatestPoint) {
  M().ShowTooltip("A", {10, 20});
  Wait(740);
  EXPECT_EQ(Showing(), "");
  Wait(20);
  EXPECT_EQ(Showing(), "A@10,20");
  EXPECT_EQ(win32_standin::GetTooltipInfo(M().GetWindow()).lastInfoSize, sizeof(TOOLINFOW));

  M().ShowTooltip("B", {30, 40});
  Wait(100);
  M().ShowTooltip("B", {50, -60});  // restarts the switch and moves it
  Wait(100);
  EXPECT_EQ(Showing(), "A@10,20");
  Wait(60);
  EXPECT_EQ(Showing(), "B@50,-60");
  EXPECT_EQ(win32_standin::GetTooltipInfo(M().GetWindow()).toolCount, 1);
}

TEST_F(TooltipTest, ASecondRequestForThePendingTextKeepsItsPointAndDelay) {
  M().ShowTooltip("A", {1, 2});
  Wait(500);
  M().ShowTooltip("A", {3, 4});
  Wait(260);
  EXPECT_EQ(Showing(), "A@1,2");
  M().Hide(true);
  M().ShowTooltip("A", {1, 2});
  Wait(500);
  M().ShowTooltip("C", {5, 6});  // another text starts the cold delay again
  Wait(500);
  EXPECT_EQ(Showing(), "");
  Wait(260);
  EXPECT_EQ(Showing(), "C@5,6");
}

TEST_F(TooltipTest, HidingLaterOrAtOnce) {
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  M().Hide(false);
  Wait(240);
  EXPECT_EQ(Showing(), "A@0,0");
  EXPECT_EQ(M().GetState(), TooltipManager::hidePending);
  Wait(20);
  EXPECT_EQ(Showing(), "");
  EXPECT_EQ(M().GetState(), TooltipManager::idle);

  M().ShowTooltip("A", {0, 0});
  Wait(760);
  M().ShowTooltip("", {0, 0});  // an empty text hides later
  EXPECT_EQ(M().GetState(), TooltipManager::hidePending);
  M().Hide(true);
  EXPECT_EQ(Showing(), "");
  EXPECT_EQ(M().GetState(), TooltipManager::idle);

  M().ShowTooltip("A", {0, 0});
  M().Hide(false);  // before it showed: nothing comes
  Wait(1000);
  EXPECT_EQ(Showing(), "");
}

TEST_F(TooltipTest, AutomaticHideAndShowingAgain) {
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  Wait(9990);
  EXPECT_EQ(Showing(), "");
  EXPECT_EQ(M().GetState(), TooltipManager::shown);
  M().ShowTooltip("A", {7, 7});
  Wait(160);
  EXPECT_EQ(Showing(), "A@7,7");

  M().Hide(true);
  M().SetDelay(TooltipManager::autoHide, 0);
  EXPECT_EQ(M().GetDelay(4), -1.0);
  EXPECT_EQ(M().GetDelay(TooltipManager::autoHide), 0.0);
  M().SetDelay(7, 3.0);  // ignored
  M().ShowTooltip("A", {0, 0});
  Wait(60000);
  EXPECT_EQ(Showing(), "A@0,0");
}

// Asking for the shown text again while a switch or a hide is pending keeps that text up and restarts
// the automatic hide; neither the stale switch nor a stuck tooltip remains.
TEST_F(TooltipTest, TheShownTextAgainCancelsAPendingSwitchOrHide) {
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  M().ShowTooltip("B", {9, 9});
  Wait(50);
  M().ShowTooltip("A", {0, 0});
  EXPECT_EQ(M().GetState(), TooltipManager::shown);
  Wait(200);
  EXPECT_EQ(Showing(), "A@0,0");
  Wait(9700);
  EXPECT_EQ(Showing(), "A@0,0");  // the automatic hide started again
  Wait(100);
  EXPECT_EQ(Showing(), "");

  M().Hide(true);
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  M().Hide(false);
  Wait(100);
  M().ShowTooltip("A", {0, 0});
  EXPECT_EQ(M().GetState(), TooltipManager::shown);
  Wait(1000);
  EXPECT_EQ(Showing(), "A@0,0");
  M().Hide(false);  // can be hidden again
  Wait(260);
  EXPECT_EQ(Showing(), "");
}

// The switch's text never shows once the caller went back to the shown one, nor when the tooltip is
// hidden during the switch; every step is watched, so a flash of it would be seen.
TEST_F(TooltipTest, ASwitchGivenUpNeverShowsItsText) {
  struct Case {
    const char* name;
    bool hideInstead;  // Hide(false) during the switch rather than asking for A again
    const char* afterHotToCold;
  } cases[] = {{"A asked again", false, "A@0,0"}, {"hidden", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M().Hide(true);
    M().ShowTooltip("A", {0, 0});
    Wait(760);
    M().ShowTooltip("B", {9, 9});
    Wait(100);
    if (c.hideInstead) {
      M().Hide(false);
      EXPECT_EQ(M().GetState(), TooltipManager::hidePending);
    } else {
      M().ShowTooltip("A", {5, 5});
      EXPECT_EQ(M().GetState(), TooltipManager::shown);
    }
    for (int t = 0; t < 300; t += 10) {
      Wait(10);
      ASSERT_EQ(Showing().find('B'), std::string::npos) << t;
      if (t < 240) {
        ASSERT_EQ(Showing(), "A@0,0") << t;
      }
    }
    EXPECT_EQ(Showing(), c.afterHotToCold);
    EXPECT_EQ(M().GetState(), c.hideInstead ? TooltipManager::idle : TooltipManager::shown);
    Wait(12000);
    EXPECT_EQ(Showing(), "");
  }
}

TEST_F(TooltipTest, DisabledShowsNothingUntilEnabled) {
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  M().Disable();
  EXPECT_EQ(Showing(), "");
  M().ShowTooltip("B", {0, 0});
  Wait(1000);
  EXPECT_EQ(Showing(), "");
  EXPECT_EQ(M().GetState(), TooltipManager::idle);
  M().Enable();
  M().ShowTooltip("B", {0, 0});
  Wait(760);
  EXPECT_EQ(Showing(), "B@0,0");
}

// Older common controls take the shorter record; a process reads the version once.
TEST_F(TooltipTest, ReleasedWindowsAreMadeAgainByTheNextTooltip) {
  M().ReleaseWindows();
  const int before = win32_standin::CountThreadWindows();
  M().ShowTooltip("A", {1, 2});
  Wait(760);
  ASSERT_EQ(Showing(), "A@1,2");
  EXPECT_EQ(win32_standin::CountThreadWindows(), before + 2);  // the delay timer's and the tooltip
  // Released, as a module about to be unloaded asks: no window of the service is left, and no tick.
  M().ReleaseWindows();
  EXPECT_EQ(M().GetWindow(), nullptr);
  EXPECT_EQ(win32_standin::CountThreadWindows(), before);
  EXPECT_EQ(M().GetState(), TooltipManager::idle);
  Wait(20);
  M().ShowTooltip("B", {3, 4});
  Wait(760);
  EXPECT_EQ(Showing(), "B@3,4");
}

TEST_F(TooltipTest, OldCommonControlsGetTheShorterRecord) {
  win32_standin::SetCommonControlsVersion(5);
  M().ShowTooltip("A", {0, 0});
  Wait(760);
  EXPECT_EQ(Showing(), "A@0,0");
  EXPECT_EQ(win32_standin::GetTooltipInfo(M().GetWindow()).lastInfoSize, TTTOOLINFOW_V2_SIZE);
}

}  // namespace
}  // namespace norvik
