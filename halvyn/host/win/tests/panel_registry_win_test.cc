// The panel window the host knows while panels come and go, and the host's bounds checked.
#include <gtest/gtest.h>

#include <cmath>

#include "host_glue.h"
#include "imbrast/ib_sim.h"
#include "visibility_manager.h"
#include "win/panel_window_registry.h"

namespace win_test {
namespace {

namespace sim = imbrast::sim;

// Swaps the process-wide UI suite pointer for the simulator's, so the panel window the host would
// hold can be read back from sim::UI().panelWindow. Each test starts with none registered.
class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const void* suite = nullptr;
    ASSERT_EQ(sim::BasicSuite()->AcquireSuite(kIBExternalUISuiteName, 7, &suite), 0);
    // The old pointer is kept before it is overwritten, because TearDown has to put it back for
    // tests that share this process.
    saved_ = ib::gHostExternalUISuite;
    ib::gHostExternalUISuite = static_cast<const IBExternalUISuite*>(suite);
    sim::UI().panelWindow = nullptr;
  }
  void TearDown() override {
    sim::UI().panelWindow = nullptr;
    ib::gHostExternalUISuite = saved_;
  }
  // A popup that is never shown: these tests need only distinct, valid handles. The caller
  // destroys it.
  static HWND Window() {
    return CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  const IBExternalUISuite* saved_ = nullptr;
};

TEST_F(PanelWindowTest, TheFirstPanelRegistersAndTheNextTakesOverWhenItCloses) {
  HWND a = Window(), b = Window(), c = Window();
  kst::AddLivePanelWindow(a);
  kst::AddLivePanelWindow(b);
  kst::AddLivePanelWindow(c);
  EXPECT_EQ(sim::UI().panelWindow, a);
  // b leaves before a, so when a closes the registry has to pass over an entry that was in the
  // middle of its list.
  kst::RemoveLivePanelWindow(b);  // not the host's: nothing changes
  EXPECT_EQ(sim::UI().panelWindow, a);
  kst::RemoveLivePanelWindow(a);
  EXPECT_EQ(sim::UI().panelWindow, c);
  kst::RemoveLivePanelWindow(c);
  EXPECT_EQ(sim::UI().panelWindow, nullptr);
  // The list is not owned by the fixture, so an entry left here would still be present in the next
  // test.
  EXPECT_EQ(kst::LivePanelWindowCount(), 0u);
  for (HWND w : {a, b, c}) DestroyWindow(w);
}

TEST_F(PanelWindowTest, AWindowTheHostAlreadyHasIsKept) {
  HWND own = Window(), panel = Window();
  sim::UI().panelWindow = own;  // registered by someone else
  // The registry fills the host's window only when it is empty. As the panel never became the
  // registered window, removing it must not clear the other one either.
  kst::AddLivePanelWindow(panel);
  EXPECT_EQ(sim::UI().panelWindow, own);
  kst::RemoveLivePanelWindow(panel);
  EXPECT_EQ(sim::UI().panelWindow, own);
  DestroyWindow(own);
  DestroyWindow(panel);
}

// Only sizes are clamped; a negative origin is valid. {-1, -2, 0, -4} keeps its origin and gets
// height 0.
TEST(SanitizeBoundsTest, NonFiniteValuesAreRefusedAndNegativeSizesClamped) {
  struct Case {
    norvik::Rect<double> in;
    bool ok;
    norvik::Rect<double> out;
  } cases[] = {
      {{1, 2, 3, 4}, true, {1, 2, 3, 4}},
      {{1, 2, -3, 4}, true, {1, 2, 0, 4}},
      {{-1, -2, 0, -4}, true, {-1, -2, 0, 0}},
      {{0, 0, 0, 0}, true, {0, 0, 0, 0}},
      {{NAN, 0, 1, 1}, false, {}},
      {{0, 0, INFINITY, 1}, false, {}},
      {{0, -INFINITY, 1, 1}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.origin.x << "," << c.in.origin.y << "," << c.in.size.width);
    norvik::Rect<double> r = c.in;
    EXPECT_EQ(kst::SanitizeBounds(r), c.ok);
    // SanitizeBounds edits its argument in place. After a refusal the rectangle is not compared,
    // so the empty out of those cases is only a filler.
    if (c.ok) {
      EXPECT_EQ(r, c.out);
    }
  }
}

TEST(SoftHideTest, AHiddenWindowTurnsAlmostTransparentAndComesBackWhole) {
  auto& manager = kst::cef::VisibilityManager::Instance();
  manager.SetWindows(nullptr);
  HWND window = CreateWindowExW(WS_EX_LAYERED, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  // A layered window has no attributes to read until they are set once; 255 is the opaque state
  // CancelHide must bring back.
  SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  manager.HideSoftly(window);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  // Compared whole rather than masked: hiding may add WS_EX_TRANSPARENT and nothing else, while
  // the window stays visible to IsWindowVisible.
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), WS_EX_LAYERED | WS_EX_TRANSPARENT);
  EXPECT_TRUE(IsWindowVisible(window));
  manager.CancelHide(window);
  ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), WS_EX_LAYERED);
  EXPECT_FALSE(manager.IsListed(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace win_test
