// Keyboard and mouse input as a thread reads it: the key state moves with the messages read, posted
// messages come before input, characters follow Shift and Caps Lock, Alt's release after another key
// is a plain key-up; the GUI state of the foreground thread and the process's DPI awareness.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "conformance.h"

#ifdef _WIN32
#include <windowsx.h>
#else
#include <win32_standin_ui.h>
#endif

namespace {

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

INPUT Key(WORD virtualKey, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = virtualKey;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

INPUT Button(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  return in;
}

bool Down(int virtualKey) { return GetKeyState(virtualKey) < 0; }

// A shown top-level window in front with the focus: synthesised input goes to it.
class SentInput : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindow::Register();
    window_ = CreateWindowExW(WS_EX_TOPMOST, RecordingWindow::ClassName(), W("input"), WS_POPUP | WS_VISIBLE,
                              100, 100, 200, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    SetForegroundWindow(window_);
    SetFocus(window_);
    DrainMessages();
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    Drain();
    DestroyWindow(window_);
    DrainMessages();
  }
  static void Send(std::vector<INPUT> inputs) {
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
  }
  // Removes messages up to the next keyboard or mouse message, which is read but not dispatched (the
  // default procedure would open the menu on Alt); the others are dispatched.
  static bool NextInput(MSG& msg) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsInput(msg.message)) return true;
      DispatchMessageW(&msg);
    }
    return false;
  }
  static void Drain() {
    MSG msg;
    while (NextInput(msg)) {
    }
  }
  // The key messages still to read, as "message:key".
  static std::vector<std::pair<UINT, WPARAM>> KeyMessages() {
    std::vector<std::pair<UINT, WPARAM>> out;
    MSG msg;
    while (NextInput(msg))
      if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) out.emplace_back(msg.message, msg.wParam);
    return out;
  }
  HWND window_ = nullptr;
};

TEST_F(SentInput, ReadingAKeyMessageMovesTheThreadsKeyState) {
  Send({Key(VK_SHIFT, false)});
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  MSG msg{};
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_SHIFT));
  EXPECT_EQ(msg.hwnd, window_);
  EXPECT_TRUE(Down(VK_SHIFT));
  EXPECT_TRUE(Down(VK_LSHIFT));
  EXPECT_FALSE(Down(VK_RSHIFT));

  // The key state follows the messages read, not the keyboard: the release waits in the queue.
  Send({Key(VK_SHIFT, true)});
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_TRUE(Down(VK_SHIFT));
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP));
  EXPECT_FALSE(Down(VK_SHIFT));
  EXPECT_FALSE(Down(VK_LSHIFT));

  // Each press read toggles the key.
  const SHORT toggled = GetKeyState(VK_CAPITAL) & 1;
  Send({Key(VK_CAPITAL, false), Key(VK_CAPITAL, true)});
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, toggled ^ 1);
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, toggled ^ 1);
  Send({Key(VK_CAPITAL, false), Key(VK_CAPITAL, true)});
  Drain();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, toggled);

  // A posted key message is not input: reading it leaves the key state.
  PostMessageW(window_, WM_KEYDOWN, VK_CONTROL, 1);
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_CONTROL));
  EXPECT_FALSE(Down(VK_CONTROL));
}

TEST_F(SentInput, PostedMessagesComeBeforeInput) {
  Send({Key('A', false), Key('A', true)});
  PostMessageW(window_, WM_USER + 5, 0, 0);
  std::vector<UINT> order;
  MSG msg{};
  while (order.size() < 3 && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_USER + 5 || msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)
      order.push_back(msg.message);
    if (!IsInput(msg.message)) DispatchMessageW(&msg);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 5, WM_KEYDOWN, WM_KEYUP}));

  // Peeking keeps the same order, also for a message posted after the input.
  Send({Key('B', false)});
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 6, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 6u);
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  Send({Key('B', true)});
}

TEST_F(SentInput, AltReleasedAfterAnotherKeyIsAPlainKeyUp) {
  using Messages = std::vector<std::pair<UINT, WPARAM>>;
  Send({Key(VK_MENU, false), Key('A', false), Key('A', true), Key(VK_MENU, true)});
  EXPECT_EQ(KeyMessages(), (Messages{{WM_SYSKEYDOWN, VK_MENU},
                                     {WM_SYSKEYDOWN, 'A'},
                                     {WM_SYSKEYUP, 'A'},
                                     {WM_KEYUP, VK_MENU}}));
  // Alone, Alt is a system key both ways.
  Send({Key(VK_MENU, false), Key(VK_MENU, true)});
  EXPECT_EQ(KeyMessages(), (Messages{{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}));
  // A key pressed while Alt is down carries the context bit.
  Send({Key(VK_MENU, false), Key('A', false)});
  MSG msg{};
  ASSERT_TRUE(NextInput(msg));
  ASSERT_TRUE(NextInput(msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_SYSKEYDOWN));
  EXPECT_TRUE(msg.lParam & (1 << 29));
  Send({Key('A', true), Key(VK_MENU, true)});
  Drain();
  // With Control held the keys are plain ones.
  Send({Key(VK_CONTROL, false), Key(VK_MENU, false), Key('A', false), Key('A', true), Key(VK_MENU, true),
        Key(VK_CONTROL, true)});
  for (const auto& [message, key] : KeyMessages()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(message == WM_KEYDOWN || message == WM_KEYUP);
  }
}

TEST_F(SentInput, AButtonReadAfterAltSeesAltDown) {
  ASSERT_TRUE(SetCursorPos(150, 160));
  Send({Key(VK_MENU, false), Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP), Key(VK_MENU, true)});
  MSG msg{};
  bool sawDown = false, sawUp = false;
  while (NextInput(msg)) {
    if (msg.message == WM_LBUTTONDOWN) {
      sawDown = true;
      EXPECT_EQ(msg.hwnd, window_);
      EXPECT_EQ(GET_X_LPARAM(msg.lParam), 50);
      EXPECT_EQ(GET_Y_LPARAM(msg.lParam), 60);
      EXPECT_TRUE(msg.wParam & MK_LBUTTON);
      EXPECT_TRUE(Down(VK_MENU));
      EXPECT_TRUE(Down(VK_LBUTTON));
    }
    if (msg.message == WM_LBUTTONUP) {
      sawUp = true;
      EXPECT_TRUE(Down(VK_MENU));
      EXPECT_FALSE(Down(VK_LBUTTON));
    }
  }
  EXPECT_TRUE(sawDown);
  EXPECT_TRUE(sawUp);
  EXPECT_FALSE(Down(VK_MENU));
}

TEST(TranslateMessage, CharactersFollowShiftAndCapsLock) {
  HWND hwnd = RecordingWindow::Create();
  BYTE saved[256];
  ASSERT_TRUE(GetKeyboardState(saved));
  struct Case {
    WORD key;
    bool shift, caps;
    WPARAM expected;
  } cases[] = {
      {'A', false, false, 'a'}, {'A', true, false, 'A'}, {'A', false, true, 'A'}, {'A', true, true, 'a'},
      {'1', false, false, '1'}, {'1', true, false, '!'}, {'1', false, true, '1'}, {VK_SPACE, true, true, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " shift " << c.shift << " caps " << c.caps);
    // Shift undoes Caps Lock for letters on Windows' US layout; wine 8's layout keeps them upper case.
    if (UnderWine() && c.shift && c.caps && c.key == 'A') continue;
    BYTE keys[256] = {};
    keys[VK_SHIFT] = keys[VK_LSHIFT] = c.shift ? 0x80 : 0;
    keys[VK_CAPITAL] = c.caps ? 1 : 0;
    ASSERT_TRUE(SetKeyboardState(keys));
    const UINT scan = MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC);
    MSG key{hwnd, WM_KEYDOWN, c.key, static_cast<LPARAM>(1 | (scan << 16)), 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key));
    MSG ch{};
    ASSERT_TRUE(PeekMessageW(&ch, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(ch.wParam, c.expected);
  }
  SetKeyboardState(saved);
  DestroyWindow(hwnd);
}

TEST(GuiThreadInfo, ThreadZeroIsTheForegroundThreadWithItsActiveAndFocusWindows) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND top = nullptr, child = nullptr;
  DWORD thread = 0;
  std::thread other([&] {
    thread = GetCurrentThreadId();
    top = RecordingWindow::Create(nullptr, WS_POPUP | WS_VISIBLE);
    child = RecordingWindow::Create(top, WS_CHILD | WS_VISIBLE);
    SetForegroundWindow(top);
    SetFocus(child);
    SetEvent(ready);
    WaitForSingleObject(done, INFINITE);
    DestroyWindow(top);
  });
  // A failed check still lets the thread end.
  struct Ending {
    std::thread& thread;
    HANDLE done, ready;
    ~Ending() {
      SetEvent(done);
      if (thread.joinable()) thread.join();
      CloseHandle(done);
      CloseHandle(ready);
    }
  } ending{other, done, ready};
  WaitForSingleObject(ready, INFINITE);
  EXPECT_EQ(GetForegroundWindow(), top);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetGUIThreadInfo(0, &info));
  EXPECT_EQ(info.hwndActive, top);
  EXPECT_EQ(info.hwndFocus, child);
  GUITHREADINFO byId{};
  byId.cbSize = sizeof byId;
  ASSERT_TRUE(GetGUIThreadInfo(thread, &byId));
  EXPECT_EQ(byId.hwndActive, top);
  EXPECT_EQ(byId.hwndFocus, child);
  SetEvent(done);
  other.join();
}

// The legacy switch and shcore's awareness are one setting of the process: after the legacy call
// shcore reports system awareness and refuses to change it.
TEST(DpiAwareness, TheLegacySwitchAndShcoreAreOneSetting) {
#ifndef _WIN32
  win32_standin::AddNewerSystemFunctions();
  win32_standin::ResetProcessDpiAwareness();
#endif
  typedef BOOL(WINAPI * LegacyProc)();
  typedef HRESULT(WINAPI * SetProc)(int);
  typedef HRESULT(WINAPI * GetProc)(HANDLE, int*);
  HMODULE user32 = LoadLibraryW(W("user32.dll"));
  HMODULE shcore = LoadLibraryW(W("shcore.dll"));
  ASSERT_NE(user32, nullptr);
  ASSERT_NE(shcore, nullptr);
  auto setLegacy = reinterpret_cast<LegacyProc>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  auto isAware = reinterpret_cast<LegacyProc>(reinterpret_cast<void*>(GetProcAddress(user32, "IsProcessDPIAware")));
  auto setAwareness = reinterpret_cast<SetProc>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  auto getAwareness = reinterpret_cast<GetProc>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
  ASSERT_TRUE(setLegacy && isAware && setAwareness && getAwareness);
  int start = -1, awareness = -1;
  ASSERT_EQ(getAwareness(GetCurrentProcess(), &start), S_OK);
  // A process without a manifest starts unaware on Windows; wine 8 starts every process per-monitor
  // aware, so there the legacy call meets a setting already made and leaves it.
  if (!UnderWine()) {
    EXPECT_EQ(start, 0);
    EXPECT_FALSE(isAware());
  }
  EXPECT_TRUE(setLegacy());
  EXPECT_TRUE(isAware());
  ASSERT_EQ(getAwareness(GetCurrentProcess(), &awareness), S_OK);
  EXPECT_EQ(awareness, start == 0 ? 1 : start);  // system aware when it was unset
  EXPECT_EQ(setAwareness(2), E_ACCESSDENIED);
  EXPECT_EQ(setAwareness(0), E_ACCESSDENIED);
  ASSERT_EQ(getAwareness(GetCurrentProcess(), &awareness), S_OK);
  EXPECT_EQ(awareness, start == 0 ? 1 : start);
  FreeLibrary(shcore);
  FreeLibrary(user32);
#ifndef _WIN32
  win32_standin::ResetProcessDpiAwareness();
#endif
}

}  // namespace
