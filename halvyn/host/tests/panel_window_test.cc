// The panel window procedure over a test view on a stand-in window: browser events with their
// coordinates and modifiers, hit tests by mode, notices, the registered messages and touch input.
#include "panel_window_procedure.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "cef_pump.h"
#include "host_glue.h"
#include "input_fixture.h"
#include "panel_test_support.h"
#include "plugin_state.h"
#include "win32_standin_system.h"
#include "win32_standin_ui.h"

namespace input_test {
namespace {

using kst::cef::PanelWindowProc;

// Each row sets the thread's keyboard state, has MakeCefKeyEvent fill a fresh event and compares
// its fields. The expected modifiers are CEF's event flags: 2 shift, 4 control, 8 alt, 512 key
// pad, 1024 left side and 2048 right side.
TEST(PanelKeys, KeyEventsCarryTypeCodesAndModifiers) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    LPARAM lParam;
    std::vector<int> held;
    cef_key_event_type_t type;
    uint32_t modifiers;
    int system;
  };
  // Bit 24 of a key message's lParam, which Windows sets for the extended keys: the separate
  // arrows and the number pad's Enter.
  const LPARAM extended = 1 << 24;
  // A message for shift or control names no side, so those rows also hold VK_LSHIFT or VK_RCONTROL
  // and expect the side flag: 2 | 1024 or 4 | 2048. The right Windows key has a code of its own
  // and needs nothing held. "System key up" holds nothing and expects 0: a system message does not
  // by itself mean that Alt is down.
  const Case cases[] = {
      {"plain letter", WM_KEYDOWN, 'A', 1, {}, KEYEVENT_RAWKEYDOWN, 0, 0},
      {"shift letter", WM_KEYUP, 'A', 1, {VK_SHIFT}, KEYEVENT_KEYUP, 2, 0},
      {"system key with alt", WM_SYSKEYDOWN, 'F', 1, {VK_MENU}, KEYEVENT_RAWKEYDOWN, 8, 1},
      {"system key up", WM_SYSKEYUP, 'F', 1, {}, KEYEVENT_KEYUP, 0, 1},
      {"character", WM_CHAR, 'a', 1, {}, KEYEVENT_CHAR, 0, 0},
      // 'k' shares its code with the number pad's add key: a character is no key.
      {"character with shift", WM_CHAR, 'k', 1, {VK_SHIFT}, KEYEVENT_CHAR, 2, 0},
      {"system character", WM_SYSCHAR, 'f', 1, {VK_MENU}, KEYEVENT_CHAR, 8, 1},
      {"arrow without the extended bit is the key pad",
       WM_KEYDOWN,
       VK_LEFT,
       1,
       {},
       KEYEVENT_RAWKEYDOWN,
       512,
       0},
      {"arrow with the extended bit", WM_KEYDOWN, VK_LEFT, extended, {}, KEYEVENT_RAWKEYDOWN, 0, 0},
      {"return with the extended bit is the key pad",
       WM_KEYDOWN,
       VK_RETURN,
       extended,
       {},
       KEYEVENT_RAWKEYDOWN,
       512,
       0},
      {"left shift", WM_KEYDOWN, VK_SHIFT, 1, {VK_SHIFT, VK_LSHIFT}, KEYEVENT_RAWKEYDOWN, 2 | 1024, 0},
      {"right control",
       WM_KEYDOWN,
       VK_CONTROL,
       1,
       {VK_CONTROL, VK_RCONTROL},
       KEYEVENT_RAWKEYDOWN,
       4 | 2048,
       0},
      {"right windows key", WM_KEYDOWN, VK_RWIN, 1, {}, KEYEVENT_RAWKEYDOWN, 2048, 0},
      {"number pad digit", WM_KEYDOWN, VK_NUMPAD0 + 7, 1, {}, KEYEVENT_RAWKEYDOWN, 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE state[256] = {};
    // The high bit of a key's byte marks it as down, which is how GetKeyState reports a pressed
    // key.
    for (int k : c.held) state[k] = 0x80;
    SetKeyboardState(state);
    CefKeyEvent event;
    kst::cef::MakeCefKeyEvent(c.message, c.key, c.lParam, event);
    EXPECT_EQ(event.type, c.type);
    EXPECT_EQ(event.windows_key_code, static_cast<int>(c.key));
    EXPECT_EQ(event.native_key_code, static_cast<int>(c.lParam));
    EXPECT_EQ(event.modifiers, c.modifiers);
    EXPECT_EQ(event.is_system_key, c.system);
    // The keyboard state belongs to the thread and outlives the row. Without this reset, a held
    // Shift would add its flag to the following rows and to later tests.
    BYTE none[256] = {};
    SetKeyboardState(none);
  }
  // A message that is neither a key nor a character leaves the event as constructed: the key code
  // stays 0 although 1 was passed.
  CefKeyEvent untouched;
  kst::cef::MakeCefKeyEvent(WM_MOUSEMOVE, 1, 2, untouched);
  EXPECT_EQ(untouched.windows_key_code, 0);
}

// Gives each test a frame panel (hosted value 0) of 400 x 300 pixels at scale 2, with its view
// listed in the session. The origin is negative so that a coordinate read as an unsigned word
// gives a wrong point.
class Panel : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    panel_ = std::make_unique<TestPanel>(RECT{-1500, -300, -1100, 0}, 2.0, 0);
    session().views.push_back(panel_->view.get());
  }
  void TearDown() override {
    // A test may end with the button still down. The capture is thread state, so it is given up
    // while the window still exists.
    ReleaseCapture();
    panel_.reset();
    InputTest::TearDown();
  }
  std::unique_ptr<TestPanel> panel_;
};

TEST_F(Panel, MouseEventsCarryDipPointsAndModifiers) {
  RecordingBrowser& b = *panel_->browser;
  // Client points read as signed words; at scale 2 they halve and truncate.
  EXPECT_TRUE(panel_->Send(WM_MOUSEMOVE, 0, Words(-5, 7)).first);
  EXPECT_TRUE(panel_->Send(WM_MOUSEMOVE, MK_SHIFT, Words(41, 21)).first);
  ASSERT_EQ(b.moves.size(), 2u);
  // -5 / 2 gives -2, not -3: the division truncates toward zero. 7 / 2 gives 3 in the same way.
  EXPECT_EQ(b.moves[0].x, -2);
  EXPECT_EQ(b.moves[0].y, 3);
  EXPECT_EQ(b.moves[0].modifiers, 4u);  // control travels with every off-screen move
  EXPECT_EQ(b.moves[1].modifiers, 2u | 4u);

  // One button message and the click it must become; modifiers holds CEF's flags: 4 control, 16
  // left, 32 middle and 64 right button.
  struct Case {
    UINT message;
    WPARAM wParam;
    CefBrowserHost::MouseButtonType button;
    bool up;
    int count;
    uint32_t modifiers;
  };
  // The flags come from wParam, so a release, whose wParam no longer names the button, expects 0.
  // Unlike a move, a click gets no added control flag: 4 appears just where MK_CONTROL was sent. A
  // double-click message is a press with count 2.
  const Case cases[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON, MBT_LEFT, false, 1, 16},
      {WM_LBUTTONUP, 0, MBT_LEFT, true, 1, 0},
      {WM_RBUTTONDBLCLK, MK_RBUTTON | MK_CONTROL, MBT_RIGHT, false, 2, 64 | 4},
      {WM_RBUTTONUP, 0, MBT_RIGHT, true, 1, 0},
      {WM_MBUTTONDOWN, MK_MBUTTON, MBT_MIDDLE, false, 1, 32},
      {WM_MBUTTONUP, 0, MBT_MIDDLE, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each row must produce exactly one click, so the record starts empty.
    b.clicks.clear();
    EXPECT_TRUE(panel_->Send(c.message, c.wParam, Words(21, 41)).first);
    ASSERT_EQ(b.clicks.size(), 1u);
    EXPECT_EQ(b.clicks[0].event.x, 10);
    EXPECT_EQ(b.clicks[0].event.y, 20);
    EXPECT_EQ(b.clicks[0].button, c.button);
    EXPECT_EQ(b.clicks[0].up, c.up);
    EXPECT_EQ(b.clicks[0].count, c.count);
    EXPECT_EQ(b.clicks[0].event.modifiers, c.modifiers);
  }

  // The wheel's point is on the screen (left of and above the primary monitor).
  EXPECT_TRUE(panel_->Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), Words(-1400, -240)).first);
  ASSERT_EQ(b.wheels.size(), 1u);
  // The window's origin comes off first, then the scale: (-1400 + 1500) / 2 = 50 and (-240 + 300)
  // / 2 = 30.
  EXPECT_EQ(b.wheels[0].x, 50);
  EXPECT_EQ(b.wheels[0].y, 30);
  // The delta is the high word of wParam read as signed; unsigned, -120 would arrive as 65416.
  EXPECT_EQ(b.wheelDeltas[0], -120);
}

TEST_F(Panel, ButtonsTakeAndReleaseTheCaptureAndTheFramePanelHearsGlobalClicks) {
  panel_->Subscribe("notifierGroupOS");
  RecordingBrowser& b = *panel_->browser;
  // An up without a down in the view sends no "globalMouseUp".
  panel_->Send(WM_LBUTTONUP, 0, Words(4, 4));
  EXPECT_TRUE(b.Notices().empty());

  panel_->Send(WM_LBUTTONDOWN, MK_LBUTTON, Words(4, 6));
  EXPECT_EQ(GetCapture(), panel_->window);
  // The press leaves an activation pending in the view. The release above had no press before it
  // and sent no notice; the one below follows this press and does.
  EXPECT_TRUE(panel_->view->HasPendingActivation());
  panel_->Send(WM_MOUSEMOVE, MK_LBUTTON, Words(8, 8));
  panel_->Send(WM_LBUTTONUP, 0, Words(8, 8));
  EXPECT_EQ(GetCapture(), nullptr);
  // The flag that marks a release by the panel itself must be down again afterwards, or a later,
  // real loss of capture could be taken for the panel's own.
  EXPECT_FALSE(panel_->releasing);
  EXPECT_EQ(b.Notices(),
            (std::vector<std::string>{"notifierGroupOS globalMouseDown", "notifierGroupOS globalMouseMove",
                                      "notifierGroupOS globalMouseUp"}));
  // The location is on the screen, in DIP.
  CefRefPtr<CefListValue> location = b.LastInformation()->GetList("location");
  // The last notice is the mouse up at client (8, 8), on the screen at (-1492, -292), so the page
  // is told (-746, -146).
  EXPECT_EQ(location->GetInt(0), (-1500 + 8) / 2);
  EXPECT_EQ(location->GetInt(1), (-300 + 8) / 2);

  // A hosted panel hears nothing of its own clicks.
  b.sent.clear();
  panel_->view->SetHostedInWidget(1);
  panel_->Send(WM_LBUTTONDOWN, MK_LBUTTON, Words(4, 6));
  panel_->Send(WM_LBUTTONUP, 0, Words(4, 6));
  EXPECT_TRUE(b.Notices().empty());
}

TEST_F(Panel, CaptureTakenAwayTellsThePageAndTheBrowser) {
  panel_->Subscribe("notifierGroupOS");
  RecordingBrowser& b = *panel_->browser;
  panel_->Send(WM_LBUTTONDOWN, MK_LBUTTON, Words(4, 6));
  b.sent.clear();
  // lParam names the window that gains the capture; 0 is not the panel, so this counts as a loss.
  // The message is handled but not consumed, and goes on to the previous handling.
  auto [consumed, result] = panel_->Send(WM_CAPTURECHANGED, 0, 0);
  EXPECT_FALSE(consumed);
  EXPECT_FALSE(panel_->view->HasPendingActivation());
  EXPECT_EQ(b.captureLost, 1);
  EXPECT_EQ(b.Notices(), std::vector<std::string>{"notifierGroupOS mouseCaptureLost"});
  // Its own window as the new capture changes nothing.
  panel_->Send(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(panel_->window));
  EXPECT_EQ(b.captureLost, 1);

  // Cancel mode releases a capture the panel holds, once.
  SetCapture(panel_->window);
  b.sent.clear();
  b.captureLost = 0;
  // Here the panel gives up the capture itself, yet the page and the browser must each hear of the
  // loss exactly once.
  panel_->Send(WM_CANCELMODE, 0, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(b.Notices(), std::vector<std::string>{"notifierGroupOS mouseCaptureLost"});
  EXPECT_EQ(b.captureLost, 1);
  EXPECT_FALSE(panel_->releasing);
}

TEST_F(Panel, OperatingSystemNoticesReachOnlySubscribedPages) {
  TestPanel other(RECT{0, 0, 100, 100}, 1.0, 1);
  session().views.push_back(other.view.get());
  panel_->Subscribe("notifierGroupOS");
  // Both panels leave these messages unconsumed whether or not their page listens; the
  // subscription decides just whether a notice is sent.
  for (TestPanel* p : {panel_.get(), &other}) {
    EXPECT_FALSE(p->Send(WM_DISPLAYCHANGE, 32, 0).first);
    EXPECT_FALSE(p->Send(WM_ACTIVATEAPP, 1, 0).first);
  }
  EXPECT_EQ(panel_->browser->Notices(),
            (std::vector<std::string>{"notifierGroupOS displayConfigurationChanged",
                                      "notifierGroupOS activationChanged"}));
  EXPECT_TRUE(other.browser->Notices().empty());

  // Only the slate-mode setting is the panel's; any other text, or none, goes on.
  panel_->browser->sent.clear();
  EXPECT_FALSE(panel_->Send(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"ImmersiveColorSet")).first);
  EXPECT_FALSE(panel_->Send(WM_SETTINGCHANGE, 0, 0).first);
  EXPECT_TRUE(panel_->Send(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"ConvertibleSlateMode")).first);
  EXPECT_EQ(panel_->browser->Notices(),
            std::vector<std::string>{"notifierGroupOS convertibleSlateModeChanged"});
  EXPECT_FALSE(panel_->browser->LastInformation()->GetBool("convertibleSlateMode"));
  // The setting is read while the message is handled and stored in the notice, so it can be put
  // back before the notice is checked. The check above saw false for the same message with the
  // setting off.
  win32_standin::SetConvertibleSlateMode(true);
  panel_->Send(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"ConvertibleSlateMode"));
  win32_standin::SetConvertibleSlateMode(false);
  EXPECT_TRUE(panel_->browser->LastInformation()->GetBool("convertibleSlateMode"));
}

TEST_F(Panel, KeysAndCharactersGoToTheBrowser) {
  RecordingBrowser& b = *panel_->browser;
  EXPECT_TRUE(panel_->Send(WM_KEYDOWN, 'A', 0x1E0001).first);
  // Bit 29 of lParam is the context code, set while Alt is down. No key is held in the keyboard
  // state here, so the flag 8 can come from that bit alone.
  EXPECT_TRUE(panel_->Send(WM_CHAR, 'a', 0x1E0001 | (1 << 29)).first);
  ASSERT_EQ(b.keys.size(), 2u);
  EXPECT_EQ(b.keys[0].type, KEYEVENT_RAWKEYDOWN);
  EXPECT_EQ(b.keys[1].type, KEYEVENT_CHAR);
  EXPECT_EQ(b.keys[1].modifiers, 8u);  // alt from the context bit
  EXPECT_EQ(b.keys[1].windows_key_code, 'a');
}

TEST_F(Panel, HitTestsFollowThePointerMode) {
  struct Case {
    int32_t mode;
    bool dialog;
    LRESULT expected;
  };
  // The test view has no frame yet: its hit test finds no content.
  const Case cases[] = {{0, false, HTTRANSPARENT}, {1, false, HTTRANSPARENT}, {2, false, HTCLIENT},
                        {3, false, HTTRANSPARENT}, {9, false, HTTRANSPARENT}, {2, true, HTTRANSPARENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    panel_->view->SetPointerPropagationMode(c.mode);
    // The count is raised and lowered within the row. Left raised, it would turn later hit tests
    // transparent.
    if (c.dialog) kst::ChangeOpenDialogCount(true);
    auto [consumed, result] = panel_->Send(WM_NCHITTEST, 0, Words(-1490, -290));
    EXPECT_TRUE(consumed);
    EXPECT_EQ(result, c.expected);
    if (c.dialog) kst::ChangeOpenDialogCount(false);
  }
}

TEST_F(Panel, HitTestsFindTheFramesContentInTheAlphaModes) {
  // A windowed frame panel of 400 x 300 pixels whose left half is opaque.
  TestPanel framed(RECT{-1500, -300, -1100, 0}, 2.0, 0, false);
  // The view is listed for the length of this test and taken off again at the end, before the
  // local panel goes out of scope.
  session().views.push_back(framed.view.get());
  std::vector<uint32_t> frame(400 * 300, 0);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) frame[size_t(y) * 400 + x] = 0xFF336699;
  // The view must be given a painted frame before the hit tests, since modes 0 and 3 answer from
  // its pixels.
  framed.view->OnSharedPaint(PET_VIEW, {CefRect(0, 0, 400, 300)}, frame.data(), 400, 300);
  struct Case {
    int32_t mode;
    int screenX;
    LRESULT expected;
  };
  // Screen x -1490 is client x 10, in the opaque half (0 to 199); -1150 is 350, in the clear half.
  // Modes 0 and 3 follow the pixels. Mode 1 is transparent even over opaque ones, and mode 2 is
  // content even over clear ones.
  const Case cases[] = {{0, -1490, HTCLIENT},      {0, -1150, HTTRANSPARENT}, {3, -1490, HTCLIENT},
                        {3, -1150, HTTRANSPARENT}, {1, -1490, HTTRANSPARENT}, {2, -1150, HTCLIENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.screenX);
    framed.view->SetPointerPropagationMode(c.mode);
    EXPECT_EQ(framed.Send(WM_NCHITTEST, 0, Words(c.screenX, -290)).second, c.expected);
  }
  session().views.pop_back();
}

TEST_F(Panel, AHostedPanelPassesHitTestsOnButOverForeignWindowsOfThisProcess) {
  panel_->view->SetHostedInWidget(1);
  panel_->view->SetPointerPropagationMode(1);
  // Never shown: the test needs a second window handle, not a window on the screen.
  HWND other =
      CreateWindowExW(0, PanelClass(), u"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    HWND under;
    LRESULT expected;
  };
  // Every stand-in window belongs to this process: only the panel window itself is content.
  for (Case c : {Case{nullptr, HTTRANSPARENT}, Case{panel_->window, HTCLIENT}, Case{other, HTTRANSPARENT}}) {
    // TestPanel returns this from WindowFromPointExcluding, so the test picks the window under the
    // pointer without arranging real ones.
    panel_->under = c.under;
    EXPECT_EQ(panel_->Send(WM_NCHITTEST, 0, Words(-1490, -290)).second, c.expected);
  }
  DestroyWindow(other);
}

TEST_F(Panel, MouseActivationNeverActivatesAHostedPanel) {
  // The frame panel leaves the decision to the previous handling. A hosted panel answers itself,
  // and its answer depends on whether this thread owns the foreground window: MA_NOACTIVATE if it
  // does, MA_ACTIVATEANDEAT, which discards the click, if not.
  EXPECT_FALSE(panel_->Send(WM_MOUSEACTIVATE, 0, 0).first);
  panel_->view->SetHostedInWidget(1);
  EXPECT_EQ(panel_->Send(WM_MOUSEACTIVATE, 0, 0), std::make_pair(true, LRESULT{MA_ACTIVATEANDEAT}));
  panel_->foregroundHere = true;
  EXPECT_EQ(panel_->Send(WM_MOUSEACTIVATE, 0, 0), std::make_pair(true, LRESULT{MA_NOACTIVATE}));
}

TEST_F(Panel, DoWorkRunsThroughTheGuardedPumpAndNeverInsideIt) {
  const UINT doWork = kst::cef::DoWorkMessage();
  // Zero is WM_NULL, so an id of 0 would make null messages look like requests for work.
  EXPECT_NE(doWork, 0u);
  session().rounds = 0;
  EXPECT_TRUE(panel_->Send(doWork, 0, 0).first);
  EXPECT_EQ(session().rounds, 1);

  // Posted to the panel during a pump (any process can post it): nothing re-enters the runtime.
  int nested = -1;
  // This runs inside a pump round. nested first keeps the round count and then becomes the rounds
  // added by the message: 0 if none ran, while -1 would show that the work itself never ran.
  session().work = [&] {
    nested = session().rounds;
    panel_->Send(doWork, 0, 0);
    nested = session().rounds - nested;
  };
  session().rounds = 0;
  kst::cef::PumpCef(1, 0);
  // The callback refers to locals of this test, so it must not outlive them.
  session().work = nullptr;
  EXPECT_EQ(session().rounds, 1);
  EXPECT_EQ(nested, 0);
  // The depth returns to 0: each entry into the pump was matched by an exit, also with the message
  // sent in the middle.
  EXPECT_EQ(sim::UI().pumpDepth, 0);
  EXPECT_FALSE(sim::UI().pumpBracketMisuse);
}

const IBExternalUISuite* gRealUI = nullptr;
// Stands in for the host's function, to test the path where the host fails in the middle of a
// request.
IBErr ThrowingSynthesizeMouseDown(int32_t, double, double, int32_t) { throw std::runtime_error("host"); }

TEST_F(Panel, SynthesisedMouseDownReachesTheHostAndAlwaysLowersTheFlag) {
  const UINT message = kst::cef::SynthesizeMouseDownMessage();
  // Flags from the low bits of wParam, the point from signed words.
  EXPECT_TRUE(panel_->Send(message, 0x5 | 0x10, Words(-1400, -250)).first);
  ASSERT_EQ(sim::UI().synthesizedMouseDowns.size(), 1u);
  EXPECT_EQ(sim::UI().synthesizedMouseDowns[0], "1:-1400,-250:5");
  EXPECT_EQ(panel_->view->GetSynthesizingMouseDown(), 0);

  // A copy of the suite with one function replaced, so the other calls keep working. The global
  // pointer is put back straight after the throwing call, because the copy lives on this stack
  // frame.
  IBExternalUISuite throwing = *ib::gHostExternalUISuite;
  throwing.SynthesizeMouseDown = ThrowingSynthesizeMouseDown;
  gRealUI = ib::gHostExternalUISuite;
  ib::gHostExternalUISuite = &throwing;
  EXPECT_THROW(panel_->Send(message, 1, Words(1, 1)), std::runtime_error);
  ib::gHostExternalUISuite = gRealUI;
  // The exception passes through the window procedure, so the flag has to be lowered during
  // unwinding as well as on a normal return.
  EXPECT_EQ(panel_->view->GetSynthesizingMouseDown(), 0);
}

TEST_F(Panel, PaintSizeAndEraseAreThePanels) {
  // Answering 1 tells Windows that the background is erased, so it does not fill the window before
  // the paint.
  EXPECT_EQ(panel_->Send(WM_ERASEBKGND, 0, 0), std::make_pair(true, LRESULT{1}));
  EXPECT_EQ(panel_->Send(WM_ENABLE, 1, 0), std::make_pair(true, LRESULT{1}));
  EXPECT_TRUE(panel_->Send(WM_PAINT, 0, 0).first);
  EXPECT_EQ(panel_->renders, 1);
  // A resize inside a pump does not wait for frames.
  win32_standin::UseManualClock();
  // On the manual clock, an unchanged tick count shows that the resize inside the pump spent no
  // time waiting. The same message outside a pump must move the clock by at least 80 ms.
  const ULONGLONG before = GetTickCount64();
  session().work = [&] { panel_->Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300)); };
  kst::cef::PumpCef(1, 0);
  session().work = nullptr;
  EXPECT_EQ(GetTickCount64(), before);
  // Outside a pump the frame panel waits, pumping.
  panel_->Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  EXPECT_GE(GetTickCount64(), before + 80);
  win32_standin::UseSystemClock();
}

// The handle that ties a contact to its digitizer: Contact stores it and the Touch fixture
// registers the device rectangles under it.
HANDLE TouchDevice() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x701)); }

// Fills in just the raw himetric location (hundredths of a millimetre) and leaves the pixel
// location at zero. A correct position in a test therefore shows that it was worked out from
// himetric units and the device's rectangles.
POINTER_TOUCH_INFO Contact(UINT32 id, POINTER_FLAGS flags, LONG himetricX, LONG himetricY) {
  POINTER_TOUCH_INFO c{};
  c.pointerInfo.pointerType = PT_TOUCH;
  c.pointerInfo.pointerId = id;
  c.pointerInfo.pointerFlags = flags;
  c.pointerInfo.sourceDevice = TouchDevice();
  c.pointerInfo.ptHimetricLocationRaw = POINT{himetricX, himetricY};
  return c;
}

void Frame(UINT32 id, POINTER_INPUT_TYPE type, std::vector<POINTER_TOUCH_INFO> contacts) {
  win32_standin::SimulatedPointer p;
  p.type = type;
  p.frame = std::move(contacts);
  win32_standin::SetSimulatedPointer(id, p);
}

// Adds a second, hosted panel for touch beside the frame panel of the base fixture, so that a test
// can check which of the two pages hears a notice. Simulated pointers are cleared before and after
// each test.
class Touch : public Panel {
 protected:
  void SetUp() override {
    Panel::SetUp();
    win32_standin::AddNewerSystemFunctions();
    win32_standin::ClearSimulatedPointers();
    // 400 x 300 mm over 1600 x 1200 pixels; the panel's client starts at (100, 50), scale 2.
    win32_standin::SetPointerDeviceRects(TouchDevice(), RECT{0, 0, 40000, 30000}, RECT{0, 0, 1600, 1200});
    touch_ = std::make_unique<TestPanel>(RECT{100, 50, 500, 350}, 2.0, 1);
    session().views.push_back(touch_->view.get());
  }
  void TearDown() override {
    touch_.reset();
    win32_standin::ClearSimulatedPointers();
    Panel::TearDown();
  }
  std::unique_ptr<TestPanel> touch_;
};

TEST_F(Touch, ASequenceOfContactsReachesOnlyASubscribedPage) {
  // Not subscribed: every pointer message goes on.
  Frame(1, PT_TOUCH, {Contact(1, POINTER_FLAG_DOWN, 5000, 4000)});
  // The low word of wParam is the pointer id, which must match the id given to Frame.
  EXPECT_FALSE(touch_->Send(WM_POINTERDOWN, MAKEWPARAM(1, 0), 0).first);
  EXPECT_TRUE(touch_->browser->Notices().empty());

  touch_->Subscribe("notifierGroupTouch");
  panel_->Subscribe("notifierGroupOS");
  struct Step {
    UINT message;
    POINTER_FLAGS flags;
    int phase;
  };
  // Screen (200, 160) is client (100, 110): (50, 55) in DIP.
  for (Step s : {Step{WM_POINTERDOWN, POINTER_FLAG_DOWN, 1}, Step{WM_POINTERUPDATE, POINTER_FLAG_UPDATE, 2},
                 Step{WM_POINTERUP, POINTER_FLAG_UP, 4}}) {
    SCOPED_TRACE(s.message);
    // The frame holds two contacts though the message names pointer 1: the notice must list both.
    // The first is at 5000 / 25 = 200 and 4000 / 25 = 160 on the screen. The second is at x =
    // 10000 / 25 = 400, which is client 300 and 150 in DIP.
    Frame(1, PT_TOUCH, {Contact(1, s.flags, 5000, 4000), Contact(2, POINTER_FLAG_UPDATE, 10000, 10000)});
    touch_->browser->sent.clear();
    EXPECT_TRUE(touch_->Send(s.message, MAKEWPARAM(1, 0), 0).first);
    ASSERT_EQ(touch_->browser->Notices(), std::vector<std::string>{"notifierGroupTouch touch"});
    CefRefPtr<CefDictionaryValue> info = touch_->browser->LastInformation();
    // 1600 pixels over 400 mm are 4 pixels to the millimetre.
    EXPECT_DOUBLE_EQ(info->GetDouble("xScaleFactor"), 4.0);
    CefRefPtr<CefListValue> touches = info->GetList("touches");
    ASSERT_EQ(touches->GetSize(), 2u);
    CefRefPtr<CefDictionaryValue> first = touches->GetDictionary(0);
    EXPECT_EQ(first->GetInt("touchID"), 1);
    EXPECT_EQ(first->GetInt("phase"), s.phase);
    EXPECT_DOUBLE_EQ(first->GetDictionary("position")->GetDouble("x"), 50);
    EXPECT_DOUBLE_EQ(first->GetDictionary("position")->GetDouble("y"), 55);
    EXPECT_DOUBLE_EQ(touches->GetDictionary(1)->GetDictionary("position")->GetDouble("x"), 150);
  }
  // A pen goes on as it came.
  Frame(2, PT_PEN, {Contact(2, POINTER_FLAG_DOWN, 5000, 4000)});
  touch_->browser->sent.clear();
  EXPECT_FALSE(touch_->Send(WM_POINTERDOWN, MAKEWPARAM(2, 0), 0).first);
  // A lost pointer capture ends the sequence with no touches.
  EXPECT_FALSE(touch_->Send(WM_POINTERCAPTURECHANGED, MAKEWPARAM(1, 0), 0).first);
  // The record was cleared before the pen's message, so a single notice also shows that the pen
  // sent none.
  ASSERT_EQ(touch_->browser->Notices(), std::vector<std::string>{"notifierGroupTouch touch"});
  EXPECT_EQ(touch_->browser->LastInformation()->GetInt("phase"), 5);
  EXPECT_EQ(touch_->browser->LastInformation()->GetList("touches")->GetSize(), 0u);
  // The other page, subscribed to OS notices only, heard none of it.
  EXPECT_TRUE(panel_->browser->Notices().empty());
}

}  // namespace
}  // namespace input_test
