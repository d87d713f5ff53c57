// What the real helper's render process keeps of pages it has left: a page that reloads itself and a page
// that makes and removes frames leave it holding what one quiet page holds, counted by the render process
// itself once its engine has collected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cef_app.h"
#include "cef_client.h"
#include "helper_engine.h"
#include "standin/cef_runtime_testing.h"

namespace fs = std::filesystem;

namespace {

fs::path Root() { return fs::temp_directory_path() / ("halvyn-render-memory-" + std::to_string(getpid())); }
fs::path Www() { return Root() / "plugin" / "www"; }
using helper_engine::UrlOf;
using helper_engine::Write;
using PluginApp = helper_engine::BrowserApp;

struct LiveObjects {
  int contexts = -1, frames = -1, values = -1, objects = -1;
};

// Records the pages' console and main-frame loads and the render process's counts; the bridge's requests
// get no reply, so each page leaves its callbacks waiting.
class Client : public CefClient, public CefDisplayHandler, public CefLoadHandler, public CefRenderHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName().ToString() != cef_standin::kLiveObjectsMessage) return true;
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    live.push_back({a->GetInt(0), a->GetInt(1), a->GetInt(2), a->GetInt(3)});
    return true;
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    console.push_back(message.ToString());
    return true;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override { mainLoads += frame->IsMain(); }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 100, 100);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {}

  size_t Count(const std::string& line) const { return std::count(console.begin(), console.end(), line); }

  std::vector<std::string> console;
  std::vector<LiveObjects> live;
  int mainLoads = 0;
  IMPLEMENT_REFCOUNTING(Client);
};

bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    if (done()) return true;
    cef_standin::WaitForUiWorkForTesting(20);
  }
  return false;
}

// A page with no work left: what one page holds.
const char* kQuiet = "<!doctype html><title>quiet</title><script>console.log('quiet')</script>\n";

class RenderMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(Www() / "quiet.html", kQuiet);
    client_ = new Client();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    browser_ = CefBrowserHost::CreateBrowserSync(info, client_.get(), UrlOf(Www() / "quiet.html"),
                                                 CefBrowserSettings(), nullptr);
    ASSERT_TRUE(browser_);
    WaitForQuiet(1);
  }
  void TearDown() override {
    if (!browser_) return;
    browser_->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return cef_standin::CountOpenBrowsers() == 0; });
  }
  void WaitForQuiet(size_t times) {
    EXPECT_TRUE(PumpUntil([&] { return client_->Count("quiet") >= times; }))
        << "the quiet page did not load (" << times << ")";
  }
  LiveObjects Live() {
    const size_t asked = client_->live.size();
    EXPECT_TRUE(cef_standin::AskRenderProcessLiveObjectsForTesting(browser_));
    EXPECT_TRUE(PumpUntil([&] { return client_->live.size() > asked; }))
        << "the render process did not say what it holds";
    return client_->live.empty() ? LiveObjects() : client_->live.back();
  }
  // What the render process holds now is what it held at |quiet|, give or take a page the engine's
  // conservative scan of the stack may keep.
  void ExpectHoldsOnePage(const LiveObjects& quiet, const LiveObjects& now, const std::string& after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(now.contexts, quiet.contexts);
    EXPECT_EQ(now.frames, quiet.frames);
    EXPECT_EQ(now.values, quiet.values);
    EXPECT_GT(quiet.objects, 0);
    EXPECT_LE(now.objects, 2 * quiet.objects);
  }

  CefRefPtr<Client> client_;
  CefRefPtr<CefBrowser> browser_;
};

// What each page leaves behind when it goes: a bridge request and a notifier waiting for the plug-in,
// timers, listeners, a frame of each kind (with the bridge of its own) and objects kept in a cycle
// through the global object.
const char* kBusyPage =
    "_halvyn.setNotifier('custom', {}, function () {});\n"
    "_halvyn.os.keyboardFocus.isActive({}, function () {});\n"
    "setInterval(function () {}, 100000);\n"
    "addEventListener('focus', function () {});\n"
    "document.addEventListener('click', function () { return window; });\n"
    "window.self_ = { window: window, big: new Array(1000).join('x') };\n"
    "var blank = document.createElement('iframe');\n"
    "document.body.appendChild(blank);\n"
    "blank.contentWindow.kept = window;\n";

TEST_F(RenderMemory, APageThatReloadsItselfLeavesNothingOfItsEarlierLoads) {
  const LiveObjects quiet = Live();
  constexpr int kLoads = 40;
  Write(Www() / "reload.html", std::string("<!doctype html><title>reload</title><body>"
                                           "<iframe src='quiet-child.html'></iframe><script>\n") +
                                   kBusyPage + "setTimeout(function () { location.reload(); }, 0);\n</script>\n");
  Write(Www() / "quiet-child.html", "<!doctype html><title>child</title>");
  const int before = client_->mainLoads;
  browser_->GetMainFrame()->LoadURL(UrlOf(Www() / "reload.html"));
  ASSERT_TRUE(PumpUntil([&] { return client_->mainLoads - before >= kLoads; }))
      << "the page reloaded itself " << client_->mainLoads - before << " times of " << kLoads;
  // Its next reload finds a quiet page in its place.
  Write(Www() / "reload.html", kQuiet);
  WaitForQuiet(2);
  ExpectHoldsOnePage(quiet, Live(), std::to_string(client_->mainLoads - before) + " loads");
}

// What a frame leaves behind when it goes, in its own realm (one line, without double quotes).
const char* kBusyFrame =
    "_halvyn.setNotifier('custom', {}, function () {}); _halvyn.os.keyboardFocus.isActive({}, function () {}); "
    "setInterval(function () {}, 100000); addEventListener('focus', function () {}); "
    "var kept = [parent, window, new Array(1000).join('x')];";

TEST_F(RenderMemory, FramesAPageMakesAndRemovesLeaveNothingBehind) {
  const LiveObjects quiet = Live();
  Write(Www() / "busy-child.html", std::string("<!doctype html><body><script>") + kBusyFrame + "</script>\n");
  Write(Www() / "frames.html",
        std::string("<!doctype html><title>frames</title><body><script>\n"
                    "// Empty frames, made and removed at once.\n"
                    "for (var i = 0; i < 200; i++) {\n"
                    "  var f = document.createElement('iframe');\n"
                    "  document.body.appendChild(f);\n"
                    "  f.contentWindow.eval(\"") +
            kBusyFrame +
            "\");\n"
            "  f.remove();\n"
            "}\n"
            "// Then rounds of frames that load a page of their own, removed once loaded.\n"
            "var rounds = 0;\n"
            "function round() {\n"
            "  var made = [], pending = 10;\n"
            "  function loaded() {\n"
            "    if (--pending > 0) return;\n"
            "    made.forEach(function (f) { f.remove(); });\n"
            "    if (++rounds < 10) round(); else console.log('quiet');\n"
            "  }\n"
            "  for (var i = 0; i < 10; i++) {\n"
            "    var f = document.createElement('iframe');\n"
            "    f.src = 'busy-child.html';\n"
            "    f.addEventListener('load', loaded);\n"
            "    document.body.appendChild(f);\n"
            "    made.push(f);\n"
            "  }\n"
            "}\n"
            "round();\n"
            "</script>\n");
  browser_->GetMainFrame()->LoadURL(UrlOf(Www() / "frames.html"));
  WaitForQuiet(2);
  ExpectHoldsOnePage(quiet, Live(), "200 empty frames and 100 that loaded a page");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new helper_engine::Environment<PluginApp>(Root()));
  return RUN_ALL_TESTS();
}
