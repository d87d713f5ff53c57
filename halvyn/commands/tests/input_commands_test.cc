// Keyboard focus and input commands: synthesised keys reach this thread's window in front with the
// plug-in's mark and the modifiers put back, pointer presses reach the view, and nothing acts while
// another thread's window is in front.
#include <win32_standin_system.h>
#include <win32_standin_ui.h>
#include <windows.h>

#include <future>
#include <thread>

#include "command_fixture.h"
#include "norvik/tooltip_manager.h"

namespace command_test {
namespace {

// Compared with dwExtraInfo of the records sent and with GetMessageExtraInfo once they arrive as
// messages.
constexpr ULONG_PTR kMark = 0x6B737420;

// Ends a press or focus request in a list the tests read. Coordinates and flags share one vector
// of doubles, so a press at 10, 20.5 with flags 3 is kept as {10, 20.5, 3}.
class InputView : public TestView {
 public:
  void SynthesizeMouseDown(const norvik::Point<double>& point, uint32_t flags) override {
    presses.push_back({point.x, point.y, static_cast<double>(flags)});
  }
  void SetFocus(int32_t how) override { focusRequests.push_back(how); }
  std::vector<std::vector<double>> presses;
  std::vector<int32_t> focusRequests;
};

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs in SetUp and again on ForeignForeground's thread. The registration's result is ignored:
// when the class name is already registered that call fails, and creation uses the class
// registered before.
HWND MakeWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"HalvynInputTest";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, u"HalvynInputTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

// A window of another thread in front, as when another application is active.
class ForeignForeground {
 public:
  ForeignForeground() {
    std::promise<HWND> made;
    auto future = made.get_future();
    // The window is created and destroyed on this one thread because DestroyWindow does not work
    // from a thread other than the window's own. It stays until done_ is set.
    thread_ = std::thread([this, &made] {
      HWND hwnd = MakeWindow();
      SetForegroundWindow(hwnd);
      made.set_value(hwnd);
      done_.get_future().wait();
      DestroyWindow(hwnd);
    });
    // Waits until the other thread has called SetForegroundWindow. That thread also refers to the
    // local promise, which must not go out of scope earlier.
    future.get();
  }
  // done_ has to be set before the join, or the thread would wait on it forever.
  ~ForeignForeground() {
    done_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> done_;
  std::thread thread_;
};

class InputCommands : public CommandTest {
 protected:
  // Drain and ClearSentInputs come last, so that messages from creating and activating the window
  // are not taken for results of a command.
  void SetUp() override {
    CommandTest::SetUp();
    input_ = new InputView;
    Session().views.push_back(input_);
    window_ = MakeWindow();
    SetForegroundWindow(window_);
    Drain();
    win32_standin::ClearSentInputs();
  }
  void TearDown() override {
    DestroyWindow(window_);
    win32_standin::ClearSentInputs();
    win32_standin::ReleaseAllAsyncKeys();
    input_ = nullptr;
    CommandTest::TearDown();
  }
  // The event text is spliced in unquoted, so it must be a complete JSON object.
  Reply Post(const std::string& event) {
    return Call("osPostEvent", Json("[" + event + ", {}]")->GetList(), input_);
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // "vk down|up" for each record sent, after checking the record's mark and scan code.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const INPUT& in : win32_standin::SentInputs()) {
      EXPECT_EQ(in.type, static_cast<DWORD>(INPUT_KEYBOARD));
      EXPECT_EQ(in.ki.dwExtraInfo, kMark);
      EXPECT_EQ(in.ki.wScan, MapVirtualKeyW(in.ki.wVk, MAPVK_VK_TO_VSC));
      out.push_back(std::to_string(in.ki.wVk) + ((in.ki.dwFlags & KEYEVENTF_KEYUP) ? " up" : " down"));
    }
    // Emptying the log makes the next call report just what was sent since, so a test can check
    // one command at a time.
    win32_standin::ClearSentInputs();
    return out;
  }
  CefRefPtr<InputView> input_;
  HWND window_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(InputCommands, ArgumentErrorsCarryTheirTexts) {
  // Code 1 goes with an eventKind, keyCode or modifiers that is missing or mistyped, and its text
  // is not compared; 1000 goes with refused values and with the faults in location.
  struct Case {
    const char* event;
    int code;
    const char* message;
  } cases[] = {
      {R"({"eventKind": 4})", 1000, "Invalid value for 'eventKind': 4"},
      {R"({"eventKind": 1, "location": [10]})", 1000, "Point list did not have 2 values"},
      {R"({"eventKind": 1, "location": "10,20"})", 1000, "Missing key or invalid type for: location"},
      {R"({"eventKind": 1})", 1000, "Missing key or invalid type for: location"},
      {R"({"eventKind": 1, "location": ["a", 2]})", 1000,
       "Point list did not have a number as its first value"},
      {R"({"eventKind": 1, "location": [1, null]})", 1000,
       "Point list did not have a number as its second value"},
      {R"({"eventKind": 1, "location": [1e12, 2]})", 1000, "Point list had an out of range first value"},
      {R"({"eventKind": 1, "location": [1, -40000]})", 1000, "Point list had an out of range second value"},
      {R"({"eventKind": 2, "keyCode": 65})", 1000, "Invalid value for 'keyCode': 65"},
      {R"({"eventKind": 3})", 1, nullptr},
      {R"({"eventKind": 2, "keyCode": 13, "modifiers": "shift"})", 1, nullptr},
      {R"({"keyCode": 13})", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    Reply reply = Post(c.event);
    EXPECT_EQ(reply.error, c.code);
    if (c.message) {
      EXPECT_EQ(reply.message, c.message);
    }
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(input_->presses.empty());
  Reply none = Call("osKeyboardFocusAcquire", Json("[]")->GetList(), input_);
  EXPECT_EQ(none.message, "Incorrect number of arguments. Expected: 1 found: 0");
  Reply missing = Call("osKeyboardFocusHasChanged", Json(R"([{"isFocused": true}])")->GetList(), input_);
  EXPECT_EQ(missing.error, 1);
}

TEST_F(InputCommands, KeysGoInWithTheModifiersWantedAndThoseHeldPutBack) {
  EXPECT_EQ(Post(R"({"eventKind": 2, "keyCode": 37, "modifiers": 1})").error, 0);
  EXPECT_EQ(Sent(), (Strings{"16 down", "37 down", "16 up"}));
  // They reach this thread's window with the plug-in's mark.
  MSG msg;
  std::vector<UINT> messages;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, window_);
    // GetMessageExtraInfo speaks of the message this thread retrieved last, so it has to be read
    // before the next peek.
    EXPECT_EQ(GetMessageExtraInfo(), static_cast<LPARAM>(kMark));
    messages.push_back(msg.message);
  }
  EXPECT_EQ(messages, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}));

  // Control is held and 6 asks for control (2) and alt (4), so alt alone is pressed and released
  // round the key. 2.9 is cut to 2, which the held control already meets. 248 has none of the bits
  // 1, 2 and 4, so control is lifted for the key and pressed again.
  win32_standin::SetAsyncKeyDown(VK_CONTROL, true);
  Post(R"({"eventKind": 3, "keyCode": 13, "modifiers": 6})");
  EXPECT_EQ(Sent(), (Strings{"18 down", "13 up", "18 up"}));
  Post(R"({"eventKind": 2, "keyCode": 112, "modifiers": 2.9})");
  EXPECT_EQ(Sent(), Strings{"112 down"});
  // Other modifier bits are no modifiers.
  Post(R"({"eventKind": 2, "keyCode": 112, "modifiers": 248})");
  EXPECT_EQ(Sent(), (Strings{"17 up", "112 down", "17 down"}));
  EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
}

TEST_F(InputCommands, AShortInsertionPutsTheModifiersBackAndFails) {
  // 5 is shift (1) and alt (4), so the full batch is two presses, the key and two releases: five
  // records. With two let in, the key is not inserted and both modifiers are down, so their
  // releases have to be sent separately.
  win32_standin::LimitNextSendInput(2);
  Reply reply = Post(R"({"eventKind": 2, "keyCode": 9, "modifiers": 5})");
  EXPECT_EQ(reply.error, 1);
  EXPECT_EQ(reply.message, "SendInput inserted 2 of 5 events");
  // Shift and alt went down; shift's release came afterwards. Alt's change never went in.
  EXPECT_EQ(Sent(), (Strings{"16 down", "18 down", "16 up", "18 up"}));
  EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);
}

TEST_F(InputCommands, NothingActsWhileAnotherThreadIsInFront) {
  SetPhysicalCursorPos(300, 400);
  {
    ForeignForeground other;
    Drain();
    // Being in the background is not an error: the commands answer 0, so their lack of effect has
    // to be checked separately below.
    for (const char* c : {"osKeyboardFocusAcquire", "osResetCursor"})
      EXPECT_EQ(Call(c, Json("[{}]")->GetList(), input_).error, 0);
    EXPECT_EQ(Call("osSetTooltip", Json(R"([{"label": "tip"}])")->GetList(), input_).error, 0);
    EXPECT_EQ(Post(R"({"eventKind": 2, "keyCode": 13})").error, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(input_->focusRequests.empty());
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(norvik::TooltipManager::Get().GetState(), norvik::TooltipManager::idle);
  }
  SetForegroundWindow(window_);
  // Clears what the change of window left in the queue, so the mouse move found below comes from
  // osResetCursor.
  Drain();
  Call("osKeyboardFocusAcquire", Json("[{}]")->GetList(), input_);
  EXPECT_EQ(input_->focusRequests, std::vector<int32_t>{0});
  Call("osResetCursor", Json(R"([{"ignored": 1}])")->GetList(), input_);
  MSG msg;
  // The move is posted to the thread, hence the null hwnd, and carries the cursor position set at
  // the start. This is an ASSERT because msg is not filled in when nothing is found.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, MAKELPARAM(300, 400));
  Call("osSetTooltip", Json(R"([{"label": "tip"}])")->GetList(), input_);
  EXPECT_NE(norvik::TooltipManager::Get().GetState(), norvik::TooltipManager::idle);
  // An object without a label takes the tooltip away, which also leaves the shared manager idle
  // for later tests.
  Call("osSetTooltip", Json("[{}]")->GetList(), input_);
  EXPECT_EQ(norvik::TooltipManager::Get().GetState(), norvik::TooltipManager::idle);
}

TEST_F(InputCommands, PointerPressesAndFocusStateGoToTheView) {
  EXPECT_EQ(Post(R"({"eventKind": 1, "location": [10, 20.5], "modifiers": 3})").error, 0);
  ASSERT_EQ(input_->presses.size(), 1u);
  EXPECT_EQ(input_->presses[0], (std::vector<double>{10, 20.5, 3}));

  sim::UI().viewHookCalls.clear();
  EXPECT_EQ(Call("osKeyboardFocusRelease", Json("[{}]")->GetList(), input_).error, 0);
  ASSERT_EQ(sim::UI().viewHookCalls.size(), 1u);
  EXPECT_EQ(sim::UI().viewHookCalls[0].first, 2);

  // No focus change has been reported in this test yet, so the answer is false; the flags reported
  // afterwards are read back from the view itself.
  Reply active = Call("osKeyboardFocusIsActive", Json("[{}]")->GetList(), input_);
  EXPECT_EQ(JsonText(active.Result(0)), "false");
  input_->focusRequests.clear();
  Call("osKeyboardFocusHasChanged", Json(R"([{"isFocused": true, "isEditable": true}])")->GetList(), input_);
  EXPECT_TRUE(input_->GetKeyboardFocusState().isFocused);
  EXPECT_TRUE(input_->GetKeyboardFocusState().isEditable);
}

}  // namespace
}  // namespace command_test
