// Frames inside a page, through the real helper as the render process: every frame has a context of its
// own with its own _halvyn object, the browser process sees each frame, replies, errors and notifications
// reach the frame's context, and a removed frame takes its callbacks, notifiers and error tasks with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "cef_app.h"
#include "cef_client.h"
#include "helper_engine.h"
#include "jsonx_markers.h"
#include "standin/cef_runtime_testing.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test programs running at the same time out of each other's files.
fs::path Root() { return fs::temp_directory_path() / ("halvyn-frames-" + std::to_string(getpid())); }
fs::path Www() { return Root() / "plugin" / "www"; }
using helper_engine::UrlOf;
using helper_engine::Write;
using PluginApp = helper_engine::BrowserApp;

// Copied out of the frame at the time of the event, so it can be checked after the frame has gone
// or moved on. A parent of 0 means that the frame has none.
struct LoadEvent {
  std::string what;  // "start" or "end"
  int64_t frame = 0;
  int64_t parent = 0;
  std::string url;
  bool main = false;
};

struct Request {
  std::string name;
  // Stays -1 when the message's first argument is not an integer, so messages without a request id
  // can be recorded too.
  int id = -1;
  std::string frameUrl;
  bool main = false;
};

// The browser side of the plug-in: records what the pages do and answers "osKeyboardFocusIsActive" with
// an object unless holding.
class PluginClient : public CefClient,
                     public CefDisplayHandler,
                     public CefLoadHandler,
                     public CefRenderHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    // Name, id and frame details are copied at once, because the tests look at them long after the
    // message was handled. Returning true tells CEF that the message was dealt with.
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    Request r{message->GetName().ToString(), args->GetType(0) == VTYPE_INT ? args->GetInt(0) : -1,
              frame ? frame->GetURL().ToString() : "", frame && frame->IsMain()};
    requests.push_back(r);
    // Answered from inside the handler, so pages get their reply without help from the test. With
    // holdReplies set, the test takes the id from the recorded request and calls Reply when it
    // wants to.
    if (r.name == "osKeyboardFocusIsActive" && !holdReplies) Reply(browser, r.id);
    return true;
  }
  // The arguments are the request id, the error and then the result. The id alone selects the
  // callback: the message goes to the browser as a whole and names no frame.
  void Reply(CefRefPtr<CefBrowser> browser, int id) {
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("kstInvokeCallback");
    reply->GetArgumentList()->SetInt(0, id);
    // Arrives in script as undefined, which callbacks read as "no error". The frame tests check
    // for exactly that with err === undefined.
    reply->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
    result->SetBool("isActive", true);
    reply->GetArgumentList()->SetDictionary(2, result);
    browser->SendProcessMessage(PID_RENDERER, reply);
  }
  // Sends group, error, event and data in that order. As with replies no frame is named, so the
  // render process decides which frame's notifier gets it.
  void Notify(CefRefPtr<CefBrowser> browser, const std::string& group, const std::string& event) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("kstInvokeNotifier");
    m->GetArgumentList()->SetString(0, group);
    m->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    m->GetArgumentList()->SetString(2, event);
    m->GetArgumentList()->SetDictionary(3, CefDictionaryValue::Create());
    browser->SendProcessMessage(PID_RENDERER, m);
  }
  // Console lines are how pages report to these tests. Returning true keeps CEF from printing them
  // as well.
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    console.push_back(message.ToString());
    return true;
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
    Record("start", frame);
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override { Record("end", frame); }
  void Record(const std::string& what, CefRefPtr<CefFrame> frame) {
    // The main frame has no parent, so the null case has to be handled before asking for an
    // identifier.
    CefRefPtr<CefFrame> parent = frame->GetParent();
    loads.push_back({what, frame->GetIdentifier(), parent ? parent->GetIdentifier() : 0,
                     frame->GetURL().ToString(), frame->IsMain()});
  }
  // A windowless browser has no window to take its size from and asks here. The size has no
  // bearing on these tests.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 100, 100);
    return true;
  }
  // The interface requires it, but no test looks at pixels.
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {}

  // Compares whole lines, so the text a test waits for has to match the logged line exactly. The
  // start of a longer line is not enough.
  bool Logged(const std::string& line) const {
    return std::find(console.begin(), console.end(), line) != console.end();
  }
  // Returns copies in order of arrival, so an index into the result follows the order in which the
  // pages asked.
  std::vector<Request> Named(const std::string& name) const {
    std::vector<Request> out;
    for (auto& r : requests)
      if (r.name == name) out.push_back(r);
    return out;
  }

  std::vector<std::string> console;
  std::vector<LoadEvent> loads;
  std::vector<Request> requests;
  // Has to be set before the request arrives, as it is only looked at while a message is being
  // handled.
  bool holdReplies = false;
  IMPLEMENT_REFCOUNTING(PluginClient);
};

// Drives CEF's message loop from the test's own thread until the condition holds or the time runs
// out. The condition is tested after each round of work, and the short wait between rounds avoids
// spinning while still waking for new work. Returns false on timeout, so callers have to check the
// result where it matters.
bool PumpUntil(const std::function<bool()>& done, int seconds = 20) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    if (done()) return true;
    cef_standin::WaitForUiWorkForTesting(20);
  }
  return false;
}
// Lets the render process work a little when nothing is expected to happen.
void PumpFor(int milliseconds) {
  // Nothing ends this early. It is meant for checks that something did not happen, where there is
  // no event to wait for.
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < limit) {
    CefDoMessageLoopWork();
    cef_standin::WaitForUiWorkForTesting(10);
  }
}

// Tests write their pages, call Open and then follow the page through its console lines. Loading,
// script and replies all happen while the message loop is pumped, so an expectation about them
// needs a WaitFor or PumpUntil first.
class Frames : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that opened no browser, or has already closed it, has nothing to clean up.
    if (!browser_) return;
    browser_->GetHost()->CloseBrowser(true);
    // Closing finishes only as the loop is pumped. Waiting for the count to reach zero keeps a
    // closing browser from running on into the next test.
    PumpUntil([&] { return cef_standin::CountOpenBrowsers() == 0; });
    browser_ = nullptr;
  }
  // A browser showing |page| of the www folder; file: documents share one origin unless told otherwise.
  void Open(const std::string& page, bool fileAccess = true) {
    // A new client for each browser starts with empty records and with replies switched on, so
    // lines from an earlier page cannot satisfy a later wait.
    client_ = new PluginClient();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    CefBrowserSettings settings;
    // With this enabled one file: page can reach into another. The frame tests rely on it when a
    // parent and its child touch each other's window.
    settings.file_access_from_file_urls = fileAccess ? STATE_ENABLED : STATE_DISABLED;
    // Returns once the browser exists, not once the page has loaded, so tests wait for a line from
    // the page before going on.
    browser_ = CefBrowserHost::CreateBrowserSync(info, client_.get(), UrlOf(Www() / page), settings, nullptr);
    ASSERT_TRUE(browser_);
  }
  bool WaitFor(const std::string& line) {
    bool found = PumpUntil([&] { return client_->Logged(line); });
    // On a timeout the whole console log is printed, which usually shows how far the page got. The
    // test carries on unless the caller acts on the returned value.
    EXPECT_TRUE(found) << "never logged: " << line << "\nlog:\n" << Log();
    return found;
  }
  std::string Log() const {
    std::string text;
    for (auto& line : client_->console) text += line + "\n";
    return text;
  }
  CefRefPtr<CefFrame> Subframe(const std::string& name) { return browser_->GetFrame(CefString(name)); }
  // Only hands the code over. It runs later in the frame's own context, so a caller waits for a
  // line that the code logs. The frame's URL is given as the script's source, which makes errors
  // traceable to it.
  void RunIn(CefRefPtr<CefFrame> frame, const std::string& code) {
    ASSERT_TRUE(frame);
    frame->ExecuteJavaScript(code, frame->GetURL(), 1);
  }

  CefRefPtr<PluginClient> client_;
  CefRefPtr<CefBrowser> browser_;
};

// A child page that reports what it sees of itself and of its parent.
const char* kChild =
    "<!doctype html><title>child</title><script>\n"
    "console.log(name + ' sees parent ' + (parent !== window) + ' ' + parent.document.title +"
    "  ' top ' + (top === parent) + ' element ' + (frameElement && frameElement.tagName) +"
    "  ' own bridge ' + (typeof _halvyn.version === 'object' && _halvyn !== parent._halvyn));\n"
    "addEventListener('load', function () { console.log(name + ' window loaded'); });\n"
    "</script>\n";

// Creates frames in four ways: in markup, by script with the address set before insertion, without
// an address, and with the address set after insertion. Each must show up as a frame of its own
// both to the page and to the browser process.
TEST_F(Frames, MarkupAndScriptFramesAreFramesOfTheirOwn) {
  Write(Www() / "child.html", kChild);
  Write(Www() / "top.html",
        "<!doctype html><title>top</title><body><iframe name='markup' src='child.html'></iframe><script>\n"
        "var markup = document.getElementsByTagName('iframe')[0];\n"
        "markup.addEventListener('load', function () {\n"
        "  console.log('markup element loaded, title ' + markup.contentWindow.document.title +"
        "    ' frames ' + frames.length + ' same ' + (frames[0] === markup.contentWindow));\n"
        "});\n"
        "var before = document.createElement('iframe');\n"
        "before.name = 'before';\n"
        "before.src = 'child.html';\n"
        "document.body.appendChild(before);\n"
        "var blank = document.createElement('iframe');\n"
        "blank.setAttribute('name', 'blank');\n"
        "document.body.appendChild(blank);\n"
        "console.log('blank at once ' + blank.contentWindow.location.href + ' ' +"
        "  (blank.contentWindow.parent === window) + ' ' + (blank.contentDocument !== null));\n"
        "var after = document.createElement('iframe');\n"
        "after.name = 'after';\n"
        "document.body.appendChild(after);\n"
        "after.src = 'child.html';\n"
        "</script>\n");
  Open("top.html");
  // Logged in the same turn that inserted the frame, so an empty frame must have its window,
  // document and parent immediately, without waiting for a load.
  WaitFor("blank at once about:blank true true");
  for (const char* name : {"markup", "before", "after"})
    WaitFor(std::string(name) + " sees parent true top top true element IFRAME own bridge true");
  WaitFor("markup element loaded, title child frames 4 same true");
  WaitFor("after window loaded");
  // Eight events are a start and an end for the main page and for each of the three frames showing
  // child.html.
  ASSERT_TRUE(PumpUntil([&] { return client_->loads.size() >= 8; }));

  // The browser process sees each frame under the main frame, with the URL it loaded into it.
  EXPECT_EQ(browser_->GetFrameCount(), 5u);
  const int64_t mainId = browser_->GetMainFrame()->GetIdentifier();
  std::map<std::string, int> starts, ends;
  // The address check also covers the frame without one: if "blank", or the empty document "after"
  // has before its address is set, reported a load, its about:blank would fail here.
  for (const LoadEvent& e : client_->loads) {
    if (e.main) {
      EXPECT_EQ(e.url, UrlOf(Www() / "top.html"));
      continue;
    }
    EXPECT_EQ(e.parent, mainId);
    EXPECT_NE(e.frame, mainId);
    EXPECT_EQ(e.url, UrlOf(Www() / "child.html"));
    (e.what == "start" ? starts : ends)[browser_->GetFrame(e.frame)->GetName().ToString()]++;
  }
  // One start and one end for each name. "after" must not be counted twice although it was
  // inserted before it had an address.
  const std::map<std::string, int> once = {{"after", 1}, {"before", 1}, {"markup", 1}};
  EXPECT_EQ(starts, once);
  EXPECT_EQ(ends, once);
  CefRefPtr<CefFrame> blank = Subframe("blank");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->GetURL().ToString(), "about:blank");
  EXPECT_FALSE(blank->IsMain());
  EXPECT_EQ(blank->GetParent()->GetIdentifier(), mainId);
  EXPECT_TRUE(browser_->GetMainFrame()->IsMain());

  // Script in a frame runs in that frame's context; removing a frame removes it from the browser.
  const int64_t removed = Subframe("before")->GetIdentifier();
  // The name and title logged are those of the frame, which shows that the code ran there and not
  // in the main page.
  RunIn(Subframe("after"), "console.log('in ' + name + ' ' + document.title)");
  WaitFor("in after child");
  // Here before is the main page's variable holding the iframe element. Once it is removed, the
  // page must see three frames and a null contentWindow in the same turn.
  RunIn(browser_->GetMainFrame(),
        "before.remove(); console.log('removed, frames ' + frames.length + ' ' + before.contentWindow);");
  WaitFor("removed, frames 3 null");
  // The browser process learns of the removal by message, so its count falls from 5 to 4 a little
  // later than the page's and has to be waited for.
  EXPECT_TRUE(PumpUntil([&] { return browser_->GetFrameCount() == 4; }));
  // The removed frame must be gone both by its old identifier and by its name.
  EXPECT_FALSE(browser_->GetFrame(removed));
  EXPECT_FALSE(Subframe("before"));
}

// File documents share one origin when the browser allows file access from file URLs; without it, and
// for data URLs, a frame's script reaches no other frame's document.
TEST_F(Frames, SameOriginFollowsTheFileAccessSetting) {
  // Each line logged by the page gives the title, or the name of the error thrown on reading it,
  // and then whether contentDocument is null. An accessible frame gives "plain false" and a closed
  // one "SecurityError true".
  Write(Www() / "plain.html", "<!doctype html><title>plain</title>");
  Write(Www() / "origins.html",
        "<!doctype html><title>origins</title><body>"
        "<iframe name='file' src='plain.html'></iframe>"
        "<iframe name='data' src='data:text/html,<title>d</title>'></iframe><script>\n"
        "function peek(el) {\n"
        "  try { return el.contentWindow.document.title; } catch (e) { return e.name; }\n"
        "}\n"
        "var pending = 2;\n"
        "Array.prototype.forEach.call(document.getElementsByTagName('iframe'), function (el) {\n"
        "  el.addEventListener('load', function () {\n"
        "    console.log(el.name + ': ' + peek(el) + ' ' + (el.contentDocument === null));\n"
        "  });\n"
        "});\n"
        "</script>\n");
  Open("origins.html", true);
  WaitFor("file: plain false");
  // A data: document has an origin of its own, so it stays closed even with file access switched
  // on.
  WaitFor("data: SecurityError true");
  // Called by hand to close the first browser before Open replaces browser_ and client_. The
  // second client starts with an empty log, so the repeated "data" line has to come from the
  // second page.
  TearDown();
  Open("origins.html", false);
  WaitFor("file: SecurityError true");
  WaitFor("data: SecurityError true");
}

// One page and its frame, each calling the bridge.
void WriteBridgePages(const std::string& childScript) {
  // Must run before Open. Each test supplies its own script for the child and overwrites the same
  // two files.
  Write(Www() / "bridge-child.html", "<!doctype html><script>\n" + childScript + "</script>\n");
  // The iframe stands before the script in the markup, so the lookup for child finds it. The ask
  // function returns the request id, which lets a test compare ids across frames.
  Write(Www() / "bridge.html",
        "<!doctype html><body><iframe name='child' src='bridge-child.html'></iframe><script>\n"
        "var child = document.getElementsByTagName('iframe')[0];\n"
        "function ask(tag) {\n"
        "  return _halvyn.os.keyboardFocus.isActive({}, function (err, r) { console.log(tag + ' answered'); "
        "});\n"
        "}\n"
        "</script>\n");
}

TEST_F(Frames, EachFrameHasItsOwnBridgeWithOneRequestCounter) {
  // The child's callbacks test their values against both its own and its parent's constructors. An
  // object built in the wrong context would look right by its fields but belong to the parent's
  // Object or Error.
  WriteBridgePages(
      "window.ask = function (tag) {\n"
      "  return _halvyn.os.keyboardFocus.isActive({}, function (err, r) {\n"
      "    console.log(tag + ' answered in its own realm ' + (err === undefined) + ' ' +"
      "      (r instanceof Object) + ' ' + (r instanceof parent.Object) + ' ' + r.isActive);\n"
      "  });\n"
      "};\n"
      "window.fail = function () {\n"
      "  _halvyn.os.keyboardFocus.isActive(function () {}, function (err) {\n"
      "    console.log('error in the frame realm ' + (err instanceof Error) + ' ' +"
      "      (err instanceof parent.Error) + ' ' + err.number);\n"
      "  });\n"
      "};\n"
      "console.log('child ready');\n");
  Open("bridge.html");
  WaitFor("child ready");
  // One expression asks from the page, the frame and the page again. With one counter the ids are
  // 1 2 3, while a counter in each frame would give 1 1 2. Ids have to be unique because a reply
  // carries nothing else to find its callback by.
  RunIn(browser_->GetMainFrame(),
        "console.log('ids ' + [ask('top'), child.contentWindow.ask('frame'), ask('top again')].join(' '));");
  WaitFor("ids 1 2 3");
  // The four values are: no error, an object of the frame's own realm, not one of the parent's
  // realm, and the isActive flag from the reply.
  WaitFor("frame answered in its own realm true true false true");
  WaitFor("top again answered");
  // The browser process knows which frame each request came from.
  std::vector<Request> asked = client_->Named("osKeyboardFocusIsActive");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(asked[0].main);
  EXPECT_FALSE(asked[1].main);
  EXPECT_EQ(asked[1].frameUrl, UrlOf(Www() / "bridge-child.html"));
  // Ties the id the page saw to the recorded request: the second one came from the frame and
  // carries id 2.
  EXPECT_EQ(asked[1].id, 2);

  // A function is passed where an options object belongs, so the call fails with 1050, the value
  // of errorCodes.CONVERSION_ERROR. The error object too must be created in the frame's realm.
  RunIn(Subframe("child"), "fail()");
  WaitFor("error in the frame realm true false 1050");
}

TEST_F(Frames, NotifiersBelongToTheirFrameUntilTheTopPageReplacesThem) {
  // The callbacks log only when an event kind is given, so a call without one leaves no line that
  // could be taken for a notification.
  WriteBridgePages(
      "_halvyn.setNotifier('custom', {}, function (err, kind) {\n"
      "  if (kind) console.log('frame notified ' + kind + ' ' + (this === undefined || this === window));\n"
      "});\n"
      "console.log('child ready');\n");
  Open("bridge.html");
  WaitFor("child ready");
  client_->Notify(browser_, "custom", "first");
  WaitFor("frame notified first true");
  // Subscribing to the same group from the top page takes the place of the frame's notifier, so
  // there is one notifier for a group across the whole page and not one in each frame.
  RunIn(browser_->GetMainFrame(),
        "_halvyn.setNotifier('custom', {}, function (err, kind) { if (kind) console.log('top notified ' + "
        "kind); });"
        "console.log('top subscribed');");
  // The second event may be sent only after this line, or it could arrive while the frame's
  // notifier is still in place.
  WaitFor("top subscribed");
  client_->Notify(browser_, "custom", "second");
  WaitFor("top notified second");
  // The top page has already logged this event, so the frame's notifier was passed over and is not
  // merely slow.
  EXPECT_FALSE(client_->Logged("frame notified second true"));
}

TEST_F(Frames, ARemovedFrameTakesItsCallbacksNotifiersAndErrorTasksAlong) {
  WriteBridgePages(
      "_halvyn.setNotifier('custom', {}, function (err, kind) { if (kind) console.log('frame notified ' + "
      "kind); });\n"
      "_halvyn.os.keyboardFocus.isActive({}, function () { console.log('frame answered'); });\n"
      "console.log('child ready');\n");
  Open("bridge.html");
  // Set before the loop is pumped again, so the request the child makes while loading is recorded
  // but left unanswered.
  client_->holdReplies = true;
  WaitFor("child ready");
  std::vector<Request> held = client_->Named("osKeyboardFocusIsActive");
  ASSERT_EQ(held.size(), 1u);
  // A failing call's error task is pending when the frame goes, in the same turn.
  RunIn(browser_->GetMainFrame(),
        "child.contentWindow._halvyn.os.keyboardFocus.isActive(function () {}, function () {"
        "  console.log('frame error delivered'); });"
        "child.remove(); console.log('frame removed');");
  WaitFor("frame removed");
  // The reply and the notification are sent on purpose after the frame has gone. Both must be
  // dropped without running script in the removed context.
  client_->Reply(browser_, held[0].id);
  client_->Notify(browser_, "custom", "late");
  // The top page still answers, so everything sent before has been handled.
  RunIn(browser_->GetMainFrame(), "ask('top')");
  // The two requests are the child's held one and the top page's new one. The failing call sends
  // no message, so index 1 is certain to be the top page's request.
  ASSERT_TRUE(PumpUntil([&] { return client_->Named("osKeyboardFocusIsActive").size() == 2; }));
  client_->Reply(browser_, client_->Named("osKeyboardFocusIsActive")[1].id);
  WaitFor("top answered");
  // Gives a callback or error task that had wrongly survived some time to log before its absence
  // is checked.
  PumpFor(200);
  EXPECT_FALSE(client_->Logged("frame answered"));
  EXPECT_FALSE(client_->Logged("frame notified late"));
  EXPECT_FALSE(client_->Logged("frame error delivered"));
}

// A page from elsewhere shown in a frame of an own page finds the bridge closed, and the browser process
// sees its frame's URL as the page from elsewhere.
TEST_F(Frames, AForeignFrameInsideAnOwnPageHasNoBridge) {
  // Lies beside the plugin folder and not inside www, which is what makes it a foreign page here.
  Write(Root() / "elsewhere" / "page.html",
        "<!doctype html><script>\n"
        "try { _halvyn.os.keyboardFocus.isActive({}, function () { console.log('foreign answered'); }); }\n"
        "catch (e) { console.log('foreign refused: ' + e.message); }\n"
        "</script>\n");
  Write(Www() / "host.html", "<!doctype html><body><iframe name='foreign' src='" +
                                 UrlOf(Root() / "elsewhere" / "page.html") + "'></iframe>\n");
  // File access is on, so the two file: pages share an origin. The refusal therefore comes from
  // the bridge's own rule about which pages it serves.
  Open("host.html");
  WaitFor("foreign refused: _halvyn is only available to the plug-in's own pages");
  // The call was refused within the render process, and no request reached the browser side.
  EXPECT_TRUE(client_->Named("osKeyboardFocusIsActive").empty());
  // The refusal can be logged before the frame is known here, so it has to be waited for before
  // its address is read.
  ASSERT_TRUE(PumpUntil([&] { return Subframe("foreign") != nullptr; }));
  EXPECT_EQ(Subframe("foreign")->GetURL().ToString(), UrlOf(Root() / "elsewhere" / "page.html"));
}

// The runtime starts once per process: every test shares it.
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new helper_engine::Environment<PluginApp>(Root()));

}  // namespace
