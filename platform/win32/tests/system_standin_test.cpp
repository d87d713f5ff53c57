// What only the stand-in's system services have: live global memory counts, a clipboard another
// process holds or that refuses data, the shell's recording hook, synthesised key input delivered to
// the foreground thread, slate mode and scan codes.
#include <gtest/gtest.h>
#include <win32_standin_system.h>
#include <win32_standin_ui.h>

#include <cstring>

#include "conformance/conformance.h"

namespace {

HGLOBAL Block(SIZE_T bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }

class SystemStandIn : public ::testing::Test {
 protected:
  void TearDown() override {
    win32_standin::ResetClipboard();
    win32_standin::SetShellExecuteHook(nullptr);
    win32_standin::ClearShellExecuteCalls();
    win32_standin::ClearSentInputs();
    win32_standin::ReleaseAllAsyncKeys();
    win32_standin::SetConvertibleSlateMode(false);
    win32_standin::SetKeyboardLayoutId(0x04090409);
  }
};

TEST_F(SystemStandIn, TheClipboardFreesWhatItReplacesAndEmpties) {
  // Other blocks may be live in the process, so the test compares with this count and not with
  // zero.
  size_t before = win32_standin::LiveGlobalBlocks();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, Block(4));
  SetClipboardData(CF_UNICODETEXT, Block(6));
  // Two blocks went in, but the second replaced the first and freed it, so one remains. The test
  // frees neither, as both now belong to the clipboard.
  EXPECT_EQ(win32_standin::LiveGlobalBlocks(), before + 1);
  EmptyClipboard();
  EXPECT_EQ(win32_standin::LiveGlobalBlocks(), before);
  CloseClipboard();
}

TEST_F(SystemStandIn, SimulatedClipboardFailures) {
  win32_standin::HoldClipboardElsewhere(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  win32_standin::HoldClipboardElsewhere(false);

  ASSERT_TRUE(OpenClipboard(nullptr));
  win32_standin::FailClipboardData(1);
  HGLOBAL refused = Block(4);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, refused), nullptr);
  // GlobalFree returns null on success, so this shows the refused block was still valid.
  EXPECT_EQ(GlobalFree(refused), nullptr);  // still the caller's
  CloseClipboard();

  // The argument is the number of calls to fail: the first registration is refused and the second,
  // with the same name, goes through.
  win32_standin::FailClipboardFormatRegistrations(1);
  EXPECT_EQ(RegisterClipboardFormatW(u"Halvyn Refused"), 0u);
  EXPECT_NE(RegisterClipboardFormatW(u"Halvyn Refused"), 0u);

  win32_standin::FailGlobalAllocations(1);
  EXPECT_EQ(Block(4), nullptr);
  HGLOBAL ok = Block(4);
  EXPECT_NE(ok, nullptr);
  GlobalFree(ok);
}

TEST_F(SystemStandIn, ShellExecuteRecordsAndLaunchesNothing) {
  HINSTANCE result =
      ShellExecuteW(nullptr, u"open", u"https://example.com/", nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success by a value above 32; lower ones are error codes such as
  // SE_ERR_NOASSOC.
  EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
  // What the hook returns becomes the result of the call, which is recorded all the same, so two
  // calls are listed below.
  win32_standin::SetShellExecuteHook(
      [](const win32_standin::ShellExecuteCall&) -> INT_PTR { return SE_ERR_NOASSOC; });
  result = ShellExecuteW(nullptr, u"open", u"x:unknown", u"-a", u"C:\\", SW_SHOWNORMAL);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(result), SE_ERR_NOASSOC);
  auto calls = win32_standin::ShellExecuteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, u"open");
  EXPECT_EQ(calls[0].file, u"https://example.com/");
  // A null argument is recorded as an empty string.
  EXPECT_EQ(calls[0].parameters, u"");
  EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);
  EXPECT_EQ(calls[1].parameters, u"-a");
  EXPECT_EQ(calls[1].directory, u"C:\\");
}

// Builds one press or release; extra travels with the event, and GetMessageExtraInfo hands it back
// on the receiving side.
INPUT Key(WORD vk, bool up, ULONG_PTR extra) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.ki.dwExtraInfo = extra;
  return in;
}

TEST_F(SystemStandIn, KeyInputReachesTheForegroundFocusWithItsExtraInformation) {
  HWND top = RecordingWindow::Create();
  HWND child = RecordingWindow::Create(top, WS_CHILD);
  SetForegroundWindow(top);
  SetFocus(child);
  // Activation and focus changes post messages of their own; they are taken out first so that the
  // loop below sees keys only.
  DrainMessages();
  RecordingWindow::Log().clear();

  INPUT inputs[] = {Key(VK_SHIFT, false, 7), Key(VK_LEFT, false, 7), Key(VK_SHIFT, true, 7)};
  EXPECT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);
  EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  MSG msg;
  std::vector<std::pair<UINT, WPARAM>> got;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, child);
    // Belongs to the message retrieved last, so it has to be read before the next peek.
    EXPECT_EQ(GetMessageExtraInfo(), 7);
    got.emplace_back(msg.message, msg.wParam);
  }
  std::vector<std::pair<UINT, WPARAM>> want{
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_SHIFT}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(win32_standin::SentInputs().size(), 3u);

  // Alt turns keys into system keys; a short insertion leaves the rest out.
  win32_standin::LimitNextSendInput(1);
  INPUT alt[] = {Key(VK_MENU, false, 0), Key(VK_MENU, true, 0)};
  // Only the press gets in, so Alt counts as held below until TearDown releases the keys.
  EXPECT_EQ(SendInput(2, alt, sizeof(INPUT)), 1u);
  EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_SYSKEYDOWN));
  // The size must match INPUT exactly; one byte less and nothing is inserted.
  EXPECT_EQ(SendInput(2, alt, sizeof(INPUT) - 1), 0u);
  DestroyWindow(top);
}

TEST_F(SystemStandIn, SlateModeAndScanCodes) {
  // This metric runs backwards: zero means slate mode, anything else means laptop mode.
  EXPECT_NE(GetSystemMetrics(SM_CONVERTIBLESLATEMODE), 0);
  win32_standin::SetConvertibleSlateMode(true);
  EXPECT_EQ(GetSystemMetrics(SM_CONVERTIBLESLATEMODE), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);

  // The last key has no scan code, and the lookup answers 0 for it.
  struct Case {
    UINT key;
    UINT scan;
  } cases[] = {{VK_RETURN, 0x1C}, {VK_LEFT, 0x4B}, {VK_F1, 0x3B}, {VK_F12, 0x58},
               {'A', 0x1E},       {'1', 0x02},     {0xE8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC), c.scan);
  }
  // Scan codes depend on the layout in force, so the fixture sets the id again afterwards.
  win32_standin::SetKeyboardLayoutId(0x04070407);
  EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x15u);
}

}  // namespace
