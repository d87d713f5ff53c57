// windowFlushFileCache on the real browser engine: a page in a renderer child asks, the engine's cookie
// store completes on the UI or the IO thread, and the reply reaches the page's callback through the UI
// runner while the host pumps the engine.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cef_runtime.h"
#include "cef_task.h"
#include "client_handler.h"
#include "panel_view.h"
#include "plugin_state.h"
#include "spine_fixture.h"
#include "standin/cef_runtime_testing.h"
#include "wrapper/cef_closure_task.h"

namespace spine_test {
namespace {

namespace fs = std::filesystem;

class FlushOnEngine : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    kst::cef::InstallCefRuntime();
    cef_standin::SetCheckFailureHandler([this](const std::string& text) { failures_.push_back(text); });
    // The helper finds the plug-in's pages beside its own path, so it lies in the plug-in's folder.
    std::error_code error;
    fs::create_hard_link(HALVYN_HELPER, folder_ / "Vantrel Halvyn Helper", error);
    if (error) fs::copy_file(HALVYN_HELPER, folder_ / "Vantrel Halvyn Helper");
    sim::UI().folders[5] = (folder_ / "logs").string();
    fs::create_directories(folder_ / "logs");
    WriteFile("www/index.html",
              "<!doctype html><script>"
              "function flush(tag) {"
              "  _halvyn.window.flushFileCache({}, function (err) {"
              "    console.log('flush ' + tag + ': ' + (err ? err.number + ' ' + err.message : 'ok')); });"
              "}"
              "console.log('page ready')</script>\n");
  }
  void TearDown() override {
    cef_standin::SetCookieFlushModeForTesting(cef_standin::kCookieFlushOnUi);
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    EXPECT_EQ(kst::cef::OpenBrowserCount(), 0u);
    cef_standin::SetCheckFailureHandler(nullptr);
    for (const std::string& failure : failures_) ADD_FAILURE() << failure;
  }

  std::string ConsoleLog() {
    std::ifstream in(folder_ / "logs" / "console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Pumps the engine, the main thread's messages and the plug-in's idle tasks (its command queue) until
  // the log holds the text; a bound of real time turns a lost reply into a failure, not a hang.
  bool PumpUntilLogged(const std::string& text) {
    return PumpUntil([&] { return ConsoleLog().find(text) != std::string::npos; });
  }

  // The panel of the plug-in's start page, loaded, with commands running.
  kst::cef::PanelView* OpenPanel() {
    EXPECT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
    if (!handler) return nullptr;
    auto* view = static_cast<kst::cef::PanelView*>(handler->FirstBrowserView().get());
    if (!view || !PumpUntilLogged("page ready")) return nullptr;
    HostCallback<int32_t (*)(int32_t)>(0)(3);  // the host is up: commands run
    return view;
  }
  bool PumpUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(20);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      kst::RunIdleTasks();
    }
    return true;
  }

  std::vector<std::string> failures_;
};

TEST_F(FlushOnEngine, TheReplyComesWhenTheStoreCompletesAndFailsWhenItRefuses) {
  kst::cef::PanelView* view = OpenPanel();
  ASSERT_NE(view, nullptr) << ConsoleLog();

  struct Case {
    int mode;
    const char* tag;
    const char* line;
  };
  const Case cases[] = {
      {cef_standin::kCookieFlushOnUi, "ui", "flush ui: ok\n"},
      // Completed on another engine thread: the reply hops to the main thread through the UI runner.
      {cef_standin::kCookieFlushOnIo, "io", "flush io: ok\n"},
      {cef_standin::kCookieFlushRefused, "refused", "flush refused: 1 Flush failed\n"},
      {cef_standin::kCookieFlushOnIo, "again", "flush again: ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    cef_standin::SetCookieFlushModeForTesting(c.mode);
    view->GetBrowser()->GetMainFrame()->ExecuteJavaScript(std::string("flush('") + c.tag + "')", "", 0);
    ASSERT_TRUE(PumpUntilLogged(std::string("flush ") + c.tag + ": ")) << ConsoleLog();
    EXPECT_NE(ConsoleLog().find(c.line), std::string::npos) << ConsoleLog();
    EXPECT_EQ(view->PendingContextCount(), 0u);
  }
}

// The panel closes while the engine still writes its store: no reply is sent, and the completion that
// comes later finds the command gone and touches nothing.
TEST_F(FlushOnEngine, ClosingThePanelWhileAFlushIsPendingLeavesNothingBehind) {
  kst::cef::PanelView* view = OpenPanel();
  ASSERT_NE(view, nullptr) << ConsoleLog();
  cef_standin::SetCookieFlushModeForTesting(cef_standin::kCookieFlushHeld);
  view->GetBrowser()->GetMainFrame()->ExecuteJavaScript("flush('closing')", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return view->PendingContextCount() == 1; }));
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  view->Detach();
  EXPECT_EQ(view->PendingContextCount(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return handler->BrowserViewCount() == 0; }));
  EXPECT_EQ(cef_standin::CompleteHeldCookieFlushesForTesting(), 1u);
  // The completion goes to the IO thread and from there to the UI runner: a marker sent the same way
  // behind it arrives after it.
  std::atomic<bool> behind{false};
  CefPostTask(TID_IO, CefCreateClosureTask([&behind] {
                CefPostTask(TID_UI, CefCreateClosureTask([&behind] { behind = true; }));
              }));
  ASSERT_TRUE(PumpUntil([&] { return behind.load(); }));
  EXPECT_EQ(ConsoleLog().find("flush closing"), std::string::npos) << ConsoleLog();
}

}  // namespace
}  // namespace spine_test
