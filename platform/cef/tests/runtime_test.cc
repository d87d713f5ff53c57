// The browser-process runtime against a real render process (the test renderer): page loads with their
// callbacks in order, console messages, process messages both ways, start-up information, renderer deaths
// and malformed frames, windowless paints, windowed window trees, closing, developer tools, dialogs,
// tracing, remote debugging and the rule checks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "cef_app.h"
#include "cef_client.h"
#include "cef_task.h"
#include "cef_trace.h"
#include "standin/cef_runtime_testing.h"
#include "win32_standin.h"
#include "wrapper/cef_closure_task.h"

namespace fs = std::filesystem;

namespace {

// Texts of broken rule checks, filled by the handler that EnsureRuntime installs. SetUp empties
// the list and TearDown expects it to be empty, so a test that breaks rules on purpose must clear
// it before it ends. The test that breaks a rule on another thread joins that thread before it
// reads the list.
std::vector<std::string> g_failures;

// The application object, one for the whole process and shared by all tests through g_app. Its
// callbacks arrive on the UI thread and on the IO thread, which is why its records are atomics.
// The counts run on from test to test and are not reset.
class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitchWithValue("test-switch", "1");
    command_line->AppendSwitchWithValue("remote-debugging-port", "0");  // an ephemeral port
    ++command_line_calls;
  }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    // Both halves matter: the call must be on the IO thread, and that thread must not also count
    // as the UI thread. The first page test asserts the result.
    on_io_thread = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
    auto info = CefDictionaryValue::Create();
    // Only a payload that has to arrive unchanged in the render process. It has no tie to the
    // remote-debugging switch above, whose value is 0.
    info->SetInt("RemoteDebuggingPort", 9222);
    // 1.25 has an exact binary form, so the test can compare the received double with plain
    // equality.
    info->SetDouble("ScaleFactorKey", 1.25);
    // Stored at index 0, where the page test finds it again: the renderer sends the whole list
    // back as argument 1 of its contextCreated message.
    extra_info->SetDictionary(0, info);
  }
  // Only counts the requests. The tests do not pump from here, since PumpUntil and PumpFor run the
  // passes themselves and a pass started inside another is a broken rule.
  void OnScheduleMessagePumpWork(int64_t) override {
    ++schedules;
    if (!CefCurrentlyOn(TID_UI)) ++schedules_off_ui;
  }
  std::atomic<int> command_line_calls{0};
  std::atomic<bool> on_io_thread{false};
  std::atomic<int> schedules{0};
  std::atomic<int> schedules_off_ui{0};
  IMPLEMENT_REFCOUNTING(TestApp);
};

// Records every callback as one line of text.
class TestClient : public CefClient,
                   public CefDisplayHandler,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefRenderHandler,
                   public CefRequestHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId,
                                CefRefPtr<CefProcessMessage> m) override {
    Add("Message " + m->GetName().ToString());
    // Kept in step with the "Message" lines, so after a wait for a message messages.back() holds
    // the arguments of the newest one. Clearing events does not clear this list.
    messages.push_back(m);
    return true;
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString& source,
                        int line) override {
    Add("Console " + message.ToString());
    // One entry for each "Console" line, in the same order, so the n-th console line pairs with
    // the n-th entry as long as a test has not cleared events. Only the file name is kept, which
    // makes the entry independent of the temporary folder, for example "page.html:2".
    console_sources.push_back(fs::path(source.ToString()).filename().string() + ":" + std::to_string(line));
    return true;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    Add("AfterCreated");
    // The reference keeps the browser reachable for TearDown, which closes what a test left open.
    // Popups and developer tools that use this client land here too, in the order of their
    // creation.
    created.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser>) override {
    Add("DoClose");
    // False lets the runtime go on with the close, so OnBeforeClose follows.
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Add("BeforeClose");
    // The identifier is enough to match the entry in created, and holds no reference to a browser
    // that is going away.
    closed.push_back(browser->GetIdentifier());
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool, bool) override {
    Add(std::string("LoadingState ") + (loading ? "1" : "0"));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
    Add("LoadStart " + fs::path(frame->GetURL().ToString()).filename().string());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    Add("LoadEnd " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString& text,
                   const CefString&) override {
    Add("LoadError " + std::to_string(code) + " " + text.ToString());
  }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    ++view_rect_calls;
    rect = view;
    return true;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo& info) override {
    // Pixels for each unit of the view: a view of 10 by 8 with a scale of 2 is painted as 20 by
    // 16. A test has to set the scale before it creates the browser if the first paint is to use
    // it.
    info.device_scale_factor = scale;
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList& dirty, const void* buffer, int width,
               int height) override {
    ++paints;
    paint_size = {width, height};
    paint_dirty = dirty;
    // The buffer belongs to the runtime and is good only during the call, so the pixels are
    // copied. Each takes four bytes: 20 by 16 pixels make 1280 bytes.
    pixels.assign(static_cast<const uint8_t*>(buffer),
                  static_cast<const uint8_t*>(buffer) + width * height * 4);
  }
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                      bool) override {
    Add("BeforeBrowse " + fs::path(request->GetURL().ToString()).filename().string());
    // False lets the navigation go ahead.
    return false;
  }
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                   CefRefPtr<CefRequestCallback> callback) override {
    std::string url = request->GetURL();
    Add("BeforeResourceLoad " + fs::path(url).filename().string());
    if (!mapped.empty() && url.rfind("file://mapped/", 0) == 0)
      request->SetURL("file://" + mapped + url.substr(13));
    callback->Continue(true);  // as well as answering: the runtime must act once
    return RV_CONTINUE;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
    Add("Terminated " + std::to_string(status));
  }

  // Remembers a call from the wrong thread instead of failing at once; TearDown checks the flag
  // after the browsers have closed, so the closing callbacks are covered as well. The lists have
  // no lock because the callbacks that fill them belong on the UI thread.
  void Add(const std::string& e) {
    if (!CefCurrentlyOn(TID_UI)) e_off_ui = true;
    events.push_back(e);
  }
  // Compares the whole line, not a prefix, and finds lines of any age since the last clear.
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

  std::vector<std::string> events;
  std::vector<std::string> console_sources;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
  std::vector<CefRefPtr<CefBrowser>> created;
  std::vector<int> closed;
  bool e_off_ui = false;
  std::string mapped;
  CefRect view{0, 0, 10, 8};
  float scale = 1;
  int view_rect_calls = 0;
  int paints = 0;
  std::pair<int, int> paint_size;
  RectList paint_dirty;
  std::vector<uint8_t> pixels;
  IMPLEMENT_REFCOUNTING(TestClient);
};

// Writes the test pages on the first call and returns the same folder after that. The process id
// in the name keeps test runs at the same time apart. The folders are made before the files
// because an ofstream does not create them.
fs::path Folder() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("cef_runtime_test_" + std::to_string(getpid()));
    fs::create_directories(d / "sub");
    // Paths are relative to the test folder. The stream is a temporary, so the file is flushed and
    // closed when the statement ends.
    auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(d / p) << text; };
    write("page.html",
          "<html><head><title>T</title>\n<script>console.log('inline', 1 + 1);</script>\n"
          "<script src=\"sub/a.js\"></script></head>\n"
          "<body style=\"background: #102030\"><div data-rect=\"1,2,3,4\" style=\"background-color: "
          "rgba(255, 0, 0, 0.5)\"></div><input id=\"f\" type=\"text\"><button "
          "id=\"b\">b</button></body></html>");
    // Reading the title shows that the document before the script was already parsed. The zero
    // timer fires after the load has ended, so "timer" is the last line of a page load and tests
    // wait for it to know that all is in.
    write("sub/a.js",
          "console.warn('src ' + document.title);\nsetTimeout(function () { console.log('timer'); }, 0);\n");
    write("mapped.html", "<script src=\"file://mapped/sub/b.js\"></script>");
    write("sub/b.js", "console.log('mapped ' + location.protocol);");
    // Files a page may name that are no page files: reading any of them would hold the reader.
    mkfifo((d / "sub" / "pipe.js").c_str(), 0600);
    // The link has a harmless name and a device as its target, so a check that looks at the name
    // alone would not notice it; the expected console line speaks of a device.
    fs::create_symlink("/dev/zero", d / "sub" / "zero.js");
    fs::create_directories(d / "sub" / "folder.js");
    std::ofstream(d / "sub" / "huge.js") << "console.log('huge');";
    // 32 MiB are 33554432 bytes and the file gets one more, the smallest size that must be
    // refused. Growing the file fills it with zeros without the test having to write them.
    fs::resize_file(d / "sub" / "huge.js", (size_t{32} << 20) + 1);
    // The four refused scripts stand between two inline ones, so "after" proves that the parser
    // went on past each of them.
    write("refused.html",
          "<script>console.log('before');</script><script src=\"sub/pipe.js\"></script>"
          "<script src=\"sub/zero.js\"></script><script src=\"sub/folder.js\"></script>"
          "<script src=\"sub/huge.js\"></script><script>console.log('after');</script>");
    write("error.html",
          "<script>\nvar x = 1;\nundefinedFunction();</script><script>console.log('after');</script>");
    write("popup.html", "<script>window.open('page.html', 'p');</script>");
    write("throws.html",
          "<script>\nfunction start() {\n  Promise.reject(new Error('no handler'));\n}\nstart();\n</script>"
          "<script>\nsetTimeout(function tick() {\n  null.timer;\n}, 0);\n"
          "document.addEventListener('click', function onClick() {\n  null.listener;\n});\n"
          "document.addEventListener('click', function () { console.log('next listener'); });\n"
          "function thrower() {\n  throw new Error('called back');\n}\n</script>");
    // The line is logged in the same task that then loops for good, so once a test has seen
    // "looping" that task has begun and will not return.
    write("hang.html",
          "<script>setTimeout(function () { console.log('looping'); for (;;) {} }, 0);</script>");
    // Logs every mouse event the document gets (and the window after it): type, point, button, held
    // buttons, click count, modifiers and, for the wheel, the deltas.
    write("mouse.html",
          "<script>\nfunction log(e) {\n"
          "  console.log(e.type + ' ' + e.clientX + ',' + e.clientY + ' b' + e.button + ' bs' + e.buttons +\n"
          "              ' d' + e.detail + ' ' + (e.shiftKey ? 'S' : '') + (e.ctrlKey ? 'C' : '') +\n"
          "              (e.altKey ? 'A' : '') + (e.metaKey ? 'M' : '') +\n"
          "              (e.type === 'wheel' ? ' ' + e.deltaX + ',' + e.deltaY : ''));\n}\n"
          "['mousedown', 'mouseup', 'click', 'auxclick', 'dblclick', 'mousemove', 'wheel'].forEach(\n"
          "    function (t) { document.addEventListener(t, log); });\n"
          "window.addEventListener('click', function (e) {\n"
          "  console.log('window click ' + (e.target.id || e.target.nodeName) + ' ' + (e instanceof "
          "MouseEvent));\n"
          "});\n</script><body><div id=\"box\" data-rect=\"100, 200, 30, 40\"></div>\n"
          "<div id=\"stop\" data-rect=\"110 210 5 5\"></div></body>\n<script>\n"
          "document.getElementById('box').addEventListener('click', function (e) {\n"
          "  console.log('box click ' + e.target.id);\n});\n"
          "document.getElementById('stop').onclick = function (e) { e.stopPropagation(); };\n</script>");
    return d;
  }();
  return dir;
}

// Does not check that the file exists; tests use names such as missing.html to get a load that
// fails. The first call also writes the pages.
std::string Url(const std::string& name) { return "file://" + (Folder() / name).string(); }

// Set once the runtime has been asked to start; an empty pointer tells EnsureRuntime to start it
// and RuntimeEnvironment that there is nothing to shut down.
CefRefPtr<TestApp> g_app;

// Starts the runtime for the first test that runs and returns at once for later ones, since a
// process can start it only once: BrokenRulesAreReported shows a second CefInitialize being
// refused.
void EnsureRuntime() {
  if (g_app) return;
  cef_standin::SetCheckFailureHandler([](const std::string& text) { g_failures.push_back(text); });
  g_app = new TestApp();
  CefSettings settings;
  settings.browser_subprocess_path = TEST_RENDERER_PATH;
  // With an external pump, UI work happens only inside CefDoMessageLoopWork. The tests therefore
  // decide when a pass runs and can look at the state between two passes.
  settings.external_message_pump = 1;
  settings.no_sandbox = 1;
  // CEF calls OnUncaughtException only when this is above zero; it is also the greatest number of
  // stack frames kept.
  settings.uncaught_exception_stack_size = 4;
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, g_app.get(), nullptr));
}

// Pumps until |done| holds; false after ten seconds of real time without it (a render process that
// never answers).
bool PumpUntil(const std::function<bool()>& done) {
  // The steady clock is real time, so this limit still runs out while a ManualClock holds the
  // runtime's own clock still.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    // A pass comes before the check, so even a condition that already holds costs one pass. Tests
    // that count passes exactly call CefDoMessageLoopWork themselves.
    CefDoMessageLoopWork();
    if (done()) return true;
    // The wait has a bound because some conditions, such as a report taken on another thread, can
    // come true without any UI work to wake this loop.
    cef_standin::WaitForUiWorkForTesting(50);
  }
  return false;
}

// Ends the runtime once, after the last test. By then each test's TearDown has waited until no
// browser was open.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // No test may have needed the runtime, for example when a filter chose none.
    if (!g_app) return;
    // The application object is let go only after the shutdown, so the runtime can still call it
    // until then.
    CefShutdown();
    g_app = nullptr;
  }
};
// Registered while the program's globals are set up, before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

// Gives each test the shared runtime and a client of its own, so the events of one test cannot
// satisfy the waits of another. A test may leave its browsers open; TearDown closes them and makes
// the checks common to all tests.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureRuntime();
    g_failures.clear();
    client_ = new TestClient();
  }
  void TearDown() override {
    for (auto& b : client_->created) {
      // A browser the test has closed already is known by its identifier and is not closed again.
      if (std::find(client_->closed.begin(), client_->closed.end(), b->GetIdentifier()) ==
          client_->closed.end()) {
        b->GetHost()->CloseBrowser(true);
      }
    }
    // Closing takes further passes. The count covers the whole process, so the next test starts
    // without browsers.
    EXPECT_TRUE(PumpUntil([] { return cef_standin::CountOpenBrowsers() == 0; }));
    // The client holds its browsers and a browser holds its client; emptying the list breaks that
    // circle.
    client_->created.clear();
    EXPECT_FALSE(client_->e_off_ui);
    EXPECT_EQ(g_failures, std::vector<std::string>());
  }

  // Returns with the browser created and OnAfterCreated already called, but with nothing loaded:
  // the load needs later passes, so tests follow this with a wait.
  CefRefPtr<CefBrowser> Windowless(const std::string& url) {
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    return CefBrowserHost::CreateBrowserSync(info, client_.get(), url, CefBrowserSettings(), nullptr);
  }
  // An event that is already in the list ends the wait after one pass. To wait for a second
  // "LoadEnd 200", a test first clears events or counts the entries itself.
  bool WaitFor(const std::string& event) {
    return PumpUntil([&] { return client_->Has(event); });
  }

  CefRefPtr<TestClient> client_;
};

TEST_F(Runtime, PageLoadsThroughTheRenderProcessWithCallbacksInOrder) {
  auto browser = Windowless(Url("page.html"));
  ASSERT_TRUE(browser);
  // OnAfterCreated came before CreateBrowserSync returned; the load waits for later passes.
  EXPECT_EQ(client_->events, std::vector<std::string>{"AfterCreated"});
  // The timer's line is the last one expected, so the complete list can be compared after it.
  ASSERT_TRUE(WaitFor("Console timer"));
  // Compared as a whole, so an extra, missing or swapped callback fails the test. "inline 2" is
  // the result of 1 + 1, which shows that the script was really run, and a.js is asked for only
  // after the inline script before it has run.
  const std::vector<std::string> expected = {"AfterCreated",        "BeforeBrowse page.html",
                                             "LoadingState 1",      "BeforeResourceLoad page.html",
                                             "LoadStart page.html", "Message contextCreated",
                                             "Console inline 2",    "BeforeResourceLoad a.js",
                                             "Console src T",       "LoadEnd 200",
                                             "LoadingState 0",      "Console timer"};
  EXPECT_EQ(client_->events, expected);
  EXPECT_EQ(client_->console_sources[0], "page.html:2");
  EXPECT_EQ(client_->console_sources[1], "a.js:1");

  // The render process saw CEF's order and the start-up information gathered on the IO thread.
  auto created = client_->messages.at(0)->GetArgumentList();
  // The arguments of contextCreated are read by position: 0 is the order of the renderer's
  // callbacks and 1 the start-up list; the checks below name the others.
  auto order = created->GetList(0);
  std::vector<std::string> renderer_order;
  for (size_t i = 0; i < order->GetSize(); ++i) renderer_order.push_back(order->GetString(i));
  EXPECT_EQ(renderer_order, (std::vector<std::string>{"RenderThreadCreated", "WebKitInitialized",
                                                      "BrowserCreated", "ContextCreated"}));
  auto info = created->GetList(1)->GetDictionary(0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetInt("RemoteDebuggingPort"), 9222);
  EXPECT_EQ(info->GetDouble("ScaleFactorKey"), 1.25);
  EXPECT_TRUE(created->GetBool(2)) << "the extra information arrives read-only";
  EXPECT_EQ(created->GetString(3).ToString(), Url("page.html"));
  EXPECT_TRUE(created->GetBool(4)) << "the frame gives the context it was created with";
  EXPECT_TRUE(g_app->on_io_thread);
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), Url("page.html"));

  // One main frame and no history, with the same frame identifier in both processes.
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  int64_t id = main->GetIdentifier();
  // The identifier has 64 bits and a list value's integers have 32, so it travels as a double,
  // which is exact for whole numbers up to 2 to the power of 53.
  EXPECT_EQ(created->GetDouble(5), static_cast<double>(id));
  EXPECT_TRUE(created->GetBool(6)) << "the render process finds its frame by identifier and by no name";
  EXPECT_EQ(browser->GetFrame(id).get(), main.get());
  // An identifier no frame has gives null, while the empty name below stands for the main frame.
  EXPECT_EQ(browser->GetFrame(id + 1).get(), nullptr);
  EXPECT_EQ(browser->GetFrame(CefString()).get(), main.get());
  EXPECT_EQ(browser->GetFrame(CefString("child")).get(), nullptr);
  EXPECT_EQ(browser->GetFocusedFrame().get(), main.get());
  std::vector<int64_t> ids;
  browser->GetFrameIdentifiers(ids);
  EXPECT_EQ(ids, std::vector<int64_t>{id});
  EXPECT_TRUE(browser->IsSame(browser));
  EXPECT_FALSE(browser->CanGoBack() || browser->CanGoForward());
  EXPECT_TRUE(main->IsMain());
  EXPECT_EQ(main->GetParent().get(), nullptr);
  // The counter belongs to the shared application object, so it covers the whole run so far and
  // only "more than zero" can be asked of it.
  EXPECT_GT(g_app->schedules_off_ui, 0) << "work from the render process asks for a pump from the IO thread";

  auto argv = cef_standin::GetRenderProcessArgvForTesting(browser);
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], TEST_RENDERER_PATH);
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--type=renderer"), argv.end());
}

// A main-frame load is pending from the moment it is asked for until it ends, fails or is stopped; a load
// given up for a later one settles with that one, and each load has a number above the earlier ones.
TEST_F(Runtime, AMainFrameLoadIsPendingFromItsAskUntilItEndsFailsOrStops) {
  auto browser = Windowless(Url("page.html"));
  ASSERT_TRUE(browser);
  // Finds this browser's entry among those of all browsers. Without one it returns an empty entry,
  // whose load number of 0 means that nothing is pending.
  auto pending = [&]() -> cef_standin::PendingLoad {
    for (const cef_standin::PendingLoad& load : cef_standin::GetPendingLoadsForTesting())
      if (load.browser_id == browser->GetIdentifier()) return load;
    return {};
  };
  const cef_standin::PendingLoad first = pending();
  EXPECT_GT(first.load, 0) << "pending before the runtime's first pass";
  EXPECT_EQ(first.settled, 0);
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  EXPECT_EQ(pending().load, 0);

  browser->GetMainFrame()->LoadURL(Url("missing.html"));
  // Read before any pass, which shows that the load counts from the call and not from the time the
  // runtime takes it up. Its settled number is that of the first load, the latest one that is
  // over.
  const cef_standin::PendingLoad second = pending();
  EXPECT_GT(second.load, first.load);
  EXPECT_EQ(second.settled, first.load);
  ASSERT_TRUE(WaitFor("LoadError -6 net::ERR_FILE_NOT_FOUND"));
  EXPECT_EQ(pending().load, 0);

  client_->events.clear();
  browser->GetMainFrame()->LoadURL(Url("missing.html"));
  browser->GetMainFrame()->LoadURL(Url("page.html"));
  const cef_standin::PendingLoad third = pending();
  // Two loads were asked for, so two numbers were used: if second.load is 2, the given-up load
  // takes 3 and this one is at least 4. Settled still names the second load, because the given-up
  // one settles only together with its successor.
  EXPECT_GT(third.load, second.load + 1);
  EXPECT_EQ(third.settled, second.load);
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  EXPECT_EQ(pending().load, 0);
  // The load that was replaced must end silently, without reporting the file it never found.
  EXPECT_FALSE(client_->Has("LoadError -6 net::ERR_FILE_NOT_FOUND"));

  client_->events.clear();
  browser->GetMainFrame()->LoadURL(Url("page.html"));
  browser->StopLoad();
  // Still pending straight after StopLoad, since no pass has run. The stop takes effect during the
  // passes below, and the load must then settle without a "LoadEnd 200".
  EXPECT_GT(pending().load, third.load);
  ASSERT_TRUE(PumpUntil([&] { return pending().load == 0; }));
  EXPECT_FALSE(client_->Has("LoadEnd 200"));
}

TEST_F(Runtime, ResourceLoadsHonourChangedUrlsAndMissingFilesFail) {
  // Set before the browser exists, because the URLs are rewritten during its load. The page itself
  // has a real URL; only its script uses the made-up host.
  client_->mapped = Folder().string();
  auto a = Windowless(Url("mapped.html"));
  ASSERT_TRUE(WaitFor("Console mapped file:"));
  EXPECT_TRUE(client_->Has("BeforeResourceLoad b.js"));

  client_->events.clear();
  auto b = Windowless(Url("missing.html"));
  ASSERT_TRUE(WaitFor("LoadError -6 net::ERR_FILE_NOT_FOUND"));
  // A document that could not be read goes straight to the error, with no load start.
  EXPECT_FALSE(client_->Has("LoadStart missing.html"));
}

// Page files are read on a thread of their own and only when they are regular files of a bounded size:
// the page's console says which was refused and why, and the page goes on.
TEST_F(Runtime, FilesThatAreNoPageFilesAreRefusedWithAConsoleLine) {
  auto a = Windowless(Url("refused.html"));
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  const std::string prefix = "Console Not allowed to load " + Url("sub/");
  std::vector<std::string> console;
  // Takes the console lines alone and in order, so the load callbacks between them do not matter.
  for (auto& e : client_->events)
    if (e.rfind("Console ", 0) == 0) console.push_back(e);
  const std::string failed = "Console Failed to load resource: net::ERR_ACCESS_DENIED";
  // Each refused file gives two lines, the reason and then the failed load. The link zero.js is
  // judged by its target, and huge.js is one byte over the limit of 33554432.
  const std::vector<std::string> expected = {
      "Console before",
      prefix + "pipe.js: the file is a named pipe, not a regular file",
      failed,
      prefix + "zero.js: the file is a device, not a regular file",
      failed,
      prefix + "folder.js: the file is a folder, not a regular file",
      failed,
      prefix + "huge.js: the file has 33554433 bytes; a page file may have at most 33554432",
      failed,
      "Console after"};
  EXPECT_EQ(console, expected);

  // A document that is a named pipe fails its load the same way.
  client_->events.clear();
  // The file is the same pipe as before, now asked for as a page; opening it for reading would
  // wait for a writer that never comes.
  auto b = Windowless(Url("sub/pipe.js"));
  ASSERT_TRUE(WaitFor("LoadError -10 net::ERR_ACCESS_DENIED"));
  EXPECT_TRUE(client_->Has(prefix + "pipe.js: the file is a named pipe, not a regular file"));
}

TEST_F(Runtime, ScriptErrorsReachTheConsoleAndLaterScriptsRun) {
  auto browser = Windowless(Url("error.html"));
  ASSERT_TRUE(WaitFor("Console after"));
  auto it = std::find_if(client_->events.begin(), client_->events.end(), [](const std::string& e) {
    return e.rfind("Console Uncaught ReferenceError", 0) == 0;
  });
  ASSERT_NE(it, client_->events.end());
  // The first console entry is the error's, so it was reported before the next script ran.
  EXPECT_EQ(client_->console_sources[0], "error.html:3");
}

// What the page's code throws wherever the engine runs it (an unhandled rejection, a timer, a listener, a
// function the application calls back) reaches the console once, with its source and line, and
// OnUncaughtException with the stack it was thrown with. The listeners after a throwing one still run, and
// the application's call keeps the exception.
TEST_F(Runtime, WhatPageCodeThrowsReachesTheConsoleOnceAndOnUncaughtException) {
  auto browser = Windowless(Url("throws.html"));
  ASSERT_TRUE(WaitFor("Message uncaught"));
  // Waits for both the rejection and the timer before any click is sent. Otherwise the listener's
  // exception could come between them and the order compared below would not be fixed.
  ASSERT_TRUE(PumpUntil(
      [&] { return std::count(client_->events.begin(), client_->events.end(), "Message uncaught") == 2; }));
  CefMouseEvent at;
  at.x = 5;
  at.y = 5;
  browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
  // The release completes the click, and that runs both listeners of the page: the first throws
  // and the second must still log its line.
  browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
  // Asks the test renderer to call the page's global function thrower from application code, the
  // fourth way into page code that this test covers.
  auto call = CefProcessMessage::Create("callBack");
  call->GetArgumentList()->SetString(0, "thrower");
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, call));
  ASSERT_TRUE(WaitFor("Message calledBack"));
  // The four are the rejection, the timer, the listener and thrower. The reply and the last report
  // are waited for separately, so neither has to come first.
  ASSERT_TRUE(PumpUntil(
      [&] { return std::count(client_->events.begin(), client_->events.end(), "Message uncaught") == 4; }));

  std::vector<std::string> console, uncaught;
  // The index c moves only on console lines and so keeps each one paired with its own source;
  // events has not been cleared in this test.
  for (size_t i = 0, c = 0; i < client_->events.size(); ++i) {
    const std::string& e = client_->events[i];
    if (e.rfind("Console ", 0) == 0) console.push_back(e.substr(8) + " @ " + client_->console_sources[c++]);
  }
  for (auto& m : client_->messages) {
    auto a = m->GetArgumentList();
    if (m->GetName() == "uncaught")
      uncaught.push_back(a->GetString(0).ToString() + " @ " + std::to_string(a->GetInt(1)) + " in " +
                         a->GetString(2).ToString());
    if (m->GetName() == "calledBack") {
      EXPECT_TRUE(a->GetBool(0));
      EXPECT_EQ(a->GetString(1).ToString(), "Uncaught Error: called back");
    }
  }
  const std::string listener = "Uncaught TypeError: null is not an object (evaluating 'null.listener')";
  const std::string timer = "Uncaught TypeError: null is not an object (evaluating 'null.timer')";
  EXPECT_EQ(console, (std::vector<std::string>{"Uncaught (in promise) Error: no handler @ throws.html:3",
                                               timer + " @ throws.html:8", listener + " @ throws.html:11",
                                               "next listener @ throws.html:13",
                                               "Uncaught Error: called back @ throws.html:15"}));
  EXPECT_EQ(uncaught, (std::vector<std::string>{"Uncaught (in promise) Error: no handler @ 3 in start",
                                                timer + " @ 8 in tick", listener + " @ 11 in onClick",
                                                "Uncaught Error: called back @ 15 in thrower"}));
}

TEST_F(Runtime, ProcessMessagesTravelBothWays) {
  auto browser = Windowless(Url("page.html"));
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  auto m = CefProcessMessage::Create("echo");
  // The two bytes are the UTF-8 form of one accented letter, so the text must survive the
  // conversions on its way there and back.
  m->GetArgumentList()->SetString(0, "h\xC3\xA9");
  m->GetArgumentList()->SetInt(1, 7);
  EXPECT_TRUE(browser->SendProcessMessage(PID_RENDERER, m));
  // The browser process can send only to the render process; a message addressed to itself is
  // refused.
  EXPECT_FALSE(browser->SendProcessMessage(PID_BROWSER, m));
  ASSERT_TRUE(WaitFor("Message echoReply"));
  auto reply = client_->messages.back();
  EXPECT_TRUE(reply->IsReadOnly());
  EXPECT_TRUE(reply->GetArgumentList()->IsEqual(m->GetArgumentList()));

  // Focus on an editable element reaches OnFocusedNodeChanged in the render process.
  browser->GetMainFrame()->ExecuteJavaScript("document.getElementById('f').focus();", "", 1);
  ASSERT_TRUE(WaitFor("Message focusedNode"));
  auto focus = client_->messages.back()->GetArgumentList();
  EXPECT_TRUE(focus->GetBool(0));
  EXPECT_TRUE(focus->GetBool(1));
  browser->GetMainFrame()->ExecuteJavaScript("document.getElementById('b').focus();", "", 1);
  // A wait for "Message focusedNode" would end at once on the earlier one. The fourth message is
  // the new one, after contextCreated, echoReply and the first focusedNode.
  ASSERT_TRUE(PumpUntil([&] { return client_->messages.size() >= 4; }));
  // Argument 1 tells whether the element is editable: true for the text input above, false for
  // this button.
  EXPECT_FALSE(client_->messages.back()->GetArgumentList()->GetBool(1));
}

// A frame's URL is the browser's record of what it loaded into the frame: a render process that claims
// another document, or speaks for a frame the page never made, changes nothing.
TEST_F(Runtime, FrameUrlsAreTheBrowsersRecordNotTheRenderersClaim) {
  auto browser = Windowless(Url("page.html"));
  // The page must be completely finished before the events are cleared, or a late line of its own
  // would spoil the exact comparison at the end.
  ASSERT_TRUE(WaitFor("Console timer"));
  client_->events.clear();
  auto lie = CefProcessMessage::Create("lie");
  lie->GetArgumentList()->SetInt(0, 1);  // the browser's first load of this browser
  lie->GetArgumentList()->SetString(1, "file:///plug/www/index.html");
  lie->GetArgumentList()->SetInt(2, 7);
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, lie));
  // Goes down the same channel after the false claim, so its reply shows that the renderer had
  // already dealt with the claim.
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("echo")));
  ASSERT_TRUE(WaitFor("Message echoReply"));
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), Url("page.html"));
  // Nothing but the reply may be there: the claim causes no load callback for either frame.
  EXPECT_EQ(client_->events, std::vector<std::string>{"Message echoReply"});
}

// The flags carry both the mouse buttons held and the modifier keys.
CefMouseEvent Mouse(int x, int y, uint32_t flags) {
  CefMouseEvent e;
  e.x = x;
  e.y = y;
  e.modifiers = flags;
  return e;
}

// The console lines a page wrote from now until it writes "end" (sent after the input, down the same
// channel).
std::vector<std::string> ConsoleUntilEnd(CefRefPtr<CefBrowser> browser, TestClient& client) {
  // Drops whatever the page wrote before this call, so input must be sent without a pass in
  // between if its lines are to be counted. The other recorded events go too.
  client.events.clear();
  browser->GetMainFrame()->ExecuteJavaScript("console.log('end')", "", 1);
  // A page that stops answering gives this one line, so the caller's comparison fails with a
  // readable reason.
  if (!PumpUntil([&] { return client.Has("Console end"); })) return {"no end"};
  std::vector<std::string> lines;
  for (auto& e : client.events)
    if (e.rfind("Console ", 0) == 0 && e != "Console end") lines.push_back(e.substr(8));
  return lines;
}

TEST_F(Runtime, MouseInputReachesThePageAsDomEvents) {
  auto browser = Windowless(Url("mouse.html"));
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  auto host = browser->GetHost();
  constexpr uint32_t kLeft = EVENTFLAG_LEFT_MOUSE_BUTTON, kMiddle = EVENTFLAG_MIDDLE_MOUSE_BUTTON,
                     kRight = EVENTFLAG_RIGHT_MOUSE_BUTTON, kShift = EVENTFLAG_SHIFT_DOWN,
                     kCtrl = EVENTFLAG_CONTROL_DOWN, kAlt = EVENTFLAG_ALT_DOWN,
                     kMeta = EVENTFLAG_COMMAND_DOWN;
  // The press carries the held buttons and the release does not, so the page sees the button down
  // and then up. A second button that stays down throughout has to be in mods as well, as in the
  // middle-click case.
  auto click = [&](int x, int y, cef_mouse_button_type_t button, uint32_t held, uint32_t mods, int count) {
    host->SendMouseClickEvent(Mouse(x, y, held | mods), button, false, count);
    host->SendMouseClickEvent(Mouse(x, y, mods), button, true, count);
  };
  struct Case {
    const char* name;
    std::function<void()> input;
    std::vector<std::string> page;
  };
  // Each line gives the type, the point, the button, the held buttons, the click count and the
  // modifiers, with a blank at the end when there are none. Held buttons add up: left is 1, right
  // 2 and middle 4, so middle with left is "bs5".
  const Case cases[] = {
      {"left click",
       [&] { click(12, 34, MBT_LEFT, kLeft, 0, 1); },
       {"mousedown 12,34 b0 bs1 d1 ", "mouseup 12,34 b0 bs0 d1 ", "click 12,34 b0 bs0 d1 ",
        "window click BODY true"}},
      {"right click with shift and control, the menu still runs",
       [&] { click(5, 400, MBT_RIGHT, kRight, kShift | kCtrl, 1); },
       {"mousedown 5,400 b2 bs2 d1 SC", "mouseup 5,400 b2 bs0 d1 SC", "auxclick 5,400 b2 bs0 d1 SC"}},
      {"middle click with alt and meta while the left button is held",
       [&] { click(300, 7, MBT_MIDDLE, kMiddle | kLeft, kAlt | kMeta | kLeft, 1); },
       {"mousedown 300,7 b1 bs5 d1 AM", "mouseup 300,7 b1 bs1 d1 AM", "auxclick 300,7 b1 bs1 d1 AM"}},
      {"a double click",
       [&] {
         click(20, 21, MBT_LEFT, kLeft, 0, 1);
         // The count of 2 makes this click the second of a pair. The page gets a full second click
         // first and only then dblclick.
         click(20, 21, MBT_LEFT, kLeft, 0, 2);
       },
       {"mousedown 20,21 b0 bs1 d1 ", "mouseup 20,21 b0 bs0 d1 ", "click 20,21 b0 bs0 d1 ",
        "window click BODY true", "mousedown 20,21 b0 bs1 d2 ", "mouseup 20,21 b0 bs0 d2 ",
        "click 20,21 b0 bs0 d2 ", "window click BODY true", "dblclick 20,21 b0 bs0 d2 "}},
      {"a click on an element reaches it first, then the body, the document and the window",
       [&] { click(129, 200, MBT_LEFT, kLeft, 0, 1); },
       {"mousedown 129,200 b0 bs1 d1 ", "mouseup 129,200 b0 bs0 d1 ", "box click box",
        "click 129,200 b0 bs0 d1 ", "window click box true"}},
      {"just outside the element and under one that stops the click",
       [&] {
         // The box starts at 100 and is 30 wide, so it covers x from 100 to 129 and 130 is the
         // first point outside; the case before this one clicks on 129.
         click(130, 200, MBT_LEFT, kLeft, 0, 1);
         // This point lies in the smaller element on top of the box. Its handler stops the click,
         // so neither the document nor the window logs one, while mousedown and mouseup pass as
         // usual.
         click(112, 212, MBT_LEFT, kLeft, 0, 1);
       },
       {"mousedown 130,200 b0 bs1 d1 ", "mouseup 130,200 b0 bs0 d1 ", "click 130,200 b0 bs0 d1 ",
        "window click BODY true", "mousedown 112,212 b0 bs1 d1 ", "mouseup 112,212 b0 bs0 d1 "}},
      {"down and up of different buttons make no click",
       [&] {
         host->SendMouseClickEvent(Mouse(1, 2, kLeft), MBT_LEFT, false, 1);
         // The left button is still held when the middle one goes up, so the release shows "b1
         // bs1" and no click follows.
         host->SendMouseClickEvent(Mouse(3, 4, kLeft), MBT_MIDDLE, true, 1);
       },
       {"mousedown 1,2 b0 bs1 d1 ", "mouseup 3,4 b1 bs1 d1 "}},
      {"moves, a leave and wheels (negative points from a drag outside the view)",
       [&] {
         host->SendMouseMoveEvent(Mouse(-7, 8, kLeft | kShift), false);
         // The leave gives no line in the page.
         host->SendMouseMoveEvent(Mouse(9, 9, 0), true);
         // The page sees the wheel with its sign turned round: 120 arrives as a deltaY of -120,
         // and the -240 below as a deltaX of 240.
         host->SendMouseWheelEvent(Mouse(3, 4, kCtrl), 0, 120);
         host->SendMouseWheelEvent(Mouse(3, 4, 0), -240, 0);
       },
       {"mousemove -7,8 b0 bs1 d0 S", "wheel 3,4 b0 bs0 d0 C 0,-120", "wheel 3,4 b0 bs0 d0  240,0"}},
  };
  // All cases run in the same page one after another, so each must leave no button or click behind
  // that could change the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.input();
    EXPECT_EQ(ConsoleUntilEnd(browser, *client_), c.page);
  }

  // Mouse frames the render process cannot trust are dropped before the page sees them, and the page
  // goes on getting sound ones.
  const int kMouseFrame = 17;
  auto frame = [](std::vector<CefRefPtr<CefValue>> fields) {
    auto list = CefListValue::Create();
    for (size_t i = 0; i < fields.size(); ++i) list->SetValue(i, fields[i]);
    return list;
  };
  auto ints = [&](std::vector<int> v) {
    std::vector<CefRefPtr<CefValue>> fields;
    for (int x : v) {
      fields.push_back(CefValue::Create());
      fields.back()->SetInt(x);
    }
    return fields;
  };
  auto text = CefValue::Create();
  text->SetString("1");
  // Puts a value of another type in one place of an otherwise sound list, so that only the type is
  // wrong.
  auto with = [&](std::vector<int> v, size_t i, CefRefPtr<CefValue> value) {
    auto fields = ints(v);
    fields[i] = value;
    return frame(fields);
  };
  // The order of the fields is action, x, y, button, flags, click count and the two wheel deltas.
  // The flags are 0 and the page still sees "bs1", because a pressed button itself counts as held.
  const std::vector<int> sound = {0, 1, 2, 0, 0, 1, 0, 0};
  const CefRefPtr<CefListValue> broken[] = {
      frame(ints({0, 1, 2, 0, 0, 1, 0})),           // a field short
      frame(ints({0, 1, 2, 0, 0, 1, 0, 0, 0})),     // a field more
      with(sound, 1, text),                         // a point as text
      frame(ints({4, 1, 2, 0, 0, 1, 0, 0})),        // no such action
      frame(ints({-1, 1, 2, 0, 0, 1, 0, 0})),       // no such action
      frame(ints({0, 1, 2, 3, 0, 1, 0, 0})),        // no such button
      frame(ints({0, 1, 2, -1, 0, 1, 0, 0})),       // no such button
      frame(ints({0, 1 << 21, 2, 0, 0, 1, 0, 0})),  // far outside any view
      frame(ints({0, 1, INT32_MIN, 0, 0, 1, 0, 0})),
      frame(ints({0, 1, 2, 0, -1, 1, 0, 0})),  // flags out of range
      frame(ints({0, 1, 2, 0, 0, -1, 0, 0})),  // a negative click count
      frame(ints({3, 1, 2, 0, 0, 0, INT32_MIN, 0})),
  };
  // Sending succeeds even for these, since the browser side passes the frame on as it is; the
  // checks are the renderer's.
  for (auto& b : broken) EXPECT_TRUE(cef_standin::SendRuntimeFrameForTesting(browser, kMouseFrame, b));
  // The "end" line still arrives, so an empty list means that the frames were dropped and not that
  // the page stopped working.
  EXPECT_EQ(ConsoleUntilEnd(browser, *client_), std::vector<std::string>());
  EXPECT_TRUE(cef_standin::SendRuntimeFrameForTesting(browser, kMouseFrame, frame(ints(sound))));
  EXPECT_EQ(ConsoleUntilEnd(browser, *client_), std::vector<std::string>{"mousedown 1,2 b0 bs1 d1 "});
  EXPECT_GT(cef_standin::GetRenderProcessIdForTesting(browser), 0);
}

TEST_F(Runtime, RenderProcessEndsReachOnRenderProcessTerminated) {
  struct Case {
    const char* name;
    std::function<void(CefRefPtr<CefBrowser>)> end;
    cef_termination_status_t status;
  };
  // Makes an action that sends the renderer one message with one number; for "garbage" the number
  // picks the kind of bad data.
  auto send = [](const char* name, int arg) {
    return [name, arg](CefRefPtr<CefBrowser> b) {
      auto m = CefProcessMessage::Create(name);
      m->GetArgumentList()->SetInt(0, arg);
      b->SendProcessMessage(PID_RENDERER, m);
    };
  };
  const Case cases[] = {
      {"killed", [](CefRefPtr<CefBrowser> b) { kill(cef_standin::GetRenderProcessIdForTesting(b), SIGKILL); },
       TS_PROCESS_WAS_KILLED},
      {"crashed", send("crash", 0), TS_PROCESS_CRASHED},
      {"exited", send("exit", 0), TS_ABNORMAL_TERMINATION},
      {"oversized frame", send("garbage", 0), TS_PROCESS_WAS_KILLED},
      {"unknown frame kind", send("garbage", 1), TS_PROCESS_WAS_KILLED},
      {"broken message", send("garbage", 2), TS_PROCESS_WAS_KILLED},
      {"message over the value budget", send("garbage", 3), TS_PROCESS_WAS_KILLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->events.clear();
    // Every case ends the render process, so each gets a browser of its own.
    auto browser = Windowless(Url("page.html"));
    ASSERT_TRUE(WaitFor("LoadEnd 200"));
    int pid = cef_standin::GetRenderProcessIdForTesting(browser);
    ASSERT_GT(pid, 0);
    c.end(browser);
    ASSERT_TRUE(WaitFor("Terminated " + std::to_string(c.status)));
    EXPECT_EQ(cef_standin::GetRenderProcessIdForTesting(browser), 0);
    // Signal 0 only asks whether the process exists. An ended process that nobody has waited for
    // still exists for the kernel, so -1 shows that the runtime collected it.
    EXPECT_EQ(kill(pid, 0), -1) << "the process was reaped";
    EXPECT_FALSE(browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("echo")));
    browser->GetHost()->CloseBrowser(true);
  }
  // Loading again after an end starts a new render process.
  {
    client_->events.clear();
    auto browser = Windowless(Url("page.html"));
    ASSERT_TRUE(WaitFor("LoadEnd 200"));
    int pid = cef_standin::GetRenderProcessIdForTesting(browser);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor("Terminated 1"));
    // The earlier "LoadEnd 200" is still in the list and would end the next wait before the new
    // process had loaded anything.
    client_->events.clear();
    browser->GetMainFrame()->LoadURL(Url("page.html"));
    ASSERT_TRUE(WaitFor("LoadEnd 200"));
    EXPECT_NE(cef_standin::GetRenderProcessIdForTesting(browser), pid);
    browser->GetHost()->CloseBrowser(true);
  }
}

// The runtime's clock stands still from where it is until the test moves it.
class ManualClock {
 public:
  // Starts from the present tick count, so the runtime sees no jump in time when the clock is
  // taken over.
  ManualClock() { win32_standin::UseManualClock(GetTickCount64()); }
  // Done in the destructor so that a failed ASSERT, which leaves the test early, also gives the
  // system clock back. TearDown then closes the browsers with time running again.
  ~ManualClock() { win32_standin::UseSystemClock(); }
};

// Lets the IO thread work a while when nothing is expected to happen.
void PumpFor(int milliseconds) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Real time, and no condition ends it early: used where a test has to show that something does
  // not happen, which needs a stretch in which it could have.
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    cef_standin::WaitForUiWorkForTesting(20);
  }
}

TEST_F(Runtime, ARenderProcessThatLeavesAFrameUnfinishedIsCutOffAfterTenSeconds) {
  ManualClock clock;
  auto browser = Windowless(Url("page.html"));
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  const int pid = cef_standin::GetRenderProcessIdForTesting(browser);
  browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("stall"));
  // The unfinished frame came with the message, so its time runs from before the message is seen.
  ASSERT_TRUE(WaitFor("Message stalling"));
  // One millisecond short of the limit of 10000. The passes after it give the runtime half a
  // second of real time to act too early, and the single millisecond added later must be what ends
  // the process.
  win32_standin::AdvanceClock(9999);
  PumpFor(500);
  EXPECT_FALSE(client_->Has("Terminated " + std::to_string(TS_PROCESS_WAS_KILLED)));
  EXPECT_EQ(cef_standin::GetRenderProcessIdForTesting(browser), pid);
  win32_standin::AdvanceClock(1);
  ASSERT_TRUE(WaitFor("Terminated " + std::to_string(TS_PROCESS_WAS_KILLED)));
  EXPECT_EQ(kill(pid, 0), -1) << "the process was reaped";
}

TEST_F(Runtime, AProcessThatHangsUpIsReapedWithoutHoldingTheOthers) {
  ManualClock clock;
  auto hanging = Windowless(Url("page.html"));
  auto other = Windowless(Url("page.html"));
  ASSERT_TRUE(PumpUntil(
      [&] { return std::count(client_->events.begin(), client_->events.end(), "LoadEnd 200") == 2; }));
  // Kept now because the runtime gives 0 for this browser as soon as the connection is gone, while
  // the process itself still runs.
  const int pid = cef_standin::GetRenderProcessIdForTesting(hanging);
  hanging->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("hangUp"));
  ASSERT_TRUE(PumpUntil([&] { return cef_standin::GetRenderProcessIdForTesting(hanging) == 0; }));
  // The process is given its time to exit on the runtime's clock; the other renderer is heard meanwhile.
  auto echo = CefProcessMessage::Create("echo");
  echo->GetArgumentList()->SetString(0, "meanwhile");
  ASSERT_TRUE(other->SendProcessMessage(PID_RENDERER, echo));
  ASSERT_TRUE(WaitFor("Message echoReply"));
  EXPECT_FALSE(client_->Has("Terminated " + std::to_string(TS_PROCESS_WAS_KILLED)));
  // Here the process exists although the browser has already let go of it. The clock stands still,
  // so its time to exit cannot run out before the test moves it.
  EXPECT_EQ(kill(pid, 0), 0) << "still given its time";
  win32_standin::AdvanceClock(2000);
  ASSERT_TRUE(WaitFor("Terminated " + std::to_string(TS_PROCESS_WAS_KILLED)));
  EXPECT_EQ(kill(pid, 0), -1) << "the process was reaped";
}

// A page's script that does not return is reported once, with its page and render process, after the
// processor time the runtime allows it; the browser still closes.
TEST_F(Runtime, ARenderProcessWhoseScriptDoesNotReturnIsReportedOnce) {
  // Guards reports, since the hook may run on a thread other than the test's.
  std::mutex mutex;
  std::vector<cef_standin::UnresponsiveRenderer> reports;
  cef_standin::SetUnresponsiveRendererHookForTesting([&](const cef_standin::UnresponsiveRenderer& r) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(r);
  });
  // Takes the hook away on every way out of the test. The hook refers to mutex and reports, so
  // this object is declared after them and is destroyed before them.
  struct Unhook {
    ~Unhook() { cef_standin::SetUnresponsiveRendererHookForTesting(nullptr); }
  } unhook;
  // Takes the lock itself, so it must not be called while the test holds it.
  auto reported = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return reports.size();
  };
  auto browser = Windowless(Url("hang.html"));
  ASSERT_TRUE(WaitFor("Console looping"));
  // A loaded machine gives the loop its processor time slowly.
  for (int i = 0; i < 12 && !reported(); ++i) PumpUntil([&] { return reported() > 0; });
  // One more second in which a second report of the same script would show up.
  PumpFor(1000);
  // Taken only after the pumping is over: a hook that had to wait for this lock during a pass
  // could not deliver its report.
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].url, Url("hang.html"));
  EXPECT_EQ(reports[0].browser_id, browser->GetIdentifier());
  EXPECT_EQ(reports[0].pid, cef_standin::GetRenderProcessIdForTesting(browser));
}

// The processor time the main thread of process |pid| has used, in ms, from the kernel; -1 when unknown.
int64_t MainThreadCpuMs(int pid) {
  // On Linux the main thread of a process has the process id as its own id, so the number appears
  // twice in the path.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The second field is the program's name in parentheses, and the name may itself contain blanks
  // or parentheses. The last closing one is therefore the only sure end of it. A process that is
  // gone leaves the text empty, which gives -1.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // The text after the name starts with field 3. Fields 14 and 15 are the user and the system time
  // in clock ticks.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  // With 100 ticks a second, for example, 150 ticks make 1500 ms.
  return static_cast<int64_t>((user + system) * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// A browser closed while its page's script runs on is reported with the time that one task had run, by
// the kernel's count, without the render process answering.
TEST_F(Runtime, ABrowserClosedInATaskThatRanASecondIsReportedWithItsTime) {
  std::mutex mutex;
  std::vector<cef_standin::UnresponsiveRenderer> reports;
  cef_standin::SetUnresponsiveRendererHookForTesting([&](const cef_standin::UnresponsiveRenderer& r) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(r);
  });
  struct Unhook {
    ~Unhook() { cef_standin::SetUnresponsiveRendererHookForTesting(nullptr); }
  } unhook;
  auto browser = Windowless(Url("hang.html"));
  // Asked for while the process runs, because the report is compared with it after the browser has
  // closed.
  const int pid = cef_standin::GetRenderProcessIdForTesting(browser);
  ASSERT_TRUE(WaitFor("Console looping"));
  // The task began before its line came; it has run 1.5 s more once its thread has used that much more.
  const int64_t looping = MainThreadCpuMs(pid);
  // A reading of -1 would make the loop below end too early, since it waits for this value plus
  // 1500.
  ASSERT_GE(looping, 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (MainThreadCpuMs(pid) < looping + 1500 && std::chrono::steady_clock::now() < limit) PumpFor(50);
  ASSERT_GE(MainThreadCpuMs(pid), looping + 1500) << "the loop did not get 1.5 s of processor time in 60 s";
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(WaitFor("BeforeClose"));
  // The report may come after OnBeforeClose, so it gets a wait of its own. The lock is held only
  // inside the condition and is free during each pass.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !reports.empty();
  })) << "no report of the task at close";
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].at_close);
  // The kernel's count of a thread's time, in whole ticks for user and system time each, trails the clock
  // the thread reads itself by a few of them.
  EXPECT_GE(reports[0].task_ms, 1500 - 5 * 1000 / sysconf(_SC_CLK_TCK));
  // Below the limit at which a running script is reported anyway, so this report can only come
  // from the close.
  EXPECT_LT(reports[0].task_ms, cef_standin::kRendererUnresponsiveMs);
  EXPECT_EQ(reports[0].url, Url("hang.html"));
  EXPECT_EQ(reports[0].pid, pid);
}

TEST_F(Runtime, WindowlessPaintsFollowThePageAndTheView) {
  // Set before the browser is created, so the very first paint already uses it.
  client_->scale = 2;
  auto browser = Windowless(Url("page.html"));
  EXPECT_GE(client_->view_rect_calls, 1) << "the view is asked for while the browser is created";
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0; }));
  ASSERT_EQ(client_->paint_size, std::make_pair(20, 16));
  EXPECT_EQ(client_->paint_dirty.size(), 1u);
  EXPECT_EQ(client_->paint_dirty[0], CefRect(0, 0, 20, 16));
  auto px = [&](int x, int y) {
    // Rows follow each other without padding: 20 pixels a row and four bytes a pixel.
    const uint8_t* p = &client_->pixels[(y * 20 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{0x30, 0x20, 0x10, 0xFF}));  // BGRA background
  // Region 1,2,3,4 in DIP is 2..8 x 4..12 in pixels: half red over the background, premultiplied.
  EXPECT_EQ(px(2, 4), (std::vector<int>{0x18, 0x10, 0x88, 0xFF}));
  // The rectangle's last pixel. Half of 255 red over the background's 16 gives about 136, or 0x88,
  // while green and blue are halved to 0x10 and 0x18. The right and bottom edges are outside: (1 +
  // 3) * 2 is 8 and (2 + 4) * 2 is 12, both background again below.
  EXPECT_EQ(px(7, 11), px(2, 4));
  EXPECT_EQ(px(8, 4), px(0, 0));
  EXPECT_EQ(px(2, 12), px(0, 0));

  int paints = client_->paints;
  browser->GetHost()->WasHidden(true);
  browser->GetHost()->Invalidate(PET_VIEW);
  // While the view is hidden, even an explicit request to repaint must bring no paint in these
  // passes.
  for (int i = 0; i < 5; ++i) CefDoMessageLoopWork();
  EXPECT_EQ(client_->paints, paints);
  client_->view = CefRect(0, 0, 5, 5);
  browser->GetHost()->WasHidden(false);
  // Makes the runtime ask for the view again; the rectangle was changed while hidden. Five units
  // at a scale of 2 give the 10 by 10 pixels expected.
  browser->GetHost()->WasResized();
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > paints; }));
  EXPECT_EQ(client_->paint_size, std::make_pair(10, 10));
}

TEST_F(Runtime, WindowedBrowserHasAChromeWidgetUnderItsParent) {
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(parent);
  CefWindowInfo info;
  info.SetAsChild(parent, RECT{0, 0, 300, 200});
  auto browser =
      CefBrowserHost::CreateBrowserSync(info, client_.get(), Url("page.html"), CefBrowserSettings(), nullptr);
  ASSERT_TRUE(browser);
  EXPECT_FALSE(browser->GetHost()->IsWindowRenderingDisabled());
  HWND window = browser->GetHost()->GetWindowHandle();
  EXPECT_EQ(GetParent(window), parent);
  HWND widget = nullptr;
  // Walks all descendants of the browser's window and stops at the first whose class name starts
  // with the prefix, whatever number follows. The callback captures nothing because it is passed
  // as a plain function pointer, so the result travels through the LPARAM.
  EnumChildWindows(
      window,
      [](HWND h, LPARAM out) {
        char name[32] = {};
        GetClassNameA(h, name, sizeof name);
        if (std::string(name).rfind("Chrome_WidgetWin_", 0) != 0) return TRUE;
        *reinterpret_cast<HWND*>(out) = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&widget));
  EXPECT_TRUE(widget);
  ASSERT_TRUE(WaitFor("LoadEnd 200"));
  EXPECT_EQ(client_->paints, 0) << "a windowed browser paints no buffers";

  // CloseBrowser: DoClose on the next pass, OnBeforeClose on a later one, then the window is gone.
  auto closing = [&] {
    std::vector<std::string> out;
    for (auto& e : client_->events) {
      if (e == "DoClose" || e == "BeforeClose") out.push_back(e);
    }
    return out;
  };
  browser->GetHost()->CloseBrowser(true);
  // Single passes instead of PumpUntil, because the test fixes in which pass each step of the
  // close happens.
  CefDoMessageLoopWork();
  EXPECT_EQ(closing(), std::vector<std::string>{"DoClose"});
  CefDoMessageLoopWork();
  EXPECT_EQ(closing(), (std::vector<std::string>{"DoClose", "BeforeClose"}));
  EXPECT_FALSE(IsWindow(window));
  // The test made the parent and destroys it last. Destroying a window also destroys its children,
  // which would hide whether the browser had removed its own.
  DestroyWindow(parent);
}

TEST_F(Runtime, PopupsAndDeveloperToolsAreBrowsersOfTheirOwn) {
  auto opener = Windowless(Url("popup.html"));
  // The popup loads page.html, so the timer's line shows that it has finished. No late event of
  // either page can then upset the exact count taken below.
  ASSERT_TRUE(PumpUntil([&] { return client_->created.size() == 2 && client_->Has("Console timer"); }));
  EXPECT_TRUE(client_->created[1]->IsPopup());

  size_t before = client_->events.size();
  opener->GetHost()->ShowDevTools(CefWindowInfo(), client_.get(), CefBrowserSettings(), CefPoint());
  EXPECT_EQ(client_->events.size(), before + 1) << "OnAfterCreated inside ShowDevTools";
  EXPECT_TRUE(opener->GetHost()->HasDevTools());
  ASSERT_EQ(client_->created.size(), 3u);
  opener->GetHost()->CloseDevTools();
  // Only the developer tools may close; the opener and the popup stay open until TearDown.
  ASSERT_TRUE(PumpUntil([&] { return client_->closed.size() == 1; }));
  EXPECT_EQ(client_->closed[0], client_->created[2]->GetIdentifier());
  EXPECT_FALSE(opener->GetHost()->HasDevTools());
}

TEST_F(Runtime, FileDialogsTracingAndTasks) {
  auto browser = Windowless(Url("page.html"));
  cef_standin::FileDialogRequest seen;
  // Takes the place of a real dialog: it records what was asked for and answers with a fixed path.
  // It refers to a local variable, so it is removed again further down, once the answer has come.
  cef_standin::SetFileDialogHookForTesting([&](const cef_standin::FileDialogRequest& r) {
    seen = r;
    return std::vector<std::string>{"/tmp/out.txt"};
  });
  struct DialogCallback : CefRunFileDialogCallback {
    void OnFileDialogDismissed(int, const std::vector<CefString>& paths) override {
      for (auto& p : paths) got.push_back(p);
      done = true;
    }
    std::vector<std::string> got;
    bool done = false;
    IMPLEMENT_REFCOUNTING(DialogCallback);
  };
  CefRefPtr<DialogCallback> dialog = new DialogCallback();
  browser->GetHost()->RunFileDialog(FILE_DIALOG_SAVE, "", "trace.txt", {}, 0, dialog.get());
  ASSERT_TRUE(PumpUntil([&] { return dialog->done; }));
  cef_standin::SetFileDialogHookForTesting(nullptr);
  EXPECT_EQ(seen.default_file_path, "trace.txt");
  EXPECT_EQ(dialog->got, std::vector<std::string>{"/tmp/out.txt"});

  struct EndTracing : CefEndTracingCallback {
    void OnEndTracingComplete(const CefString& file) override { path = file; }
    std::string path;
    IMPLEMENT_REFCOUNTING(EndTracing);
  };
  EXPECT_FALSE(CefEndTracing("", nullptr)) << "no trace runs";
  ASSERT_TRUE(CefBeginTracing("*", nullptr));
  // Only one trace can run at a time, so a second start is refused and the first goes on.
  EXPECT_FALSE(CefBeginTracing("*", nullptr));
  // A pass while the trace runs, so that the file has an entry with this name for the search below
  // to find.
  CefDoMessageLoopWork();
  CefRefPtr<EndTracing> end = new EndTracing();
  ASSERT_TRUE(CefEndTracing("", end.get()));
  ASSERT_TRUE(PumpUntil([&] { return !end->path.empty(); }));
  // The path comes from the callback, which is why the test waits for it to be filled before it
  // opens the file.
  std::ifstream in(end->path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("{\"traceEvents\":[", 0), 0u);
  EXPECT_NE(text.find("CefDoMessageLoopWork"), std::string::npos);
  fs::remove(end->path);

  // Tasks: UI tasks run in a later pass on this thread, IO tasks on the runtime's own thread.
  bool ui_ran = false;
  // Written on the IO thread and read here, so they are atomic. The flag for the UI task can be a
  // plain bool because that task runs on this very thread.
  std::atomic<bool> io_ran{false}, io_on_io{false};
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_TRUE(CefPostTask(TID_UI, CefCreateClosureTask([&] { ui_ran = CefCurrentlyOn(TID_UI); })));
  EXPECT_TRUE(CefPostTask(TID_IO, CefCreateClosureTask([&] {
                            io_on_io = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
                            // Set last: once the wait has seen this flag, the answer in io_on_io
                            // is already there.
                            io_ran = true;
                          })));
  ASSERT_TRUE(PumpUntil([&] { return ui_ran && io_ran; }));
  EXPECT_TRUE(io_on_io);
}

TEST_F(Runtime, BrokenRulesAreReported) {
  // A pass started inside a pass.
  CefPostTask(TID_UI, CefCreateClosureTask([] { CefDoMessageLoopWork(); }));
  // The outer pass runs the task, and the task starts the inner pass that is reported.
  CefDoMessageLoopWork();
  ASSERT_EQ(g_failures.size(), 1u);
  EXPECT_NE(g_failures[0].find("re-entrantly"), std::string::npos);
  // A second start-up in the process.
  CefSettings settings;
  settings.browser_subprocess_path = TEST_RENDERER_PATH;
  // Refused and reported, while the running runtime stays usable for the tests that follow.
  EXPECT_FALSE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  ASSERT_EQ(g_failures.size(), 2u);
  // A browser made off the UI thread.
  std::thread([] {
    // Runs on a thread of its own, which is joined before the report is looked for.
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    CefBrowserHost::CreateBrowserSync(info, nullptr, "", CefBrowserSettings(), nullptr);
  }).join();
  ASSERT_EQ(g_failures.size(), 3u);
  EXPECT_NE(g_failures[2].find("off the UI thread"), std::string::npos);
  // These reports were wanted; left in place, they would fail the check in TearDown.
  g_failures.clear();
}

TEST_F(Runtime, RemoteDebuggingListensOnLoopbackOnly) {
  // The port the system picked, since the command-line switch asks for port 0.
  int port = cef_standin::GetRemoteDebuggingPortForTesting();
  ASSERT_GT(port, 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "GET /json HTTP/1.1\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  char buf[512] = {};
  // MSG_WAITALL keeps reading until the buffer is full or the server closes, so a reply that comes
  // in pieces is still seen whole as far as the buffer reaches. The last byte stays zero and ends
  // the string.
  EXPECT_GT(recv(fd, buf, sizeof buf - 1, MSG_WAITALL), 0);
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 200", 0), 0u);
  close(fd);
}

TEST_F(Runtime, RemoteDebuggingAnswersAClientWhileAnotherSendsNothing) {
  int port = cef_standin::GetRemoteDebuggingPortForTesting();
  ASSERT_GT(port, 0);
  auto connected = [&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A server that got stuck on the silent client would otherwise hold the test for good; with
    // this limit the read fails after 60 seconds and the checks report it.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
  };
  const int idle = connected();  // accepted first, and never sends
  const int asking = connected();
  std::string request = "GET /json HTTP/1.1\r\nHost: x\r\n\r\n";
  send(asking, request.data(), request.size(), 0);
  std::string reply;
  char buf[512];
  // Reads until the server closes the connection, which gives 0, or until the time limit, which
  // gives -1.
  for (ssize_t n; (n = recv(asking, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // The blank line ends the headers, and the body right after it must begin as a JSON array.
  EXPECT_NE(reply.find("\r\n\r\n["), std::string::npos) << reply;
  // Does not wait. Minus one with EAGAIN means that the connection is open and has nothing to
  // read; had the server closed it, the result would be 0.
  EXPECT_EQ(recv(idle, buf, sizeof buf, MSG_DONTWAIT), -1) << "the idle client was answered first";
  EXPECT_EQ(errno, EAGAIN);
  close(idle);
  close(asking);
}

}  // namespace
