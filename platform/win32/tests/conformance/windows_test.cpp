// Window classes, creation and destruction, properties, subclassing and registered messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "conformance.h"

namespace {

// Follows windows from creation to destruction and checks messages, handles, properties,
// subclassing, geometry and per-thread rules. RecordingWindow logs the messages its windows
// receive, and tests compare that log with an expected order; a function stored in React lets a
// test step in while a message is being handled. Log and React are shared by all tests, so the
// fixture resets both before each one and React again afterwards. Callbacks that cannot capture
// locals pass their results through globals, which a test has to reset before use.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindow::Log().clear();
    RecordingWindow::React() = nullptr;
  }
  void TearDown() override { RecordingWindow::React() = nullptr; }
};

TEST_F(Windows, CreationSendsNcCreateThenCreateAndKeepsTheClientSize) {
  HWND hwnd = RecordingWindow::Create(nullptr, WS_POPUP, 320, 240);
  ASSERT_NE(hwnd, nullptr);
  auto messages = RecordingWindow::Messages();
  auto nccreate = std::find(messages.begin(), messages.end(), UINT{WM_NCCREATE});
  auto create = std::find(messages.begin(), messages.end(), UINT{WM_CREATE});
  ASSERT_NE(nccreate, messages.end());
  ASSERT_NE(create, messages.end());
  // Both iterators point into the same vector, so comparing them compares the order of arrival.
  EXPECT_LT(nccreate, create);
  RECT rc{};
  ASSERT_TRUE(GetClientRect(hwnd, &rc));
  // The size given to Create comes back as the client area, not as the outer window size.
  EXPECT_EQ(rc.right - rc.left, 320);
  EXPECT_EQ(rc.bottom - rc.top, 240);
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(Windows, DestroySendsDestroyThenNcDestroyParentFirstAndInvalidatesHandles) {
  HWND parent = RecordingWindow::Create();
  HWND child = RecordingWindow::Create(parent, WS_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));
  // Drops what creation logged, so that only the destruction is compared.
  RecordingWindow::Log().clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> seen;
  for (auto& r : RecordingWindow::Log()) {
    if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) seen.push_back({r.hwnd, r.message});
  }
  // WM_DESTROY travels from the parent down, while WM_NCDESTROY reaches the child before its
  // parent.
  std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  // The handle is already dead, so destroying it a second time fails.
  EXPECT_FALSE(DestroyWindow(parent));
}

// Windows of a tree being destroyed, for the checks made from inside WM_DESTROY.
std::vector<HWND> gTree;
// Starts true and is only ever and-ed, so one window missing during any WM_DESTROY leaves it false
// to the end.
bool gTreeWholeAtEveryDestroy = true;

TEST_F(Windows, DestroyReachesTheWholeTreeBeforeAnyNcDestroyAndFinishesChildrenFirst) {
  HWND parent = RecordingWindow::Create();
  HWND a = RecordingWindow::Create(parent, WS_CHILD);
  HWND a1 = RecordingWindow::Create(a, WS_CHILD);
  HWND b = RecordingWindow::Create(parent, WS_CHILD);
  ASSERT_NE(b, nullptr);
  // The tree is parent with children a and b, and a1 below a. The handles go into a global because
  // the reaction below captures nothing.
  gTree = {parent, a, a1, b};
  gTreeWholeAtEveryDestroy = true;
  RecordingWindow::React() = [](HWND, UINT message, WPARAM, LPARAM, bool*) -> LRESULT {
    if (message == WM_DESTROY) {
      // Asks about all four windows at every WM_DESTROY, including those that have already
      // received theirs: none may be gone before the whole tree has been told.
      for (HWND h : gTree) gTreeWholeAtEveryDestroy = gTreeWholeAtEveryDestroy && IsWindow(h);
    }
    return 0;
  };
  RecordingWindow::Log().clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> seen;
  for (auto& r : RecordingWindow::Log()) {
    if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) seen.push_back({r.hwnd, r.message});
  }
  // WM_DESTROY visits a window before its children (parent, a, a1, b), WM_NCDESTROY after them
  // (a1, a, b, parent). Siblings keep their order of creation in both passes.
  std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY}, {a, WM_DESTROY},   {a1, WM_DESTROY},  {b, WM_DESTROY},
      {a1, WM_NCDESTROY},   {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(gTreeWholeAtEveryDestroy);
  for (HWND h : gTree) EXPECT_FALSE(IsWindow(h));
}

// Filled by the enumeration callback below; it has to be cleared first, since the callback only
// appends.
std::vector<HWND> gEnumerated;

TEST_F(Windows, NewChildrenGoBelowTheirSiblings) {
  HWND parent = RecordingWindow::Create(nullptr, WS_POPUP | WS_VISIBLE, 200, 200);
  std::vector<HWND> children;
  for (int i = 0; i < 3; ++i)
    children.push_back(RecordingWindow::Create(parent, WS_CHILD | WS_VISIBLE, 50, 50));
  // GW_CHILD answers the topmost child. That it is still the first one created shows that later
  // ones were put beneath it.
  EXPECT_EQ(GetWindow(parent, GW_CHILD), children[0]);
  EXPECT_EQ(GetWindow(children[0], GW_HWNDNEXT), children[1]);
  EXPECT_EQ(GetWindow(children[1], GW_HWNDNEXT), children[2]);
  EXPECT_EQ(GetWindow(children[0], GW_HWNDLAST), children[2]);
  gEnumerated.clear();
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM) -> BOOL {
        gEnumerated.push_back(h);
        // FALSE would stop the enumeration after this child.
        return TRUE;
      },
      0);
  EXPECT_EQ(gEnumerated, children);
  // All three overlap at the origin: the first-created one is on top.
  EXPECT_EQ(ChildWindowFromPointEx(parent, POINT{10, 10}, CWP_ALL), children[0]);
  DestroyWindow(parent);
}

TEST_F(Windows, DefWindowProcTurnsCloseIntoDestruction) {
  HWND hwnd = RecordingWindow::Create();
  // SendMessageW returns only after the message has been handled, so the window can be checked at
  // once without running a message loop.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Windows, CreateReturningMinusOneFailsTheCreation) {
  // The lambda returns -1 whatever the message, but sets the flag to true for WM_CREATE alone.
  RecordingWindow::React() = [](HWND, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = message == WM_CREATE;
    return -1;
  };
  HWND hwnd = RecordingWindow::Create();
  EXPECT_EQ(hwnd, nullptr);
  auto messages = RecordingWindow::Messages();
  // The window existed when WM_CREATE was refused, so it is still taken down with WM_NCDESTROY
  // before the caller gets its null handle.
  EXPECT_NE(std::find(messages.begin(), messages.end(), UINT{WM_NCDESTROY}), messages.end());
}

TEST_F(Windows, UnknownClassFails) {
  EXPECT_EQ(CreateWindowExW(0, W("NoSuchClassHere"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
}

TEST_F(Windows, MessageOnlyStaticWindowHasTheSystemClassAndNoParent) {
  HWND hwnd = CreateWindowExW(0, W("Static"), nullptr, WS_DISABLED, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  char name[257] = {};
  // The count leaves out the terminating null: 6 for "Static".
  EXPECT_EQ(GetClassNameA(hwnd, name, sizeof name), 6);
  EXPECT_STREQ(name, "Static");
  // HWND_MESSAGE was passed as the parent, yet it is not reported as one.
  EXPECT_EQ(GetParent(hwnd), nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(Windows, PropertiesAreFoundByNameInEitherCharacterSet) {
  HWND hwnd = RecordingWindow::Create();
  // Only the addresses matter: two distinct values to store as property data.
  int a = 0, b = 0;
  EXPECT_TRUE(SetPropA(hwnd, "conformance.prop", &a));
  EXPECT_EQ(GetPropW(hwnd, W("conformance.prop")), &a);
  EXPECT_EQ(GetPropA(hwnd, "CONFORMANCE.PROP"), &a);  // names are atoms: case does not matter
  // Setting the name again replaces the value instead of adding a second entry: the removal gives
  // &b, and after it nothing is left.
  EXPECT_TRUE(SetPropW(hwnd, W("conformance.prop"), &b));
  EXPECT_EQ(RemovePropA(hwnd, "conformance.prop"), &b);
  EXPECT_EQ(GetPropA(hwnd, "conformance.prop"), nullptr);
  EXPECT_EQ(RemovePropA(hwnd, "conformance.prop"), nullptr);
  EXPECT_EQ(GetPropA(nullptr, "conformance.prop"), nullptr);
  DestroyWindow(hwnd);
}

// Collects which subclass procedure saw the test message, in the order they ran.
std::vector<int>& Chain() {
  static std::vector<int> chain;
  return chain;
}
// Each holds the procedure that its subclass replaced. It must be filled in before a message
// arrives, since the subclass forwards every message to it.
WNDPROC gFirstPrevious = nullptr;
WNDPROC gSecondPrevious = nullptr;

LRESULT CALLBACK FirstSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) Chain().push_back(1);
  return CallWindowProcW(gFirstPrevious, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK SecondSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) {
    Chain().push_back(2);
    // Adding 40 to the inner result makes it visible that the return value travels back through
    // this procedure.
    return 40 + CallWindowProcW(gSecondPrevious, hwnd, message, wParam, lParam);
  }
  return CallWindowProcW(gSecondPrevious, hwnd, message, wParam, lParam);
}

TEST_F(Windows, SubclassingChainsThroughCallWindowProcAndRestores) {
  HWND hwnd = RecordingWindow::Create();
  WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  ASSERT_NE(original, nullptr);
  gFirstPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
  EXPECT_EQ(gFirstPrevious, original);
  gSecondPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
  EXPECT_EQ(gSecondPrevious, FirstSubclass);

  RecordingWindow::Log().clear();
  Chain().clear();
  // The newest subclass runs first: it notes 2 and calls FirstSubclass, which notes 1 and calls
  // the original. That answers 0, so the sum is 40.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 7, 0, 0), 40);
  EXPECT_EQ(Chain(), (std::vector<int>{2, 1}));
  EXPECT_EQ(RecordingWindow::Messages(WM_USER + 7, WM_USER + 7).size(), 1u);

  // Writing back the original procedure takes both subclasses out in one step.
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  Chain().clear();
  SendMessageW(hwnd, WM_USER + 7, 0, 0);
  EXPECT_TRUE(Chain().empty());
  DestroyWindow(hwnd);
}

TEST_F(Windows, WindowLongsHoldUserDataStylesAndExtraBytes) {
  HWND hwnd = RecordingWindow::Create();
  // The call answers the previous value, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 1234);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  // A stored value may itself be 0, so a failed read can only be told by the last error, which is
  // cleared beforehand.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 4096), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_INDEX});
  DestroyWindow(hwnd);
}

TEST_F(Windows, RegisteredMessagesAreStablePerNameWhateverTheCase) {
  UINT a = RegisterWindowMessageA("com.example.conformance.wake");
  UINT b = RegisterWindowMessageW(W("COM.EXAMPLE.CONFORMANCE.WAKE"));
  UINT c = RegisterWindowMessageA("com.example.conformance.other");
  // Registered messages take their numbers from 0xC000 to 0xFFFF, apart from the ranges for system
  // and private messages.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(Windows, GeometryFollowsParentsAndChildWindowFromPoint) {
  HWND parent = RecordingWindow::Create(nullptr, WS_POPUP | WS_VISIBLE, 200, 200);
  SetWindowPos(parent, nullptr, 100, 50, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  HWND child = RecordingWindow::Create(parent, WS_CHILD | WS_VISIBLE, 50, 50);
  SetWindowPos(child, nullptr, 10, 20, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc{};
  GetWindowRect(child, &rc);
  // Window rectangles are in screen coordinates: 100+10 and 50+20 give (110, 70).
  EXPECT_EQ(rc.left, 110);
  EXPECT_EQ(rc.top, 70);
  POINT p{115, 75};
  ScreenToClient(parent, &p);
  // (115, 75) less the parent's origin (100, 50) is (15, 25), inside the child, which covers 10 to
  // 60 across and 20 to 70 down.
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 25);
  EXPECT_EQ(ChildWindowFromPointEx(parent, p, CWP_ALL), child);
  // (5, 5) is in the parent but on no child, so the parent itself is the answer; x = 500 is beyond
  // its width of 200, which gives null.
  EXPECT_EQ(ChildWindowFromPointEx(parent, POINT{5, 5}, CWP_ALL), parent);
  EXPECT_EQ(ChildWindowFromPointEx(parent, POINT{500, 5}, CWP_ALL), nullptr);
  DestroyWindow(parent);
}

TEST_F(Windows, WindowTextRoundTrips) {
  HWND hwnd = RecordingWindow::Create();
  EXPECT_TRUE(SetWindowTextW(hwnd, W("hello")));
  WCHAR text[16] = {};
  EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 5);
  EXPECT_EQ(WString(text), WString(W("hello")));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
  DestroyWindow(hwnd);
}

TEST_F(Windows, LastErrorIsPerThread) {
  // Two threads set their own values, each reading its own back after the other wrote.
  std::atomic<int> step{0};
  DWORD seenByFirst = 0, seenBySecond = 0;
  std::thread first([&] {
    SetLastError(77);
    step = 1;
    while (step != 2) std::this_thread::yield();
    seenByFirst = GetLastError();
  });
  std::thread second([&] {
    while (step != 1) std::this_thread::yield();
    SetLastError(5);
    seenBySecond = GetLastError();
    step = 2;
  });
  first.join();
  second.join();
  EXPECT_EQ(seenByFirst, 77u);
  EXPECT_EQ(seenBySecond, 5u);
}

TEST_F(Windows, DestroyingFromAnotherThreadIsRefused) {
  HWND hwnd = RecordingWindow::Create();
  // Starts as TRUE so that the check fails unless the thread stores the refusal.
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread([&] {
    result = DestroyWindow(hwnd);
    // Has to be read on this thread, since the error code is kept per thread.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(IsWindow(hwnd));
  // The thread that created the window may destroy it.
  DestroyWindow(hwnd);
}

}  // namespace
