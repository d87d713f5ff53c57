// Where the keyboard focus goes when the focused window, an ancestor of it or its active top-level
// window is destroyed.
#include <gtest/gtest.h>

#include "conformance.h"

namespace {

class FocusOnDestroy : public ::testing::Test {
 protected:
  // A top-level window with a child and a grandchild, the grandchild focused (which activates the top).
  void Build(DWORD visible) {
    top_ = RecordingWindow::Create(nullptr, WS_POPUP | visible);
    middle_ = RecordingWindow::Create(top_, WS_CHILD | visible);
    leaf_ = RecordingWindow::Create(middle_, WS_CHILD | visible);
    SetFocus(leaf_);
    ASSERT_EQ(GetFocus(), leaf_);
    ASSERT_EQ(GetActiveWindow(), top_);
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    if (IsWindow(top_)) DestroyWindow(top_);
    RecordingWindow::Log().clear();
  }
  // The focus, activation and destruction messages in order.
  static std::vector<Recorded> FocusLog() {
    std::vector<Recorded> out;
    for (const Recorded& r : RecordingWindow::Log()) {
      if (r.message == WM_SETFOCUS || r.message == WM_KILLFOCUS || r.message == WM_ACTIVATE ||
          r.message == WM_DESTROY)
        out.push_back(r);
    }
    return out;
  }

  HWND top_ = nullptr, middle_ = nullptr, leaf_ = nullptr;
};

TEST_F(FocusOnDestroy, AGoneFocusWindowOrAncestorLeavesNoFocusAndNoMessage) {
  struct Case {
    DWORD visible;
    bool leaf;  // destroy the focused window itself, else its parent
  };
  for (Case c : {Case{0, true}, Case{0, false}, Case{WS_VISIBLE, false}}) {
    SCOPED_TRACE(testing::Message() << "visible " << !!c.visible << " leaf " << c.leaf);
    Build(c.visible);
    HWND gone = c.leaf ? leaf_ : middle_;
    EXPECT_TRUE(DestroyWindow(gone));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), top_);
    for (const Recorded& r : FocusLog()) EXPECT_EQ(r.message, static_cast<UINT>(WM_DESTROY));

    // The next focus has no previous one, and its window hears of none.
    RecordingWindow::Log().clear();
    EXPECT_EQ(SetFocus(top_), nullptr);
    std::vector<Recorded> log = FocusLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(log[0].wParam, 0u);
    DestroyWindow(top_);
  }
}

TEST_F(FocusOnDestroy, AVisibleFocusedChildHandsTheFocusToItsParentFirst) {
  Build(WS_VISIBLE);
  EXPECT_TRUE(DestroyWindow(leaf_));
  EXPECT_EQ(GetFocus(), middle_);
  std::vector<Recorded> log = FocusLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].hwnd, leaf_);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(log[0].wParam, reinterpret_cast<WPARAM>(middle_));
  EXPECT_EQ(log[1].hwnd, middle_);
  EXPECT_EQ(log[1].message, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(leaf_));
  EXPECT_EQ(log[2].hwnd, leaf_);
  EXPECT_EQ(log[2].message, static_cast<UINT>(WM_DESTROY));
}

TEST_F(FocusOnDestroy, TheActiveTopLevelWindowIsDeactivatedAndTheFocusKilledFirst) {
  for (DWORD visible : {DWORD(0), DWORD(WS_VISIBLE)}) {
    SCOPED_TRACE(visible);
    Build(visible);
    EXPECT_TRUE(DestroyWindow(top_));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    std::vector<Recorded> log = FocusLog();
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(log[0].hwnd, top_);
    EXPECT_EQ(log[0].message, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(log[0].wParam), WA_INACTIVE);
    EXPECT_EQ(log[1].hwnd, leaf_);
    EXPECT_EQ(log[1].message, static_cast<UINT>(WM_KILLFOCUS));
    EXPECT_EQ(log[1].wParam, 0u);
    EXPECT_EQ(log[2].hwnd, top_);
    EXPECT_EQ(log[2].message, static_cast<UINT>(WM_DESTROY));
  }
}

}  // namespace
