// Activation and the z-order of top-level windows: showing activates, the messages of an activation
// change, the application's activation across threads, where the activation goes when the active
// window is destroyed, SetWindowPos's z-order and what WindowFromPoint finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "conformance.h"

namespace {

HWND Top(DWORD style, DWORD exStyle = 0, int x = 0, int y = 0, int width = 100, int height = 50) {
  RecordingWindow::Register();
  return CreateWindowExW(exStyle, RecordingWindow::ClassName(), W("top"), WS_POPUP | style, x, y, width, height,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The activation messages of the log, as (window, message, wParam).
struct Change {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  bool operator==(const Change& o) const { return hwnd == o.hwnd && message == o.message && wParam == o.wParam; }
};
std::vector<Change> Changes() {
  std::vector<Change> out;
  for (const Recorded& r : RecordingWindow::Log())
    if (r.message == WM_NCACTIVATE || r.message == WM_ACTIVATE || r.message == WM_ACTIVATEAPP)
      out.push_back({r.hwnd, r.message, r.message == WM_ACTIVATE ? LOWORD(r.wParam) : r.wParam});
  return out;
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainMessages();
    RecordingWindow::Log().clear();
    first_ = Top(WS_VISIBLE);
    ASSERT_NE(first_, nullptr);
    SetForegroundWindow(first_);
    DrainMessages();
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    DestroyWindow(first_);
    DrainMessages();
    RecordingWindow::Log().clear();
  }
  HWND Made(HWND h) {
    made_.push_back(h);
    return h;
  }
  HWND first_ = nullptr;
  std::vector<HWND> made_;
};

TEST_F(Activation, ShowingATopLevelWindowActivatesItUnlessItSaysNot) {
  struct Case {
    const char* what;
    DWORD createStyle, exStyle;
    int show;  // -1: none, the window is created visible
    bool activates;
  } cases[] = {
      {"created visible", WS_VISIBLE, 0, -1, true},
      {"SW_SHOW", 0, 0, SW_SHOW, true},
      {"SW_SHOWNORMAL", 0, 0, SW_SHOWNORMAL, true},
      {"SW_SHOWNA", 0, 0, SW_SHOWNA, false},
      {"SW_SHOWNOACTIVATE", 0, 0, SW_SHOWNOACTIVATE, false},
      {"no-activate style shown", 0, WS_EX_NOACTIVATE, SW_SHOW, false},
      {"no-activate style created visible", WS_VISIBLE, WS_EX_NOACTIVATE, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Windows' documentation: a WS_EX_NOACTIVATE window does not become the foreground window; wine 8
    // activates it all the same.
    if (UnderWine() && c.exStyle == WS_EX_NOACTIVATE) continue;
    SetForegroundWindow(first_);
    HWND second = Made(Top(c.createStyle, c.exStyle));
    if (c.show >= 0) ShowWindow(second, c.show);
    EXPECT_TRUE(IsWindowVisible(second));
    EXPECT_EQ(GetActiveWindow(), c.activates ? second : first_);
    EXPECT_EQ(GetForegroundWindow(), c.activates ? second : first_);
    EXPECT_EQ(GetFocus(), c.activates ? second : first_);
  }
  // Showing a window that is already shown changes nothing.
  HWND shown = Made(Top(0));
  ShowWindow(shown, SW_SHOWNA);
  ShowWindow(shown, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), first_);
  // A child is never activated by showing it.
  HWND child = RecordingWindow::Create(first_, WS_CHILD);
  ShowWindow(child, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), first_);
}

TEST_F(Activation, OnlyTheWindowsThatChangeHearOfIt) {
  HWND second = Made(Top(0));
  HWND third = Made(Top(0));
  ShowWindow(second, SW_SHOWNA);
  ShowWindow(third, SW_SHOWNA);
  DrainMessages();
  RecordingWindow::Log().clear();
  EXPECT_EQ(SetActiveWindow(second), first_);
  // Within the thread the application stays active: no WM_ACTIVATEAPP.
  EXPECT_EQ(Changes(), (std::vector<Change>{{first_, WM_NCACTIVATE, FALSE},
                                            {first_, WM_ACTIVATE, WA_INACTIVE},
                                            {second, WM_NCACTIVATE, TRUE},
                                            {second, WM_ACTIVATE, WA_ACTIVE}}));
  EXPECT_EQ(SetActiveWindow(first_), second);
  EXPECT_EQ(SetActiveWindow(first_), first_);
  EXPECT_EQ(GetActiveWindow(), first_);
}

TEST_F(Activation, SetFocusIntoAnInactiveWindowActivatesIt) {
  HWND second = Made(Top(0));
  HWND inside = RecordingWindow::Create(second, WS_CHILD | WS_VISIBLE);
  ShowWindow(second, SW_SHOWNA);
  ASSERT_EQ(GetFocus(), first_);
  // The activation gives the window the focus first; SetFocus answers the focus it then takes over.
  EXPECT_EQ(SetFocus(inside), second);
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetFocus(), inside);
  EXPECT_EQ(SetFocus(first_), first_);  // the activation already gave it the focus
  EXPECT_EQ(GetActiveWindow(), first_);
  EXPECT_EQ(GetFocus(), first_);
}

TEST_F(Activation, DestroyingTheActiveWindowActivatesTheNextInTheZOrder) {
  HWND second = Made(Top(WS_VISIBLE));
  HWND hidden = Made(Top(0));
  HWND third = Made(Top(WS_VISIBLE));
  ASSERT_EQ(GetActiveWindow(), third);
  // Below the third: the hidden one (passed over), the second, the first.
  DestroyWindow(third);
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetFocus(), second);
  EXPECT_EQ(GetForegroundWindow(), second);
  // Nothing below the second now: the search goes on from the top.
  SetWindowPos(first_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetActiveWindow(), second);
  DestroyWindow(second);
  EXPECT_EQ(GetActiveWindow(), first_);
  EXPECT_EQ(GetFocus(), first_);
  EXPECT_FALSE(IsWindowVisible(hidden));
}

TEST_F(Activation, AnotherThreadInFrontDeactivatesTheApplicationUntilItsWindowGoes) {
  HWND hiddenTop = Made(Top(0));
  HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE destroy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD otherThread = 0;
  HWND other = nullptr;
  std::thread thread([&] {
    otherThread = GetCurrentThreadId();
    other = Top(WS_VISIBLE);
    SetEvent(shown);
    WaitForSingleObject(destroy, INFINITE);
    DestroyWindow(other);
  });
  // A failed check still lets the thread end.
  struct Ending {
    std::thread& thread;
    HANDLE destroy, shown;
    ~Ending() {
      SetEvent(destroy);
      if (thread.joinable()) thread.join();
      CloseHandle(destroy);
      CloseHandle(shown);
    }
  } ending{thread, destroy, shown};
  WaitForSingleObject(shown, INFINITE);
  DrainMessages();
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  // Every top-level window of this thread, shown or not, hears that the application lost activation.
  auto appActivations = [&] {
    std::vector<Recorded> out;
    for (const Recorded& r : RecordingWindow::Log())
      if (r.message == WM_ACTIVATEAPP && (r.hwnd == first_ || r.hwnd == hiddenTop)) out.push_back(r);
    return out;
  };
  std::vector<Recorded> lost = appActivations();
  ASSERT_EQ(lost.size(), 2u);
  for (const Recorded& r : lost) {
    EXPECT_TRUE(r.hwnd == first_ || r.hwnd == hiddenTop);
    EXPECT_EQ(r.wParam, static_cast<WPARAM>(FALSE));
    // Windows names the thread on the other side; wine 8 sends 0.
    if (!UnderWine()) {
      EXPECT_EQ(static_cast<DWORD>(r.lParam), otherThread);
    }
  }
  EXPECT_EQ(lost[0].hwnd == first_ ? lost[1].hwnd : lost[0].hwnd, hiddenTop);

  RecordingWindow::Log().clear();
  SetEvent(destroy);
  thread.join();
  DrainMessages();
  EXPECT_EQ(GetForegroundWindow(), first_);
  EXPECT_EQ(GetActiveWindow(), first_);
  EXPECT_EQ(GetFocus(), first_);
  std::vector<Recorded> regained = appActivations();
  ASSERT_EQ(regained.size(), 2u);
  for (const Recorded& r : regained) EXPECT_EQ(r.wParam, static_cast<WPARAM>(TRUE));
}

BOOL CALLBACK CollectWindows(HWND hwnd, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return TRUE;
}

// The given windows in the order EnumWindows lists them.
std::vector<HWND> Order(std::vector<HWND> mine) {
  std::vector<HWND> all, out;
  EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&all));
  for (HWND h : all)
    if (std::find(mine.begin(), mine.end(), h) != mine.end()) out.push_back(h);
  return out;
}

void Place(HWND hwnd, HWND after) {
  EXPECT_TRUE(SetWindowPos(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
}

TEST(ZOrder, SetWindowPosMovesTopLevelWindowsAndEnumWindowsFollows) {
  HWND a = Top(0), b = Top(0), c = Top(0);
  const std::vector<HWND> mine{a, b, c};
  using Handles = std::vector<HWND>;
  EXPECT_EQ(Order(mine), (Handles{c, b, a}));  // a new window starts on top
  Place(a, HWND_TOP);
  EXPECT_EQ(Order(mine), (Handles{a, c, b}));
  Place(a, HWND_BOTTOM);
  EXPECT_EQ(Order(mine), (Handles{c, b, a}));
  Place(b, HWND_TOPMOST);
  EXPECT_TRUE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(Order(mine), (Handles{b, c, a}));
  // HWND_TOP stays below the topmost windows.
  Place(a, HWND_TOP);
  EXPECT_EQ(Order(mine), (Handles{b, a, c}));
  // HWND_NOTOPMOST: the top of the windows that are not topmost.
  Place(b, HWND_NOTOPMOST);
  EXPECT_FALSE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(Order(mine), (Handles{b, a, c}));
  Place(b, c);  // just below c
  EXPECT_EQ(Order(mine), (Handles{a, c, b}));
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), c);
  for (HWND h : mine) DestroyWindow(h);
}

TEST(HitTest, WindowFromPointFollowsTheZOrder) {
  HWND a = Top(WS_VISIBLE, 0, 300, 300, 100, 100);
  HWND b = Top(WS_VISIBLE, 0, 300, 300, 100, 100);
  EXPECT_EQ(WindowFromPoint(POINT{350, 350}), b);
  Place(a, HWND_TOP);
  EXPECT_EQ(WindowFromPoint(POINT{350, 350}), a);
  Place(a, HWND_BOTTOM);
  EXPECT_EQ(WindowFromPoint(POINT{350, 350}), b);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(HitTest, DisabledChildrenTransparentStylesAndTheDesktop) {
  HWND top = Top(WS_VISIBLE, WS_EX_TOPMOST, 300, 300, 100, 100);
  HWND child = RecordingWindow::Create(top, WS_CHILD | WS_VISIBLE, 20, 20);
  SetWindowPos(child, nullptr, 10, 10, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  const POINT inChild{315, 315};
  EXPECT_EQ(WindowFromPoint(inChild), child);
  // A disabled child leaves the point to its parent.
  EnableWindow(child, FALSE);
  EXPECT_EQ(WindowFromPoint(inChild), top);
  EnableWindow(child, TRUE);
  // WS_EX_TRANSPARENT alone changes painting, not hit testing; with WS_EX_LAYERED the window is passed
  // over.
  SetWindowLongW(child, GWL_EXSTYLE, WS_EX_TRANSPARENT);
  EXPECT_EQ(WindowFromPoint(inChild), child);
  SetWindowLongW(top, GWL_EXSTYLE, GetWindowLongW(top, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  EXPECT_EQ(WindowFromPoint(POINT{380, 380}), top);
  SetWindowLongW(top, GWL_EXSTYLE, GetWindowLongW(top, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(top, 0, 255, LWA_ALPHA);
  EXPECT_NE(WindowFromPoint(POINT{380, 380}), top);
  DestroyWindow(top);
  // Where no window is, the desktop window is; off every screen, none.
  const POINT corner{GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2};
  EXPECT_EQ(WindowFromPoint(corner), GetDesktopWindow());
  EXPECT_EQ(WindowFromPoint(POINT{30000, 30000}), nullptr);
}

}  // namespace
