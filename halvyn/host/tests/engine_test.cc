// The plug-in on the real browser engine: pages load in a real renderer child process. The engine
// starts once per process, so each test runs as its own ctest entry.
#include <signal.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cef_app.h"
#include "cef_pump.h"
#include "cef_runtime.h"
#include "cef_trace.h"
#include "client_handler.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "panel_view.h"
#include "plugin_state.h"
#include "spine_fixture.h"
#include "standin/cef_runtime_testing.h"

namespace spine_test {
namespace {

namespace fs = std::filesystem;

// A menu and its parameters as the engine hands them to the context-menu handler.
class TestMenu : public CefMenuModel {
 public:
  bool Clear() override {
    items.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(items.size()); }
  bool AddSeparator() override {
    items.push_back({-1, ""});
    return true;
  }
  bool AddItem(int id, const CefString& label) override {
    items.push_back({id, label});
    return true;
  }
  bool AddCheckItem(int id, const CefString& label) override { return AddItem(id, label); }
  bool InsertSeparatorAt(int) override { return false; }
  bool InsertItemAt(int, int, const CefString&) override { return false; }
  bool Remove(int) override { return false; }
  bool RemoveAt(int) override { return false; }
  int GetIndexOf(int) override { return -1; }
  int GetCommandIdAt(int index) override { return items[index].first; }
  CefString GetLabelAt(int index) override { return items[index].second; }
  MenuItemType GetTypeAt(int) override { return MenuItemType(); }
  bool IsEnabledAt(int) override { return true; }
  bool SetEnabledAt(int, bool) override { return false; }
  std::vector<std::pair<int, std::string>> items;
  IMPLEMENT_REFCOUNTING(TestMenu);
};

class TestMenuParams : public CefContextMenuParams {
 public:
  explicit TestMenuParams(int flags) : flags_(flags) {}
  int GetXCoord() override { return 3; }
  int GetYCoord() override { return 4; }
  TypeFlags GetTypeFlags() override { return static_cast<TypeFlags>(flags_); }
  CefString GetLinkUrl() override { return {}; }
  CefString GetPageUrl() override { return {}; }
  CefString GetFrameUrl() override { return {}; }
  MediaType GetMediaType() override { return MediaType(); }
  CefString GetSelectionText() override { return {}; }
  bool IsEditable() override { return false; }

 private:
  int flags_;
  IMPLEMENT_REFCOUNTING(TestMenuParams);
};

class Engine : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    kst::cef::InstallCefRuntime();
    cef_standin::SetCheckFailureHandler([this](const std::string& text) { failures_.push_back(text); });
    UseHelper(HALVYN_HELPER);
    sim::UI().folders[5] = (folder_ / "logs").string();
    fs::create_directories(folder_ / "logs");
    WriteFile("www/index.html",
              "<!doctype html><title>panel</title><script>console.log('hello from the page')</script>\n");
  }
  void TearDown() override {
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    EXPECT_EQ(kst::cef::OpenBrowserCount(), 0u);
    cef_standin::SetCheckFailureHandler(nullptr);
    cef_standin::SetFileDialogHookForTesting(nullptr);
    for (const std::string& failure : failures_) ADD_FAILURE() << failure;
  }

  // The helper lies in the plug-in's folder as a file of its own (not a symbolic link): it finds the
  // plug-in's pages beside its own path.
  void UseHelper(const fs::path& program) {
    fs::path helper = folder_ / "Vantrel Halvyn Helper";
    fs::remove(helper);
    std::error_code error;
    fs::create_hard_link(program, helper, error);
    if (error) fs::copy_file(program, helper);
  }
  // Lets the engine and the main thread's dispatcher work until the condition holds (real time bound).
  template <typename F>
  bool PumpUntil(F condition, int milliseconds = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(20);
      Drain();
      if (runIdleTasks_) kst::RunIdleTasks();
    }
    return true;
  }
  std::string ConsoleLog() {
    std::ifstream in(folder_ / "logs" / "console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  kst::cef::PanelView* FrameView() {
    auto frame = kst::cef::GetClientHandler() ? kst::cef::GetClientHandler()->FirstBrowserView() : nullptr;
    return static_cast<kst::cef::PanelView*>(frame.get());
  }
  // Start-up, the first idle turn and host state 2: the application frame's panel loads.
  void StartFrame(bool waitForPage = true) {
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    ASSERT_TRUE(kst::cef::GetClientHandler());
    ASSERT_NE(FrameView(), nullptr);
    if (waitForPage) {
      ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("hello from the page") != std::string::npos; }));
    }
  }
  using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, int32_t,
                                      void*, void*, void*, uint8_t, uint8_t, uint8_t, const char*, int32_t*);
  int32_t CreatePanel() {
    auto create = reinterpret_cast<CreatePanelProc>(
        static_cast<void* const*>(sim::FindAddedSuite("Imbrast HTML UI Provider Suite", 2))[0]);
    int32_t id = 0;
    return create("", nullptr, 0, 0, 100, 100, 1.0, 0, nullptr, nullptr, nullptr, 1, 0, 0, "{}", &id);
  }

  std::vector<std::string> failures_;
  // The host's idle turns run the plug-in's idle tasks (its command queue), but complete no posted play.
  bool runIdleTasks_ = false;
};

TEST_F(Engine, APageLoadsInTheRendererChildAndLogsToTheConsole) {
  WriteFile("settings.json",
            R"({"cef_command_line_arguments": ["--disable-gpu", "--renderer-cmd-prefix=xterm -e gdb"],
                "debuggingPort": -3})");
  WriteFile("www/index.html",
            "<!doctype html><script>var v = _halvyn.version;"
            "console.log('helper start-up: version ' + [v.major, v.minor, v.patch].join('.') + "
            "', debugging port ' + _halvyn._debug.getRemoteDebuggingPort() + ', scale ' + "
            "_halvyn.ib.ui.scaleFactor);"
            "console.log('hello from the page')</script>");
  sim::UI().scaleFactor = 1.25;
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->PaintCount() > 0; }));
  std::vector<std::string> expected = {"loading", "start", "end", "loaded"};
  EXPECT_EQ(view->LoadEvents(), expected);
  EXPECT_NE(ConsoleLog().find("helper start-up: version 3.1.10, debugging port -3, scale 1.25\n"),
            std::string::npos);

  // The browser process's switches: the allowed extras as given, then scale and input switches.
  std::vector<CefString> argv;
  CefCommandLine::GetGlobalCommandLine()->GetArgv(argv);
  std::string line;
  for (auto& a : argv) line += std::string(a) + " ";
  EXPECT_EQ(line.find("renderer-cmd-prefix"), std::string::npos) << line;
  size_t extra = line.find("--disable-gpu"), scale = line.find("--device-scale-factor=1.25"),
         force = line.find("--force-device-scale-factor=1.25"), touch = line.find("--touch-events=disabled"),
         accessibility = line.find("--disable-renderer-accessibility");
  EXPECT_TRUE(extra < scale && scale < force && force < touch && touch < accessibility) << line;
  EXPECT_EQ(cef_standin::GetRemoteDebuggingPortForTesting(), 0);  // a port of 0 or below: none
  std::vector<std::string> child = cef_standin::GetRenderProcessArgvForTesting(view->GetBrowser());
  ASSERT_FALSE(child.empty());
  EXPECT_EQ(child[0], (folder_ / "Vantrel Halvyn Helper").string());
}

TEST_F(Engine, ShutdownWaitsForPopupsAndDeveloperTools) {
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  kst::cef::GetClientHandler()->ShowDevTools(*view, CefPoint(0, 0));
  EXPECT_EQ(kst::cef::GetDevToolsBrowsers().size(), 1u);
  WriteFile("www/popup.html", "<!doctype html><script>console.log('popup up')</script>");
  view->GetBrowser()->GetMainFrame()->ExecuteJavaScript("window.open('popup.html')", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("popup up") != std::string::npos; }));
  EXPECT_EQ(kst::cef::OpenBrowserCount(), 3u);
  ASSERT_EQ(Call("Shutdown"), 0);
  EXPECT_EQ(kst::cef::OpenBrowserCount(), 0u);
  EXPECT_TRUE(kst::cef::GetDevToolsBrowsers().empty());
}

TEST_F(Engine, ShutdownWaitsForDeveloperToolsAndTheEngineStartsOncePerProcess) {
  StartFrame(false);
  kst::cef::PanelView* view = FrameView();
  kst::cef::GetClientHandler()->ShowDevTools(*view, CefPoint(0, 0));
  EXPECT_EQ(kst::cef::GetDevToolsBrowsers().size(), 1u);
  EXPECT_EQ(kst::cef::OpenBrowserCount(), 2u);
  ASSERT_EQ(Call("Shutdown"), 0);
  EXPECT_EQ(kst::cef::OpenBrowserCount(), 0u);
  EXPECT_TRUE(kst::cef::GetDevToolsBrowsers().empty());

  // A later plug-in life cannot start the engine again: panels are refused, nothing crashes.
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  EXPECT_EQ(CreatePanel(), kst::kResultFbar);
}

// A page that reloads itself from a zero-delay timer keeps the engine busy for good: the host's loop
// still finds its queue empty after a short run of the plug-in's wake-ups, and its own messages are
// handled in between.
TEST_F(Engine, APageReloadingFromAZeroTimerLeavesTheHostsLoopItsTurn) {
  WriteFile("www/index.html",
            "<!doctype html><script>console.log('hello from the page');"
            "setTimeout(function () { location.reload(); }, 0);</script>\n");
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_TRUE(PumpUntil([&] { return view->LoadEvents().size() > 12; }));
  HWND host = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  constexpr UINT kHostMessage = WM_APP + 9;
  for (int turn = 0; turn < 5; ++turn) {
    SCOPED_TRACE(turn);
    const size_t loads = view->LoadEvents().size();
    PostMessageW(host, kHostMessage, 0, 0);
    int handled = 0, messages = 0;
    MSG msg;
    for (; messages < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++messages) {
      handled += msg.hwnd == host && msg.message == kHostMessage;
      DispatchMessageW(&msg);
    }
    EXPECT_LT(messages, 100000) << "the host's queue never ran empty";
    EXPECT_EQ(handled, 1);
    // The page goes on reloading between the host's turns.
    ASSERT_TRUE(PumpUntil([&] { return view->LoadEvents().size() > loads + 4; }));
  }
  DestroyWindow(host);
}

TEST_F(Engine, WithoutAHelperPanelCreationFails) {
  fs::remove(folder_ / "Vantrel Halvyn Helper");
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(CreatePanel(), kst::kResultFbar);
  EXPECT_EQ(kst::cef::PumpCef(1, 3), 0);
}

TEST_F(Engine, AKilledRendererIsReloadedAFewTimesAMinute) {
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  for (int kill = 0; kill <= kst::cef::ClientHandler::kMaxCrashReloadsPerMinute; ++kill) {
    SCOPED_TRACE(kill);
    int pid = cef_standin::GetRenderProcessIdForTesting(view->GetBrowser());
    ASSERT_GT(pid, 0);
    size_t loads = view->LoadEvents().size();
    ::kill(pid, SIGKILL);
    if (kill < kst::cef::ClientHandler::kMaxCrashReloadsPerMinute) {
      EXPECT_TRUE(PumpUntil([&] { return view->LoadEvents().size() > loads + 3; }, 30000));
      ASSERT_TRUE(
          PumpUntil([&] { return cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()) > 0; }));
    } else {
      // The end is seen, and then no new load starts.
      ASSERT_TRUE(
          PumpUntil([&] { return cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()) == 0; }));
      EXPECT_FALSE(PumpUntil([&] { return view->LoadEvents().size() > loads; }, 1000));
    }
  }
}

TEST_F(Engine, ARendererSendingMalformedBytesIsCutOffAndItsPageReloaded) {
  // The runtime's test renderer plays the helper: asked, it writes damaged bytes to its channel.
  UseHelper(TEST_RENDERER);
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  // A length past every limit, a frame of an unknown kind, a damaged message inside a sound frame.
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    int pid = cef_standin::GetRenderProcessIdForTesting(view->GetBrowser());
    ASSERT_GT(pid, 0);
    size_t loads = view->LoadEvents().size();
    auto garbage = CefProcessMessage::Create("garbage");
    garbage->GetArgumentList()->SetInt(0, kind);
    ASSERT_TRUE(view->GetBrowser()->SendProcessMessage(PID_RENDERER, garbage));
    EXPECT_TRUE(PumpUntil([&] { return view->LoadEvents().size() > loads + 3; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()) > 0; }));
    EXPECT_NE(cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()), pid);
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
  }
}

TEST_F(Engine, NoAnswerToTheKilledRenderersPageReachesTheReloadedPage) {
  // Both pages' first request has id 1: the helper numbers them afresh in every process.
  WriteFile("www/index.html",
            "<!doctype html><script>"
            "_halvyn.ib.descriptor.batchPlay([{name: '$Old ', descriptor: {}}], {synchronous: false},"
            "  function (err) { console.log('old page reply'); });"
            "console.log('hello from the page')</script>");
  sim::FailEvent("$Old", -50, "the old page's play");
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  HostCallback<int32_t (*)(int32_t)>(0)(3);  // the host is up: commands run
  runIdleTasks_ = true;
  ASSERT_TRUE(PumpUntil([&] { return view->PendingContextCount() == 1; }));
  std::vector<int32_t> oldPlays = sim::PostedPlayIds();
  ASSERT_EQ(oldPlays.size(), 1u);

  WriteFile("www/index.html",
            "<!doctype html><script>"
            "_halvyn.ib.descriptor.batchPlay([{name: '$New ', descriptor: {}}], {synchronous: false},"
            "  function (err) { console.log('new page reply: ' + (err ? err.message : 'ok')); });"
            "console.log('new page asked')</script>");
  ::kill(cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()), SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("new page asked") != std::string::npos; }, 30000));
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<int32_t> plays = sim::PostedPlayIds();
    return std::any_of(plays.begin(), plays.end(), [&](int32_t id) { return id != oldPlays[0]; });
  }));
  // The old page's play was withdrawn with its request.
  std::vector<int32_t> plays = sim::PostedPlayIds();
  EXPECT_EQ(std::count(plays.begin(), plays.end(), oldPlays[0]), 0);
  EXPECT_EQ(view->PendingContextCount(), 1u);

  sim::CompletePostedPlays();
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("new page reply") != std::string::npos; }));
  std::string log = ConsoleLog();
  EXPECT_NE(log.find("new page reply: ok\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("old page"), std::string::npos) << log;
}

TEST_F(Engine, NoQueuedRequestOfTheKilledRenderersPageRunsForTheReloadedPage) {
  // The host is not ready for commands yet: the old page's request waits in the queue.
  WriteFile("www/index.html",
            "<!doctype html><script>"
            "_halvyn.ib.descriptor.batchPlay([{name: '$Old ', descriptor: {}}], {},"
            "  function (err) { console.log('old page reply'); });"
            "console.log('hello from the page')</script>");
  sim::FailEvent("$Old", -50, "the old page's play");
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_NE(view, nullptr);
  std::shared_ptr<kst::cef::ExtensionManager> registry = kst::cef::GetClientHandler()->GetExtensionManager();
  ASSERT_TRUE(registry);
  ASSERT_TRUE(PumpUntil([&] { return registry->QueueLength() == 1; }));

  WriteFile("www/index.html",
            "<!doctype html><script>"
            "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: 'name'}, "
            "{_ref: 'application'}]}}}], {},"
            "  function (err, result) {"
            "    console.log('new page reply: ' + (err ? err.message : JSON.stringify(result))); });"
            "console.log('new page asked')</script>");
  ::kill(cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()), SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("new page asked") != std::string::npos; }, 30000));
  ASSERT_TRUE(PumpUntil([&] { return registry->QueueLength() >= 1; }));
  EXPECT_EQ(registry->QueueLength(), 1u);

  HostCallback<int32_t (*)(int32_t)>(0)(3);  // the host is up: the queue runs
  runIdleTasks_ = true;
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("new page reply") != std::string::npos; }));
  std::string log = ConsoleLog();
  EXPECT_NE(log.find("new page reply: [{\"name\":\"Imbrast\"}]\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("old page"), std::string::npos) << log;
  std::vector<std::string> played = sim::PlayedEvents();
  EXPECT_EQ(std::count(played.begin(), played.end(), "$Old"), 0);
}

TEST_F(Engine, ResourceMappingsAndRequestsOfOwnPagesOnly) {
  WriteFile("www-shared/lib.js", "console.log('shared script ran')");
  WriteFile("secret.js", "console.log('secret script ran')");
  WriteFile("www/index.html",
            "<!doctype html><script src='file://shared/lib.js'></script>"
            "<script src='file://shared/../secret.js'></script>"
            "<script>console.log('hello from the page')</script>");
  StartFrame();
  EXPECT_NE(ConsoleLog().find("shared script ran"), std::string::npos);
  EXPECT_EQ(ConsoleLog().find("secret script ran"), std::string::npos);

  kst::cef::PanelView* view = FrameView();
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  auto message = CefProcessMessage::Create("ksNoSuchCommand");
  EXPECT_TRUE(handler->OnProcessMessageReceived(view->GetBrowser(), PID_RENDERER, message));
  // A page from elsewhere finds the bridge closed in the helper, and its messages are not dispatched.
  WriteFile(
      "elsewhere/index.html",
      "<!doctype html><script>"
      "try { _halvyn.ib.descriptor.batchPlay([], {}, function () { console.log('elsewhere answered'); }); }"
      "catch (e) { console.log('elsewhere refused: ' + e.message); }"
      "console.log('elsewhere done')</script>");
  view->LoadUrl("file://" + (folder_ / "elsewhere/index.html").string());
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("elsewhere done") != std::string::npos; }));
  EXPECT_NE(ConsoleLog().find("elsewhere refused: _halvyn is only available to the plug-in's own pages"),
            std::string::npos)
      << ConsoleLog();
  EXPECT_FALSE(handler->OnProcessMessageReceived(view->GetBrowser(), PID_RENDERER, message));
}

// A plug-in folder whose name looks percent-encoded, or holds "#", "?", a blank and non-ASCII letters, is
// the folder on disk: its pages load, map the shared folder and have their requests answered.
TEST_F(Engine, OwnPagesOfAFolderWhoseNameLooksEncoded) {
  const fs::path plain = folder_;
  folder_ = plain.parent_path() / (plain.filename().string() + " p%41%2e%25%2F #1?\xc3\xbc");
  fs::remove_all(folder_);
  fs::create_directories(folder_ / "logs");
  kst::SetPluginFolderForTest(folder_.string() + "/");
  sim::UI().folders[5] = (folder_ / "logs").string();
  UseHelper(HALVYN_HELPER);
  WriteFile("icudtl.dat", "ICU data file");
  WriteFile("www-shared/lib.js", "console.log('shared script ran')");
  WriteFile("www/index.html",
            "<!doctype html><script src='file://shared/lib.js'></script><script>"
            "_halvyn.getPropertyValue('ui.tooltip.delay.coldToHot', {}, function (err, value) {"
            "  console.log('property ' + (err ? err.message : typeof value)); });"
            "console.log('hello from the page')</script>");
  StartFrame();
  HostCallback<int32_t (*)(int32_t)>(0)(3);
  runIdleTasks_ = true;
  EXPECT_TRUE(PumpUntil([&] { return ConsoleLog().find("property number") != std::string::npos; }))
      << ConsoleLog();
  EXPECT_NE(ConsoleLog().find("shared script ran"), std::string::npos);
  fs::remove_all(plain);
}

// Frames inside a panel's page: a frame's load leaves the page's state alone, an own frame's request
// reaches its command, and the gate goes by the URL the browser loaded into the calling frame.
TEST_F(Engine, FramesKeepThePagesStateAndOnlyOwnFramesDriveTheHost) {
  const std::string foreign = "file://" + (folder_ / "elsewhere/page.html").string();
  WriteFile("elsewhere/page.html", "<!doctype html><title>foreign</title>");
  WriteFile("www/child.html",
            "<!doctype html><script>"
            "_halvyn.ib.ui.setKeyboardPropagationMode({defaultMode: 1}, function (err) {"
            "  console.log('child set the mode ' + (err ? err.message : 'ok')); });</script>");
  WriteFile("www/index.html",
            "<!doctype html><body><script>"
            "_halvyn.ib.ui.setPointerPropagationMode({defaultMode: 1}, function (err) {"
            "  var own = document.createElement('iframe');"
            "  own.name = 'own'; own.src = 'child.html'; document.body.appendChild(own);"
            "  var foreign = document.createElement('iframe');"
            "  foreign.name = 'foreign'; foreign.src = '" +
                foreign +
                "'; document.body.appendChild(foreign);"
                "  foreign.addEventListener('load', function () { console.log('foreign frame loaded'); });"
                "});"
                "console.log('hello from the page')</script>");
  StartFrame();
  HostCallback<int32_t (*)(int32_t)>(0)(3);
  runIdleTasks_ = true;
  ASSERT_TRUE(PumpUntil([&] {
    std::string log = ConsoleLog();
    return log.find("child set the mode ok") != std::string::npos &&
           log.find("foreign frame loaded") != std::string::npos;
  })) << ConsoleLog();
  kst::cef::PanelView* view = FrameView();
  EXPECT_EQ(view->GetPointerPropagationMode(), 1);
  EXPECT_EQ(view->GetKeyboardPropagationMode(), 1);
  const std::vector<std::string>& events = view->LoadEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 1);

  CefRefPtr<CefBrowser> browser = view->GetBrowser();
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  ASSERT_TRUE(browser->GetFrame(CefString("own")));
  ASSERT_TRUE(browser->GetFrame(CefString("foreign")));
  EXPECT_EQ(browser->GetFrame(CefString("foreign"))->GetURL().ToString(), foreign);
  auto message = CefProcessMessage::Create("ksNoSuchCommand");
  CefRefPtr<CefFrame> ownFrame = browser->GetFrame(CefString("own"));
  CefRefPtr<CefFrame> foreignFrame = browser->GetFrame(CefString("foreign"));
  EXPECT_TRUE(handler->OnProcessMessageReceived(browser, ownFrame, PID_RENDERER, message));
  EXPECT_FALSE(handler->OnProcessMessageReceived(browser, foreignFrame, PID_RENDERER, message));
}

// Requests that reach a panel after it began to close (its browser is on its way out, and its frame
// may no longer know its URL) are dropped: nothing is queued for the closed panel and no line claims a
// foreign page. A foreign page's refusal names the URL it refused.
TEST_F(Engine, LateRequestsOfAClosingPanelAreDroppedQuietly) {
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  std::shared_ptr<kst::cef::ExtensionManager> registry = handler->GetExtensionManager();
  ASSERT_TRUE(registry);
  CefRefPtr<CefBrowser> browser = view->GetBrowser();
  auto request = [] {
    auto message = CefProcessMessage::Create("ksNoSuchCommand");
    message->GetArgumentList()->SetInt(0, 7);  // a request that wants an answer
    return message;
  };
  const size_t queued = registry->QueueLength();
  testing::internal::CaptureStderr();
  handler->OnProcessMessageReceived(browser, PID_RENDERER, request());
  EXPECT_EQ(registry->QueueLength(), queued + 1);  // the open panel's request waits for the host

  view->Detach();
  handler->OnProcessMessageReceived(browser, PID_RENDERER, request());
  EXPECT_EQ(registry->QueueLength(), queued + 1);  // nothing more for the closing panel
  ASSERT_TRUE(PumpUntil([&] { return handler->BrowserViewCount() == 0; }));
  EXPECT_EQ(registry->QueueLength(), queued);  // what it had queued went with it
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("not the plug-in's own"), std::string::npos) << log;
}

TEST_F(Engine, DeveloperMenuTracingAndTheConsoleLog) {
  StartFrame(false);
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  kst::cef::PanelView* view = FrameView();

  CefRefPtr<TestMenu> model = new TestMenu;
  handler->BuildDeveloperContextMenu(new TestMenuParams(CM_TYPEFLAG_SELECTION), model);
  EXPECT_EQ(model->GetCount(), 0);
  handler->BuildDeveloperContextMenu(new TestMenuParams(CM_TYPEFLAG_PAGE), model);
  ASSERT_EQ(model->GetCount(), 6);
  EXPECT_EQ(model->GetCommandIdAt(0), 26507);
  EXPECT_EQ(std::string(model->GetLabelAt(0)), "&Reload");
  EXPECT_EQ(model->GetCommandIdAt(5), 26506);
  handler->BuildDeveloperContextMenu(new TestMenuParams(CM_TYPEFLAG_FRAME), model);
  EXPECT_EQ(model->GetCount(), 13);  // a separator, then the entries again
  CefRefPtr<TestMenuParams> params = new TestMenuParams(CM_TYPEFLAG_PAGE);
  EXPECT_FALSE(handler->HandleDeveloperMenuCommand(view->GetBrowser(), params, 26503));
  EXPECT_FALSE(handler->HandleDeveloperMenuCommand(view->GetBrowser(), params, 26504));

  // Tracing saved through the dialog; the dialog count goes back down whatever the answer.
  fs::path trace = folder_ / "trace.json";
  for (bool chosen : {true, false}) {
    SCOPED_TRACE(chosen);
    cef_standin::SetFileDialogHookForTesting([&](const cef_standin::FileDialogRequest& request) {
      EXPECT_TRUE(kst::IsPluginDialogOpen());
      EXPECT_EQ(fs::path(request.default_file_path).filename(), "trace.txt");
      return chosen ? std::vector<std::string>{trace.string()} : std::vector<std::string>{};
    });
    EXPECT_TRUE(handler->HandleDeveloperMenuCommand(view->GetBrowser(), params, 26505));
    EXPECT_TRUE(handler->HandleDeveloperMenuCommand(view->GetBrowser(), params, 26506));
    ASSERT_TRUE(PumpUntil([&] { return !kst::IsPluginDialogOpen(); }));
  }
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(trace); }));

  // With no view left, "Begin tracing" does nothing and "End tracing" writes a temporary file.
  view->Detach();
  ASSERT_TRUE(PumpUntil([&] { return handler->BrowserViewCount() == 0; }));
  handler->BeginTracing();
  EXPECT_TRUE(CefBeginTracing("", nullptr));  // nothing was tracing
  handler->EndTracing();
  ASSERT_TRUE(PumpUntil([&] { return !handler->LastTraceFile().empty(); }));
  EXPECT_TRUE(fs::exists(handler->LastTraceFile()));
  fs::remove(handler->LastTraceFile());

  // Console lines are capped and stay one line each.
  CefRefPtr<CefBrowser> browser =
      kst::cef::GetDevToolsBrowsers().empty() ? nullptr : kst::cef::GetDevToolsBrowsers()[0];
  std::string longLine(kst::cef::ClientHandler::kMaxConsoleLine * 2, 'x');
  EXPECT_FALSE(handler->OnConsoleMessage(browser, longLine + "\nforged line", "", 1));
  std::string log = ConsoleLog();
  EXPECT_EQ(log.find("forged line"), std::string::npos);
  size_t start = log.find("xxx");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(log.find('\n', start) - start, kst::cef::ClientHandler::kMaxConsoleLine + 3);
}

}  // namespace
}  // namespace spine_test
