// Pages that ask for a lot, on the real browser engine with the helper as the renderer: many notifier
// groups and host events, long clipboard text, a clipboard read listing many names. The host's work
// stays keyed and nothing shared with other programs runs out. The engine starts once per process,
// so each test runs as its own ctest entry.
#include <win32_standin_system.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cef_runtime.h"
#include "client_handler.h"
#include "host_callbacks.h"
#include "panel_view.h"
#include "plugin_state.h"
#include "real_helper_fixture.h"
#include "standin/cef_runtime_testing.h"

namespace spine_test {
namespace {

namespace fs = std::filesystem;

class LargeRequests : public RealHelperTest {
 protected:
  // The application frame's panel shows the page, and the host is up, so its commands run.
  void StartPage(const std::string& script) {
    WriteFile("www/index.html", "<!doctype html><script>" + script + "</script>\n");
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    HostCallback<int32_t (*)(int32_t)>(0)(3);
    ASSERT_NE(FrameView(), nullptr);
  }
};

// Each group and each host event is found by its key: the page's thousand groups and thousand
// events cost about one look-up each to add and to remove, in the plug-in and in the host.
TEST_F(LargeRequests, ManyNotifierGroupsAndHostEventsAreAddedAndRemovedByKey) {
  constexpr int kCount = 1000;
  StartPage(
      "var n = " + std::to_string(kCount) +
      ", events = [];"
      "for (var i = 0; i < n; ++i) {"
      "  _halvyn.setNotifier('com.example.group' + i, {}, function () {});"
      "  events.push('pageEvent' + i);"
      "}"
      "var heard = 0;"
      "_halvyn.setNotifier('notifierGroupImbrast', {events: events}, function (err, name) {"
      "  if (!name) { console.log('subscribed: ' + (err ? err.message : 'ok')); return; }"
      "  console.log('heard ' + name);"
      "  for (var i = 0; i < n; ++i) _halvyn.setNotifier('com.example.group' + i, {});"
      "  _halvyn.setNotifier('notifierGroupImbrast', {});"
      "  _halvyn.setNotifier('com.example.last', {}, function (err) { console.log('dropped'); });"
      "});");
  kst::cef::PanelView* view = FrameView();
  ASSERT_TRUE(PumpUntil([&] { return Logged("subscribed: ok"); })) << ConsoleLog();
  const size_t withEvents = sim::NotifierCount();
  EXPECT_GE(withEvents, size_t{kCount});
  std::vector<std::string> groups = view->GetSubscribedGroups();
  ASSERT_EQ(groups.size(), size_t{kCount + 1});
  EXPECT_EQ(groups[0], "com.example.group0");
  EXPECT_EQ(groups[kCount - 1], "com.example.group" + std::to_string(kCount - 1));
  EXPECT_EQ(groups[kCount], "notifierGroupImbrast");

  sim::SendHostEvent(sim::TypeIdOf("pageEvent500"), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Logged("dropped"); })) << ConsoleLog();
  EXPECT_NE(ConsoleLog().find("heard pageEvent500\n"), std::string::npos);
  EXPECT_EQ(view->GetSubscribedGroups(), std::vector<std::string>{"com.example.last"});
  EXPECT_EQ(sim::NotifierCount(), withEvents - kCount);
  // A list searched from its start would have compared about kCount * kCount / 2 names and entries.
  EXPECT_LE(view->GetSubscriptions().NameCompares(), size_t{4 * kCount});
  EXPECT_LE(sim::NotifierProbes(), size_t{4 * kCount});
}

// Megabytes of text with characters of every UTF-8 length go onto the clipboard and come back
// unchanged, in the page's format and in the system's other text format.
TEST_F(LargeRequests, LongClipboardTextRoundTripsInBothTextFormats) {
  StartPage(
      "var line = 'plain words, caf\\u00e9, \\u20ac 5, \\u2713 done, \\ud83d\\ude42 ok\\n', text = line;"
      "for (var i = 0; i < 16; ++i) text += text;"
      "_halvyn.os.clipboard.write({format: 'string', data: text}, function (err) {"
      "  if (err) { console.log('write failed: ' + err.message); return; }"
      "  _halvyn.os.clipboard.read({formats: ['string']}, function (err, info) {"
      "    console.log('read back ' + (err ? err.message : info.format + ' ' + info.data.length + ' ' +"
      "                (info.data === text)) + ' of ' + text.length);"
      "  });"
      "});");
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("read back") != std::string::npos; })) << ConsoleLog();
  // 65536 lines of 38 UTF-16 units.
  EXPECT_NE(ConsoleLog().find("read back string 2490368 true of 2490368\n"), std::string::npos) << ConsoleLog();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_NE(narrow, nullptr);
  const char* text = static_cast<const char*>(GlobalLock(narrow));
  const std::string line = "plain words, caf\xE9, \x80 5, ? done, ? ok\n";
  EXPECT_EQ(GlobalSize(narrow), line.size() * 65536 + 1);
  EXPECT_EQ(std::string(text, line.size()), line);
  EXPECT_EQ(std::string(text + line.size() * 65535, line.size()), line);
  GlobalUnlock(narrow);
  CloseClipboard();
}

// Format names are the whole session's and never freed: a read registers none, so a page listing more
// names than the system can hold leaves other programs and its own later writes their formats.
TEST_F(LargeRequests, AClipboardReadOfManyNamesRegistersNoneAndLaterWritesWork) {
  const UINT foreign = RegisterClipboardFormatW(u"com.example.Foreign");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 14);
  std::memcpy(GlobalLock(block), u"theirs", 14);
  GlobalUnlock(block);
  SetClipboardData(foreign, block);
  CloseClipboard();
  StartPage(
      "var formats = [];"
      "for (var i = 0; i < 20000; ++i) formats.push('com.example.format' + i);"
      "formats.push('COM.EXAMPLE.FOREIGN');"
      "_halvyn.os.clipboard.read({formats: formats}, function (err, info) {"
      "  console.log('read ' + (err ? 'failed: ' + err.message : info.format + ' ' + info.data));"
      "  _halvyn.os.clipboard.write({format: 'com.example.mine', data: 'mine'}, function (err) {"
      "    console.log('wrote ' + (err ? 'failed: ' + err.message : 'ok'));"
      "  });"
      "});");
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("wrote ") != std::string::npos; })) << ConsoleLog();
  EXPECT_NE(ConsoleLog().find("read COM.EXAMPLE.FOREIGN theirs\nwrote ok\n"), std::string::npos) << ConsoleLog();
  // None of the names read was registered: each is new to the system now.
  for (const char16_t* name : {u"com.example.format0", u"com.example.format19999"}) {
    const size_t names = win32_standin::RegisteredNameCount();
    EXPECT_NE(RegisterClipboardFormatW(name), 0u);
    EXPECT_EQ(win32_standin::RegisteredNameCount(), names + 1);
  }
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE mine = GetClipboardData(RegisterClipboardFormatW(u"com.example.mine"));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(mine))), u"mine");
  GlobalUnlock(mine);
  CloseClipboard();
}

}  // namespace
}  // namespace spine_test
