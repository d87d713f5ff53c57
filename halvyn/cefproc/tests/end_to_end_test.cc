// The helper as the real render process of the browser runtime: a page of the plug-in's folder calls the
// bridge, a browser-side client answers as the plug-in does, and the reply reaches the page's callback;
// after the helper is killed, the reloaded page gets a new helper whose bridge answers again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cef_app.h"
#include "cef_client.h"
#include "jsonx_markers.h"
#include "standin/cef_runtime_testing.h"

namespace fs = std::filesystem;

namespace {

// Runs the browser side of a real two-process setup. This class supplies the start-up dictionary
// for each render process, and PluginClient receives the page's messages, sends replies and
// records console lines and life-cycle events. The test lays out a temporary plug-in folder,
// starts the runtime with the helper copied there and pumps messages until the expected console
// line appears. It then kills the helper and repeats the check after a reload. All browser
// references must be gone before the runtime shuts down.
class PluginApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  // The helper reads the dictionary from element 0; the version put there is what the page later
  // logs from _halvyn.version.
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    auto info = CefDictionaryValue::Create();
    auto version = CefDictionaryValue::Create();
    version->SetInt("major", 3);
    version->SetInt("minor", 1);
    version->SetInt("patch", 10);
    info->SetDictionary("version", version);
    extra_info->SetDictionary(0, info);
  }
  IMPLEMENT_REFCOUNTING(PluginApp);
};

// Answers "osKeyboardFocusIsActive" requests with true, as the plug-in's command does, unless holding.
class PluginClient : public CefClient,
                     public CefDisplayHandler,
                     public CefLifeSpanHandler,
                     public CefRenderHandler,
                     public CefRequestHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    names.push_back(message->GetName().ToString());
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // The first argument is the request id, which the reply has to carry so that the helper can
    // find the waiting callback.
    if (message->GetName().ToString() == "osKeyboardFocusIsActive" && args->GetType(0) == VTYPE_INT) {
      lastId = args->GetInt(0);
      if (!holdReplies) Reply(browser, lastId, "answer");
    }
    return true;
  }
  void Reply(CefRefPtr<CefBrowser> browser, int id, const std::string& text) {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("kstInvokeCallback");
    reply->GetArgumentList()->SetInt(0, id);
    // Element 1 becomes the callback's "err" and element 2 its "active". With the text "answer"
    // the page therefore logs "answer answer".
    reply->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    reply->GetArgumentList()->SetString(2, text);
    browser->SendProcessMessage(PID_RENDERER, reply);
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    console.push_back(message.ToString());
    // Returning true keeps the message out of the runtime's own console output.
    return true;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { created.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { ++closed; }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    // Windowless rendering asks the client for the view's size, so a small non-empty rectangle is
    // supplied.
    rect = CefRect(0, 0, 100, 100);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {}
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus) override { ++terminated; }
  bool Logged(const std::string& line) const {
    // Compares entire lines; a line that merely contains the text does not match.
    return std::find(console.begin(), console.end(), line) != console.end();
  }

  std::vector<std::string> names;
  std::vector<std::string> console;
  std::vector<CefRefPtr<CefBrowser>> created;
  int closed = 0;
  int terminated = 0;
  int lastId = 0;
  bool holdReplies = false;
  IMPLEMENT_REFCOUNTING(PluginClient);
};

// The test thread must pump the runtime itself, so waiting for an event means alternating work and
// checks. It gives up after 20 seconds and returns false, which turns a hang into a failed
// expectation.
bool PumpUntil(const std::function<bool()>& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    if (done()) return true;
    cef_standin::WaitForUiWorkForTesting(50);
  }
  return false;
}

// A plug-in folder with the helper beside its www folder.
fs::path LayOutFolder() {
  // The process id keeps test runs going on at the same time in separate folders; leftovers under
  // the same name are removed next.
  fs::path root = fs::temp_directory_path() / ("halvyn-e2e-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "plugin" / "www");
  // The helper takes its own executable's folder as the plug-in's, so the copy must sit beside
  // "www" for the page to count as its own.
  fs::copy_file(HALVYN_HELPER, root / "plugin" / "Vantrel Halvyn Helper");
  const char* page =
      "<!doctype html><script>\n"
      "console.log('version ' + JSON.stringify(_halvyn.version));\n"
      "try {\n"
      "  _halvyn.os.keyboardFocus.isActive({}, function (err, active) { console.log('answer ' + active); "
      "});\n"
      "} catch (e) { console.log('refused ' + e.message); }\n"
      "</script>\n";
  // The temporary stream is closed at the end of this statement, so the page is complete on disk
  // before a browser loads it.
  std::ofstream(root / "plugin" / "www" / "index.html") << page;
  return root;
}

TEST(EndToEnd, PageCallReachesThePluginAndItsReplyTheCallback) {
  fs::path root = LayOutFolder();
  CefRefPtr<PluginApp> app = new PluginApp();
  CefSettings settings;
  settings.browser_subprocess_path = (root / "plugin" / "Vantrel Halvyn Helper").string();
  // The runtime's work is done from PumpUntil instead of a message loop of its own.
  settings.external_message_pump = 1;
  settings.no_sandbox = 1;
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  CefRefPtr<PluginClient> client = new PluginClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  // The absolute path begins with "/", so the URL gets three slashes and an empty host, which the
  // own-page test accepts.
  std::string own = "file://" + (root / "plugin" / "www" / "index.html").string();
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, client.get(), own, CefBrowserSettings(), nullptr);
  ASSERT_TRUE(browser);
  EXPECT_TRUE(PumpUntil([&] { return client->Logged("answer answer"); }));
  // The page logs its version before it makes the call, so this line is already there once the
  // answer has arrived.
  EXPECT_TRUE(client->Logged("version {\"major\":3,\"minor\":1,\"patch\":10}"));

  // The helper dies; the page reloads in a new helper process, whose bridge works again.
  int pid = cef_standin::GetRenderProcessIdForTesting(browser);
  // Must be fatal: kill() with zero or a negative id would signal a whole group of processes.
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  // The reload waits until the runtime has noticed the death of the old process.
  EXPECT_TRUE(PumpUntil([&] { return client->terminated == 1; }));
  // Otherwise the answer logged by the first page would satisfy the next wait at once.
  client->console.clear();
  browser->Reload();
  EXPECT_TRUE(PumpUntil([&] { return client->Logged("answer answer"); }));
  EXPECT_NE(cef_standin::GetRenderProcessIdForTesting(browser), pid);

  browser->GetHost()->CloseBrowser(true);
  // Closing finishes asynchronously, so the loop is pumped until OnBeforeClose has run.
  EXPECT_TRUE(PumpUntil([&] { return client->closed == 1; }));
  // The client's list and the local variable both hold the browser; these references have to be
  // released before CefShutdown.
  client->created.clear();
  browser = nullptr;
  CefShutdown();
  fs::remove_all(root);
}

}  // namespace
