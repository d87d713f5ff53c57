// Operating-system events and keyboard values against the stand-in's windows, keyboard and layouts.
#include "norvik/os_event.h"

#include <gtest/gtest.h>
#include <win32_standin_ui.h>
#include <windows.h>

#include <array>

#include "norvik/exception.h"
#include "norvik/keyboard_value.h"

namespace norvik {
namespace {

// These tests feed hand-made window messages to OSEvent and check the kind, modifiers, click
// count, positions and key text it reports, then cover the key helpers and KeyboardValue. An event
// may draw on its message, on the thread's key state, on the physical keyboard or on the cursor,
// so the tests set those sources apart from one another. That state and the keyboard layout
// outlive a single test, so the fixture puts the keys and the layout back afterwards. The
// KeyboardValue tests need no windows or input state and therefore run without the fixture.
class OSEventTest : public ::testing::Test {
 protected:
  void TearDown() override {
    win32_standin::ReleaseAllAsyncKeys();
    std::array<BYTE, 256> keys{};
    SetKeyboardState(keys.data());
    win32_standin::SetKeyboardLayoutId(0x04090409);
    for (HWND w : windows_) DestroyWindow(w);
  }
  HWND Window(int x, int y, HWND parent = nullptr) {
    // The class is registered once per process, because registering the same name again would
    // fail. The static keeps the result, so each later call still reports a failed first attempt.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"OSEventTestWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // A popup's position is in screen coordinates, while a child's is relative to its parent's
    // client area. A child at (30, 40) in a popup at (100, 100) therefore starts at (130, 140) on
    // the screen.
    HWND w = CreateWindowExW(0, u"OSEventTestWindow", u"", parent ? WS_CHILD : WS_POPUP, x, y, 200, 200,
                             parent, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  std::vector<HWND> windows_;
};

TEST_F(OSEventTest, KindsModifiersAndClickCounts) {
  struct Case {
    UINT message;
    WPARAM wParam;
    int asyncKey;   // held on the physical keyboard, 0 for none
    bool altState;  // VK_MENU down in the thread's key state
    int kind;
    int modifiers;
    int clicks;
  };
  // The rows show which source counts for which message. Key messages ignore a Shift or Alt held
  // on the physical keyboard, and a modifier key reports itself even when it is released. Mouse
  // buttons take Shift and Control from wParam and Alt from the thread's key state, so a
  // physically held Alt adds nothing. WM_CHAR and WM_TIMER do follow the physical keyboard. The
  // literal 3 is Shift (1) plus Control (2). Middle-button presses report no clicks, even for a
  // double click.
  const Case cases[] = {
      {WM_SYSKEYDOWN, VK_MENU, 0, false, OSEvent::flagsChanged, modifierAlt, 0},
      {WM_KEYDOWN, VK_SHIFT, 0, false, OSEvent::flagsChanged, modifierShift, 0},
      {WM_KEYUP, VK_CONTROL, 0, false, OSEvent::flagsChanged, modifierControl, 0},
      {WM_KEYDOWN, 'A', VK_SHIFT, false, OSEvent::keyDown, 0, 0},
      {WM_SYSKEYUP, VK_F5, VK_MENU, false, OSEvent::keyUp, 0, 0},
      {WM_SYSKEYDOWN, VK_F5, 0, false, OSEvent::keyDown, modifierAlt, 0},
      {WM_LBUTTONDOWN, MK_SHIFT, 0, false, OSEvent::leftMouseDown, modifierShift, 1},
      {WM_LBUTTONDBLCLK, MK_SHIFT | MK_CONTROL, 0, false, OSEvent::leftMouseDown, 3, 2},
      {WM_RBUTTONDOWN, 0, 0, true, OSEvent::rightMouseDown, modifierAlt, 1},
      {WM_RBUTTONDBLCLK, 0, VK_MENU, false, OSEvent::rightMouseDown, 0, 2},
      {WM_MBUTTONDOWN, MK_CONTROL, 0, false, OSEvent::middleMouseDown, modifierControl, 0},
      {WM_MBUTTONDBLCLK, 0, 0, false, OSEvent::middleMouseDown, 0, 0},
      {WM_MOUSEMOVE, 0, 0, false, OSEvent::mouseMove, 0, 0},
      {WM_MOUSEWHEEL, 0, 0, false, OSEvent::mouseWheel, 0, 0},
      {WM_LBUTTONUP, 0, 0, false, OSEvent::leftMouseUp, 0, 0},
      {WM_RBUTTONUP, 0, 0, false, OSEvent::rightMouseUp, 0, 0},
      {WM_MBUTTONUP, 0, 0, false, OSEvent::middleMouseUp, 0, 0},
      {WM_MOUSELEAVE, 0, 0, false, OSEvent::mouseExit, 0, 0},
      {WM_CHAR, 'a', VK_SHIFT, false, OSEvent::none, modifierShift, 0},
      {WM_TIMER, 0, VK_CONTROL, false, OSEvent::none, modifierControl, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "message 0x" << std::hex << c.message << " wParam " << c.wParam);
    // Each row starts with both key sources cleared; otherwise a key held for one row would show
    // up in the modifiers of the next.
    win32_standin::ReleaseAllAsyncKeys();
    if (c.asyncKey) win32_standin::SetAsyncKeyDown(c.asyncKey, true);
    std::array<BYTE, 256> keys{};
    // The high bit of an entry marks the key as down. The array is new for each row, so setting it
    // also releases an Alt left by the row before.
    keys[VK_MENU] = c.altState ? 0x80 : 0;
    SetKeyboardState(keys.data());
    OSEvent e(nullptr, c.message, c.wParam, 0);
    EXPECT_EQ(e.GetKind(), c.kind);
    EXPECT_EQ(e.GetModifiers(), c.modifiers);
    EXPECT_EQ(e.GetClickCount(), c.clicks);
  }
}

TEST_F(OSEventTest, PositionsAreSignedAndMappedIntoTheTarget) {
  HWND parent = Window(100, 100);
  HWND child = Window(30, 40, parent);
  // Each coordinate is a signed 16-bit half of lParam. Read as unsigned, -5 would become 65531.
  // The global position adds the window's origin: 100 - 5 = 95 and 100 - 7 = 93.
  OSEvent move(parent, WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7));
  EXPECT_EQ(move.GetLocalPosition(), Point<int>(-5, -7));
  EXPECT_EQ(move.GetGlobalPosition(), Point<int>(95, 93));

  // The wheel reports screen coordinates.
  OSEvent wheel(parent, WM_MOUSEWHEEL, 0, MAKELPARAM(-5, 300));
  // Here the window's origin is subtracted instead: -5 - 100 = -105 and 300 - 100 = 200.
  EXPECT_EQ(wheel.GetLocalPosition(), Point<int>(-105, 200));

  MSG msg{};
  msg.hwnd = parent;
  msg.message = WM_LBUTTONDOWN;
  msg.lParam = MAKELPARAM(50, 60);
  // The target differs from the window that got the message, so the point goes through the screen:
  // (50, 60) in the parent is (150, 160) on the screen, and less the child's origin (130, 140)
  // that leaves (20, 20).
  OSEvent inChild(child, msg);
  EXPECT_EQ(inChild.GetLocalPosition(), Point<int>(20, 20));
  EXPECT_EQ(inChild.GetGlobalPosition(), Point<int>(150, 160));

  // Without a target the screen position is the physical cursor's, read once.
  SetCursorPos(7, -8);
  OSEvent key(nullptr, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(key.GetGlobalPosition(), Point<int>(7, -8));
  SetCursorPos(1, 1);
  EXPECT_EQ(key.GetGlobalPosition(), Point<int>(7, -8));
  // A copy does not take over the position its source has already read; it reads the cursor itself
  // and finds (1, 1).
  OSEvent copy = key;
  EXPECT_EQ(copy.GetGlobalPosition(), Point<int>(1, 1));
  // A local position has no meaning without a target window, so asking for one throws instead of
  // returning a default.
  EXPECT_THROW(key.GetLocalPosition(), Exception);
}

TEST_F(OSEventTest, KeyCodesNamesAndTexts) {
  // Key codes and names cover different ranges: F13 has a name but no key code. Zero means "no
  // code", which is also the answer for letters such as 'A', since those are described by their
  // text.
  EXPECT_EQ(KeyCodeForVirtualKey(VK_F13), 0);
  EXPECT_EQ(VirtualKeyName(VK_F13), "vKey_F13");
  EXPECT_EQ(VirtualKeyName(VK_F20), "vKey_F20");
  EXPECT_EQ(VirtualKeyName(VK_F24), "unknown vkey");
  EXPECT_EQ(VirtualKeyName(8), "Backspace");
  EXPECT_EQ(VirtualKeyName(200), "unknown vkey");
  EXPECT_EQ(KeyCodeForVirtualKey(VK_F12), VK_F12);
  EXPECT_EQ(KeyCodeForVirtualKey(VK_APPS), VK_APPS);
  EXPECT_EQ(KeyCodeForVirtualKey('A'), 0);
  EXPECT_EQ(VirtualKeyForKeyCode(116), 116);
  EXPECT_EQ(VirtualKeyForKeyCode(65), 0);

  OSEvent f5(nullptr, WM_KEYDOWN, VK_F5, 0);
  EXPECT_EQ(f5.GetKeyCode(), 116);
  EXPECT_EQ(f5.GetKeyText(), "");
  // In a mouse message wParam holds button and modifier flags, so it must not be read as a key
  // even when its value equals VK_F5.
  EXPECT_EQ(OSEvent(nullptr, WM_LBUTTONDOWN, VK_F5, 0).GetVirtualKey(), 0);

  struct Case {
    uintptr_t layout;
    int key;
    int modifiers;
    const char* text;
  };
  // In these rows Shift upper-cases the layout's plain character and does not pick the symbol
  // printed above it, so '5' stays "5". Function keys give empty text.
  const Case cases[] = {
      {0x04090409, 'A', modifierShift, "A"},
      {0x04090409, 'A', 0, "a"},
      {0x04090409, '5', modifierShift, "5"},
      {0x04090409, VK_F5, 0, ""},
      {0x04070407, VK_OEM_3, 0, "\xC3\xB6"},
      {0x04070407, VK_OEM_3, modifierShift, "\xC3\x96"},
      {0x04070407, 'Z', 0, "y"},
      {0x04070407, VK_OEM_5, 0, "^"},  // a dead key types its mark, without the dead-key bit
      {0x04070407, VK_OEM_6, 0, "\xC2\xB4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layout " << std::hex << c.layout << " key " << c.key);
    win32_standin::SetKeyboardLayoutId(c.layout);
    EXPECT_EQ(KeyTextForVirtualKey(c.key, c.modifiers), std::string(c.text));
  }
  win32_standin::SetKeyboardLayoutId(0x04090409);
  OSEvent a(nullptr, WM_KEYDOWN, 'A', 0);
  // Shift goes down only after the event was made, and the text stays "a".
  win32_standin::SetAsyncKeyDown(VK_SHIFT, true);
  EXPECT_EQ(a.GetKeyText(), "a");
  EXPECT_EQ(OSEvent(nullptr, WM_KEYDOWN, VK_SHIFT, 0).GetKeyTextWithModifiers(), "");
}

TEST_F(OSEventTest, TextFormsAndInputFlags) {
  // The bits are Shift 1, Control 2 and Alt 4, so 6 reads as control|alt and 5 as shift|alt.
  EXPECT_EQ(ModifiersToString(6), "modifiers:control|alt");
  EXPECT_EQ(ModifiersToString(5), "modifiers:shift|alt");
  EXPECT_EQ(ModifiersToString(0), "modifiers:none");
  EXPECT_EQ(OSEvent::KindToString(0), "eventKind:none");
  EXPECT_EQ(OSEvent::KindToString(13), "rightMouseUp");
  EXPECT_EQ(OSEvent::KindToString(15), "unknownEventKind");
  EXPECT_EQ(KeyboardValue().ToString(), "{kind:unknown}");
  EXPECT_EQ(KeyboardValue(VK_F5).ToString(), "{kind:virtual-key [vKey_F5]}");
  EXPECT_EQ(KeyboardValue("q").ToString(), "{kind:utf8 [q]}");
  // The value 2 stands for a left press as well as for a key release, so the flags mean something
  // only together with the type of input. Zero is a valid answer for a key press, which is why an
  // unsupported kind throws.
  EXPECT_EQ(SendInputFlagsForKind(OSEvent::leftMouseDown), 2u);
  EXPECT_EQ(SendInputFlagsForKind(OSEvent::keyDown), 0u);
  EXPECT_EQ(SendInputFlagsForKind(OSEvent::keyUp), 2u);
  EXPECT_EQ(SendInputFlagsForKind(OSEvent::rightMouseDown), 8u);
  EXPECT_THROW(SendInputFlagsForKind(OSEvent::mouseMove), Exception);
}

TEST(KeyboardValue, KindsTextsAndCopies) {
  // Text is limited to 7 bytes.
  EXPECT_EQ(KeyboardValue("abcdefghij").GetUtf8(), "abcdefg");
  EXPECT_EQ(KeyboardValue(65).GetUtf8(), "");
  EXPECT_EQ(KeyboardValue("a").GetVirtualKey(), 0);
  EXPECT_EQ(KeyboardValue("a"), KeyboardValue("A"));
  EXPECT_NE(KeyboardValue(65), KeyboardValue("A"));
  EXPECT_EQ(KeyboardValue(), KeyboardValue());
  // A default value has no kind, while an empty string is still text, so the two differ.
  EXPECT_NE(KeyboardValue(), KeyboardValue(""));
  EXPECT_EQ(KeyboardValue(VK_F5), KeyboardValue(VK_F5));
  EXPECT_NE(KeyboardValue(VK_F5), KeyboardValue(VK_F6));

  KeyboardValue text("Q");
  // This caches one form before the copy is made; the copy must still give the right text and
  // lower-case form.
  EXPECT_EQ(text.GetUppercaseUtf8(), "Q");
  KeyboardValue copy(text);
  EXPECT_EQ(copy.GetUtf8(), "Q");
  EXPECT_EQ(copy.GetLowercaseUtf8(), "q");
  // Assignment must also drop the cached "q", or a virtual key would go on reporting text.
  copy = KeyboardValue(VK_F1);
  EXPECT_EQ(copy.GetKind(), KeyboardValue::virtualKey);
  EXPECT_EQ(copy.GetUtf8(), "");
  EXPECT_EQ(copy.GetLowercaseUtf8(), "");
  copy.SetUtf8("W");
  EXPECT_EQ(copy.GetKind(), KeyboardValue::utf8);
  EXPECT_EQ(copy.GetLowercaseUtf8(), "w");
}

// Whatever forms earlier calls happened to cache, equality answers the same both ways round.
TEST(KeyboardValue, EqualityIsSymmetricInEveryCacheState) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"a", "A", true},
      {"\xC3\xA9", "\xC3\x89", true},  // e acute, both cases
      {"\xE2\x84\xAA", "k", true},     // the Kelvin sign lowers to k but stays itself in upper case
      {"\xC5\xBF", "s", false},        // the long s uppers to S but stays itself in lower case
      {"a", "b", false},
  };
  // Bit 1 of the state caches the lower-case form and bit 2 the upper-case form, so 0 to 3 cover
  // each combination for one value.
  auto prime = [](const KeyboardValue& v, int state) {
    if (state & 1) v.GetLowercaseUtf8();
    if (state & 2) v.GetUppercaseUtf8();
  };
  for (const Case& c : cases) {
    for (int sa = 0; sa < 4; ++sa) {
      for (int sb = 0; sb < 4; ++sb) {
        SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b << " cached " << sa << "," << sb);
        KeyboardValue a(c.a), b(c.b);
        prime(a, sa);
        prime(b, sb);
        // The Kelvin sign and long s rows fix the rule: values are equal when their lower-case
        // forms match, whichever forms are cached. Comparing upper-case forms would reverse both
        // answers.
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
      }
    }
  }
}

// The cut falls on the last whole character within 7 bytes. Three 2-byte characters take 6 bytes
// and a fourth would end at 8, so it is dropped whole. Text of exactly 7 bytes is kept in full.
TEST(KeyboardValue, CutsKeepWholeCharacters) {
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"},  // 2-byte: 3 fit
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},      // 3-byte: 2 fit
      {"ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},              // 4-byte: 1 fits after ab
      {"abcdef\xC3\xA9", "abcdef"},
      {"abcdefg\xC3\xA9", "abcdefg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KeyboardValue(c.text).GetUtf8(), c.kept);
  }
  // A lower-case form longer than its text is cut the same way.
  KeyboardValue grows("\xC8\xBA\xC8\xBA\xC8\xBA");  // three A with stroke, 2 bytes each; lower case 3 bytes
  // The text itself fits with 6 bytes, but its lower-case form needs 9, so only two of the three
  // characters remain.
  EXPECT_EQ(grows.GetLowercaseUtf8(), "\xE2\xB1\xA5\xE2\xB1\xA5");
}

}  // namespace
}  // namespace norvik
