// Input routing behaviour: mouse capture and its change notices, the GUI state of a thread, what a
// WH_GETMESSAGE hook sees on a peek and on a removal, and signed coordinates in message words.
#include <gtest/gtest.h>

#include <vector>

#include "conformance.h"

#ifdef _WIN32
#include <windowsx.h>
#endif

namespace {

// Checks capture, thread GUI state, message hooks and coordinate packing against two hidden
// windows made afresh for each test. Sent messages reach the windows' recording procedure at once,
// so the capture tests act, then filter the shared log for capture changes. The hook test keeps
// its handle and records in function-level statics, because a hook callback takes no argument for
// a test's own data. The log and the hook records outlive a test, so they are cleared before use.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindow::Log().clear();
    first_ = RecordingWindow::Create();
    second_ = RecordingWindow::Create();
    // Messages left from creating the windows are dispatched first and the log cleared after, so
    // that tests see only what they cause.
    DrainMessages();
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    // Released while both windows still exist, so that no capture passes on to the next test.
    ReleaseCapture();
    DestroyWindow(first_);
    DestroyWindow(second_);
    DrainMessages();
  }
  static std::vector<Recorded> CaptureChanges() {
    std::vector<Recorded> out;
    for (const Recorded& r : RecordingWindow::Log())
      if (r.message == WM_CAPTURECHANGED) out.push_back(r);
    return out;
  }
  HWND first_ = nullptr;
  HWND second_ = nullptr;
};

TEST_F(Input, CaptureMovesBetweenWindowsAndTheLoserHearsOfIt) {
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SetCapture(first_), nullptr);
  EXPECT_EQ(GetCapture(), first_);
  EXPECT_TRUE(CaptureChanges().empty());

  EXPECT_EQ(SetCapture(second_), first_);
  std::vector<Recorded> changes = CaptureChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].hwnd, first_);
  // The notice goes to the window losing the capture and names the one gaining it in lParam.
  EXPECT_EQ(reinterpret_cast<HWND>(changes[0].lParam), second_);

  RecordingWindow::Log().clear();
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  changes = CaptureChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].hwnd, second_);
  // Nobody takes over on a plain release, so the new holder is null.
  EXPECT_EQ(changes[0].lParam, 0);

  // Releasing without a capture tells nobody.
  RecordingWindow::Log().clear();
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_TRUE(CaptureChanges().empty());
}

TEST_F(Input, ADestroyedWindowHoldsNoCapture) {
  HWND third = RecordingWindow::Create();
  SetCapture(third);
  DestroyWindow(third);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, GuiThreadInfoReportsTheCaptureAndChecksItsSize) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  SetCapture(first_);
  ASSERT_TRUE(GetGUIThreadInfo(GetCurrentThreadId(), &info));
  EXPECT_EQ(info.hwndCapture, first_);
  EXPECT_EQ(info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE), 0u);
  ReleaseCapture();
  ASSERT_TRUE(GetGUIThreadInfo(GetCurrentThreadId(), &info));
  EXPECT_EQ(info.hwndCapture, nullptr);

  GUITHREADINFO wrong{};
  // The size field tells the system which structure it was given, so one four bytes short is
  // refused.
  wrong.cbSize = sizeof(wrong) - 4;
  EXPECT_FALSE(GetGUIThreadInfo(GetCurrentThreadId(), &wrong));
}

// Records what the hook saw and turns every mouse move it sees into WM_NULL.
struct HookSeen {
  UINT message;
  WPARAM remove;
};
std::vector<HookSeen>& Seen() {
  static std::vector<HookSeen> seen;
  return seen;
}
HHOOK& Hook() {
  static HHOOK hook = nullptr;
  return hook;
}
// Only messages from WM_USER up are recorded and turned into WM_NULL; others pass unchanged. The
// number is saved before it is overwritten, so the records show what arrived, along with whether
// the call was a peek or a removal. The message goes on to the next hook in either case.
LRESULT CALLBACK NullingHook(int code, WPARAM remove, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && msg->message >= WM_USER) {
    Seen().push_back({msg->message, remove});
    msg->message = WM_NULL;
  }
  return CallNextHookEx(Hook(), code, remove, lParam);
}

TEST_F(Input, AHookChangesOnlyTheCopyItIsGivenOnAPeek) {
  Seen().clear();
  Hook() = SetWindowsHookExW(WH_GETMESSAGE, NullingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(Hook(), nullptr);
  PostMessageW(first_, WM_USER + 7, 1, 2);
  MSG msg{};
  // The filter is matched against the queued message before the hook runs, so the call succeeds
  // although the caller receives WM_NULL.
  ASSERT_TRUE(PeekMessageW(&msg, first_, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  // The queued message is untouched: the removal finds it again and the hook sees it once more.
  ASSERT_TRUE(PeekMessageW(&msg, first_, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  // The hook replaced only the message number, so the posted wParam of 1 survives.
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_FALSE(PeekMessageW(&msg, first_, WM_USER + 7, WM_USER + 7, PM_NOREMOVE));
  // Unhooked before the records are examined, so a failed size check cannot leave the hook
  // installed.
  UnhookWindowsHookEx(Hook());
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0].message, WM_USER + 7u);
  EXPECT_EQ(Seen()[0].remove, static_cast<WPARAM>(PM_NOREMOVE));
  EXPECT_EQ(Seen()[1].message, WM_USER + 7u);
  EXPECT_EQ(Seen()[1].remove, static_cast<WPARAM>(PM_REMOVE));
}

TEST_F(Input, CoordinateWordsAreSignedLeftOfAndAbovePrimary) {
  // A popup without a border has its client origin at the window's own corner, so client point
  // (10, 20) lies at -1500 + 10 = -1490 and -300 + 20 = -280.
  HWND left = CreateWindowExW(0, RecordingWindow::ClassName(), W("left"), WS_POPUP, -1500, -300, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(left, nullptr);
  POINT p{10, 20};
  ASSERT_TRUE(ClientToScreen(left, &p));
  EXPECT_EQ(p.x, -1490);
  EXPECT_EQ(p.y, -280);
  // Each coordinate keeps only its low 16 bits, so -1490 is stored as 64046. The GET_X_LPARAM and
  // GET_Y_LPARAM macros restore the sign, where LOWORD would return 64046.
  const LPARAM words = MAKELPARAM(p.x, p.y);
  EXPECT_EQ(GET_X_LPARAM(words), -1490);
  EXPECT_EQ(GET_Y_LPARAM(words), -280);
  // Mapping from the screen back into the window works on the signed values.
  POINT back{GET_X_LPARAM(words), GET_Y_LPARAM(words)};
  // A null source window means screen coordinates: -1490 + 1500 = 10 and -280 + 300 = 20.
  MapWindowPoints(nullptr, left, &back, 1);
  EXPECT_EQ(back.x, 10);
  EXPECT_EQ(back.y, 20);
  DestroyWindow(left);
}

}  // namespace
