// The browser process never waits on a page, through the real helper as the render process: replies to a
// page that no longer reads are queued up to a bound and the helper is then cut off while the host's loop
// keeps returning, what one message may cost is bounded on both sides of the channel, and a helper whose
// host died ends even while its page runs a script that never returns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cef_app.h"
#include "cef_client.h"
#include "helper_engine.h"
#include "jsonx_markers.h"
#include "standin/cef_message_wire.h"
#include "standin/cef_runtime_testing.h"

namespace fs = std::filesystem;

namespace {

fs::path Root() { return fs::temp_directory_path() / ("halvyn-io-" + std::to_string(getpid())); }
fs::path Www() { return Root() / "plugin" / "www"; }
using helper_engine::UrlOf;
using helper_engine::Write;
using PluginApp = helper_engine::BrowserApp;

// The browser side of the plug-in: answers "osKeyboardFocusIsActive" with |replyText| and records the
// size of the URL of every "ksOpenURLInDefaultBrowser", answering it with no error.
class PluginClient : public CefClient,
                     public CefDisplayHandler,
                     public CefRenderHandler,
                     public CefRequestHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    const std::string name = message->GetName().ToString();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (args->GetType(0) != VTYPE_INT) return false;
    CefRefPtr<CefValue> answer = CefValue::Create();
    if (name == "osKeyboardFocusIsActive") {
      if (!pid) pid = cef_standin::GetRenderProcessIdForTesting(browser);
      answer->SetString(replyText);
      ++replies;
    } else if (name == "ksOpenURLInDefaultBrowser" && args->GetType(1) == VTYPE_STRING) {
      urlSizes.push_back(args->GetString(1).ToString().size());
      answer->SetDictionary(MakeJsonxUndefined());
    } else {
      return false;
    }
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("kstInvokeCallback");
    reply->GetArgumentList()->SetInt(0, args->GetInt(0));
    reply->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    reply->GetArgumentList()->SetValue(2, answer);
    browser->SendProcessMessage(PID_RENDERER, reply);
    return true;
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    console.push_back(message.ToString());
    return true;
  }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 100, 100);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {}
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
    terminations.push_back(status);
  }
  bool Logged(const std::string& line) const {
    return std::find(console.begin(), console.end(), line) != console.end();
  }

  std::string replyText = "answer";
  int replies = 0;
  int pid = 0;  // of the helper that asked first
  std::vector<size_t> urlSizes;
  std::vector<std::string> console;
  std::vector<TerminationStatus> terminations;
  IMPLEMENT_REFCOUNTING(PluginClient);
};

// Pumps the host's loop until |done|; every pass must come back for the next to run.
bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    if (done()) return true;
    cef_standin::WaitForUiWorkForTesting(20);
  }
  return false;
}

bool Gone(int pid) { return kill(pid, 0) == -1; }

class HostIo : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!browser_) return;
    browser_->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return cef_standin::CountOpenBrowsers() == 0; });
    browser_ = nullptr;
  }
  void Open(const std::string& page) {
    client_ = new PluginClient();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    browser_ = CefBrowserHost::CreateBrowserSync(info, client_.get(), UrlOf(Www() / page),
                                                 CefBrowserSettings(), nullptr);
    ASSERT_TRUE(browser_);
  }
  bool WaitFor(const std::string& line) {
    bool found = PumpUntil([&] { return client_->Logged(line); });
    std::string log;
    for (auto& l : client_->console) log += l + "\n";
    EXPECT_TRUE(found) << "never logged: " << line << "\nlog:\n" << log;
    return found;
  }

  CefRefPtr<PluginClient> client_;
  CefRefPtr<CefBrowser> browser_;
};

TEST_F(HostIo, LargeRepliesToABusyPageAreQueuedUpToABoundThenItsHelperIsCutOff) {
  // Sixteen replies of 8 MiB are twice what one helper may leave unread.
  Write(Www() / "busy.html",
        "<!doctype html><script>\n"
        "for (var i = 0; i < 16; ++i) _halvyn.os.keyboardFocus.isActive({}, function () {});\n"
        "console.log('spinning');\n"
        "while (true) {}\n"
        "</script>\n");
  Write(Www() / "calm.html",
        "<!doctype html><script>\n"
        "_halvyn.os.keyboardFocus.isActive({}, function (err, text) { console.log('answer ' + text); });\n"
        "</script>\n");
  Open("busy.html");
  client_->replyText.assign(8u << 20, 'r');
  ASSERT_TRUE(WaitFor("spinning"));
  const int pid = client_->pid;
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(PumpUntil([&] { return !client_->terminations.empty(); }));
  EXPECT_EQ(client_->terminations, std::vector<cef_termination_status_t>{TS_PROCESS_WAS_KILLED});
  EXPECT_GE(client_->replies, 8) << "the bound is not met before eight replies";
  EXPECT_TRUE(Gone(pid));

  // The browser loads again in a new helper, whose replies arrive.
  client_->replyText = "calm";
  browser_->GetMainFrame()->LoadURL(UrlOf(Www() / "calm.html"));
  EXPECT_TRUE(WaitFor("answer calm"));
  EXPECT_NE(cef_standin::GetRenderProcessIdForTesting(browser_), pid);
}

TEST_F(HostIo, APageSendsA30MBStringAndIsToldOfAMessageOverTheBudget) {
  // More values than a message may hold.
  const std::string values = std::to_string(cef_standin::kMaxWireValues);
  Write(Www() / "budget.html",
        "<!doctype html><script>\n"
        "function send(what, url) {\n"
        "  _halvyn.openURLInDefaultBrowser(url, function (err) {\n"
        "    console.log(what + (err ? ' refused ' + err.number : ' sent'));\n"
        "  });\n"
        "}\n"
        "send('30 MB', 'u'.repeat(30000000));\n"
        "var nulls = [];\n"
        "for (var i = 0; i < " +
            values + "; ++i) nulls.push(null);\nsend('values', nulls);\n</script>\n");
  Open("budget.html");
  ASSERT_TRUE(WaitFor("30 MB sent"));
  ASSERT_TRUE(WaitFor("values refused 101"));
  EXPECT_EQ(client_->urlSizes, std::vector<size_t>{30000000});
  EXPECT_TRUE(client_->terminations.empty());
}

// Reads one line from |fd|, waiting at most |seconds|.
std::string ReadLine(int fd, int seconds) {
  std::string line;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char c;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

TEST_F(HostIo, AHelperEndsWhenItsHostDiesWhileItsPageRunsForever) {
  Write(Www() / "spin.html", "<!doctype html><script>console.log('spinning'); while (true) {}</script>\n");
  // The helper of a dead host is adopted by this process, so that its end can be awaited.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string self = "/proc/self/exe", mode = "--spinning-host", plugin = (Root() / "plugin").string();
    char* argv[] = {self.data(), mode.data(), plugin.data(), nullptr};
    pid_t host = 0;
    ASSERT_EQ(posix_spawn(&host, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    const int helper = std::atoi(ReadLine(out[0], 120).c_str());
    close(out[0]);
    ASSERT_GT(helper, 0) << "the host never had its page spinning";

    int status = 0;
    kill(host, sig);
    waitpid(host, &status, 0);
    bool ended = false;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < limit) {
      ended = waitpid(helper, &status, WNOHANG) == helper;
      if (!ended) usleep(20000);
    }
    if (!ended) {
      kill(helper, SIGKILL);
      waitpid(helper, &status, 0);
    }
    EXPECT_TRUE(ended) << "the helper outlived its host";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The host of the test above, in a process of its own: loads the spinning page of |plugin| into the
// helper, writes the helper's process id to standard output and pumps until it is killed.
int RunSpinningHost(const fs::path& plugin) {
  CefRefPtr<PluginApp> app = new PluginApp();
  CefSettings settings;
  settings.browser_subprocess_path = (plugin / "Vantrel Halvyn Helper").string();
  settings.external_message_pump = 1;
  settings.no_sandbox = 1;
  if (!CefInitialize(CefMainArgs(), settings, app.get(), nullptr)) return 1;
  CefRefPtr<PluginClient> client = new PluginClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      info, client.get(), UrlOf(plugin / "www" / "spin.html"), CefBrowserSettings(), nullptr);
  if (!browser || !PumpUntil([&] { return client->Logged("spinning"); })) return 2;
  std::string line = std::to_string(cef_standin::GetRenderProcessIdForTesting(browser)) + "\n";
  if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
  for (;;) {
    CefDoMessageLoopWork();
    cef_standin::WaitForUiWorkForTesting(50);
  }
}

}  // namespace

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new helper_engine::Environment<PluginApp>(Root()));

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--spinning-host") return RunSpinningHost(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
