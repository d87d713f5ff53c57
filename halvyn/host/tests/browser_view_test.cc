// The platform-independent browser view over a scripted browser, in a started plug-in against the
// simulated host: loading, suspension, page state, visibility, soft hiding, subscriptions and their
// host registrations, direct host messages, painting and the application frame proxy.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>

#include "application_frame_proxy.h"
#include "cef_pump.h"
#include "checked_cef_values.h"
#include "descriptor_json.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_glue.h"
#include "json_value.h"
#include "settings.h"
#include "spine_fixture.h"
#include "test_browser_view.h"
#include "visibility_manager.h"
#include "win32_standin.h"

namespace view_test {
namespace {

namespace sim = imbrast::sim;
using kst::cef::BrowserView;
using kst::cef::HostEventKey;
using Strings = std::vector<std::string>;

// JSON text as the CEF values a page's options arrive as (whole numbers as integers).
CefRefPtr<CefValue> ToCef(const ib::json::JsonValue& v) {
  using ib::json::JsonKind;
  // Nested objects and arrays come back through this same function, so a whole options tree is
  // converted depth first. In each case the wrapper created here is filled and then handed back.
  CefRefPtr<CefValue> out = CefValue::Create();
  switch (v.GetKind()) {
    case JsonKind::Object: {
      CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
      for (auto& [key, value] : v.GetObject()) d->SetValue(key, ToCef(value));
      out->SetDictionary(d);
      break;
    }
    case JsonKind::Array: {
      CefRefPtr<CefListValue> l = CefListValue::Create();
      // Elements are set in ascending index order, so each index equals the list's current length
      // and the list grows by one without gaps.
      for (size_t i = 0; i < v.GetArray().size(); ++i) l->SetValue(i, ToCef(v.GetArray()[i]));
      out->SetList(l);
      break;
    }
    case JsonKind::String:
      out->SetString(v.GetString());
      break;
    case JsonKind::Number:
      // The cast drops a fraction, so 2.5 would arrive as the integer 2. Tests that need a
      // fractional option cannot build it with this helper.
      out->SetInt(static_cast<int>(v.GetNumber()));
      break;
    case JsonKind::Boolean:
      out->SetBool(v.GetBool());
      break;
    case JsonKind::Null:
      out->SetNull();
      break;
  }
  return out;
}

// Parses a test's JSON text and copies its top-level members into a CEF dictionary, so the text
// has to be an object. A parse failure is recorded with the text but does not stop the test.
CefRefPtr<CefDictionaryValue> JsonDictionary(const std::string& text) {
  ib::json::JsonValue root;
  ib::json::JsonParseError error;
  std::istringstream in(text);
  EXPECT_TRUE(ib::json::ParseJson(root, in, error, 0, 0)) << text;
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  for (auto& [key, value] : root.GetObject()) d->SetValue(key, ToCef(value));
  return d;
}

// The host session the plug-in gets in these tests. It is always active, and code that walks the
// open browser views sees those a test has put into views, which this session keeps alive.
class ViewSession : public kst::cef::HostSession {
 public:
  explicit ViewSession(std::shared_ptr<kst::cef::ExtensionManager> registry)
      : registry_(std::move(registry)) {}
  bool IsActive() const override { return true; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry_; }
  void ForEachBrowserView(const std::function<bool(BrowserView&)>& visitor) override {
    // The walk runs over a copy because a visitor may add or remove views. The copied references
    // also keep the current view alive if the visitor drops it from the list.
    auto copy = views;
    for (auto& v : copy) {
      // Checked just before each visit, so a view that an earlier visitor call closed or suspended
      // is passed over in the same walk.
      if (v->IsClosed() || v->IsSuspended()) continue;
      if (!visitor(*v)) break;
    }
  }
  void Close() override {}
  std::vector<CefRefPtr<BrowserView>> views;

 private:
  std::shared_ptr<kst::cef::ExtensionManager> registry_;
};

// Gives the plug-in a ViewSession built on the registry from its start-up data, and keeps a
// reference so that tests can reach the same session and registry.
class ViewRuntime : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    session = std::make_shared<ViewSession>(startup.registry);
    return session;
  }
  bool IsInitialized() const override { return true; }
  std::shared_ptr<ViewSession> session;
};

// Fixture for a started plug-in with a panel open. Tests add scripted views with AddView, drive
// them through the calls a browser would make, and then compare what the fake browser and the
// recording owner have logged.
class View : public spine_test::SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    runtime_ = std::make_shared<ViewRuntime>();
    // The factory has to be in place before the plug-in starts, since the session is created
    // through it. The assertion after the start shows that this happened.
    kst::cef::SetRuntimeFactory(runtime_);
    StartAndRun();
    ASSERT_TRUE(runtime_->session);
    // Commands run while the host reports a panel open.
    int32_t panel = 0;
    kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel, 1, nullptr, 0);
  }
  void TearDown() override {
    // The session's views are let go while the plug-in still runs, so their destructors can still
    // reach its services. The factory is taken away last, after the base class has shut down.
    runtime_->session->views.clear();
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
  }
  CefRefPtr<TestBrowserView> AddView(const std::string& url = "file://a.html", bool windowless = true) {
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(windowless);
    // The frame and the view start with the same URL, so the view behaves as if that page were
    // already showing. Loading this URL again therefore starts nothing.
    browser->frameUrl = url;
    CefRefPtr<TestBrowserView> view = new TestBrowserView(browser, owner_, url);
    // Listing the view in the session is what makes it visible to code that walks all views, such
    // as the event sync and the window update pass.
    runtime_->session->views.push_back(view.get());
    return view;
  }
  // Counts exact matches of the URL in the fake browser's log, so loads that are deferred or
  // dropped do not count.
  static size_t Loads(TestBrowserView& view, const std::string& url) {
    auto& c = view.fake->calls;
    return std::count(c.begin(), c.end(), "load " + url);
  }
  // Subscribes or, with enabled false, unsubscribes a notifier group as a page would. An exception
  // from SetNotifier passes through, which the malformed-option tests rely on.
  void Subscribe(BrowserView& view, const std::string& group, const std::string& json, bool enabled = true) {
    CheckedCefDictionary options(JsonDictionary(json));
    view.SetNotifier(group, options, enabled);
  }
  // Runs the commands waiting in the registry. A load deferred behind another one is queued as a
  // command when that one ends, so it reaches the frame only after this call.
  void ProcessQueue() { runtime_->session->GetRegistry()->ProcessQueue(); }

  std::shared_ptr<ViewRuntime> runtime_;
  // One owner serves all views made by AddView, so its records mix the views when a test opens
  // more than one.
  std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
};

// ---- loading ----

TEST_F(View, LoadsDuringALoadLeaveOneQueuedLoadOfTheLatestUrl) {
  CefRefPtr<TestBrowserView> view = AddView();
  view->LoadUrl("file://b.html");
  EXPECT_TRUE(view->IsLoading());
  EXPECT_TRUE(view->IsProgrammaticLoad() == false);  // only while the frame is told to load
  view->LoadUrl("file://c.html");
  view->LoadUrl("file://d.html");
  view->LoadUrl("file://e.html");
  view->LoadUrl("file://e.html");  // the same URL again: nothing
  // The waiting place holds one URL: c is replaced by d and d by e. The frame has seen b alone.
  EXPECT_EQ(view->GetDeferredUrl(), "file://e.html");
  EXPECT_EQ(view->fake->calls, Strings{"load file://b.html"});

  // The start notice leaves the view loading, and the notice with false in first place ends the
  // load. That end queues e but does not load it, so the log grows only after ProcessQueue.
  view->OnLoadingStateChange(true, false, false);
  EXPECT_TRUE(view->IsLoading());
  view->OnLoadingStateChange(false, false, false);
  EXPECT_FALSE(view->IsLoading());
  ProcessQueue();
  EXPECT_EQ(view->fake->calls, (Strings{"load file://b.html", "load file://e.html"}));
  EXPECT_FALSE(view->HasDeferredLoad());

  // The URL the main frame already shows loads nothing and leaves the view idle.
  view->OnLoadingStateChange(false, false, false);
  // Makes the frame show f without a load having been asked for. LoadUrlNow compares with the
  // frame's own URL, so it must notice this and not stay in the loading state waiting for an end
  // that never comes.
  view->fake->frameUrl = "file://f.html";
  view->LoadUrlNow("file://f.html");
  EXPECT_FALSE(view->IsLoading());
  EXPECT_EQ(Loads(*view, "file://f.html"), 0u);
}

TEST_F(View, AFailedOrEndedLoadDoesNotHoldLaterLoads) {
  struct Case {
    const char* name;
    std::function<void(TestBrowserView&)> end;
  };
  // Neither ending is followed by a loading-state notice, so the crash or error callback has to
  // clear the loading state itself.
  const Case cases[] = {
      {"renderer crash", [](TestBrowserView& v) { v.OnRenderProcessTerminated(); }},
      {"load error", [](TestBrowserView& v) { v.OnLoadError(v.fake->frame, -3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<TestBrowserView> view = AddView();
    view->LoadUrl("file://b.html");
    ASSERT_TRUE(view->IsLoading());
    c.end(*view);
    EXPECT_FALSE(view->IsLoading());
    // Were the view still loading, c would wait as a deferred URL and the count below would be 0.
    // It is 1 without running the queue, so the load went straight to the frame.
    view->LoadUrl("file://c.html");
    EXPECT_EQ(Loads(*view, "file://c.html"), 1u);
  }
  // A load the frame refuses never started.
  CefRefPtr<TestBrowserView> refused = AddView();
  // The exception from the frame passes out of LoadUrl. On its way both the loading flag and the
  // programmatic-load flag must be cleared, or later loads would wait for ever.
  refused->fake->throwOnLoad = true;
  EXPECT_ANY_THROW(refused->LoadUrl("file://b.html"));
  EXPECT_FALSE(refused->IsLoading());
  EXPECT_FALSE(refused->IsProgrammaticLoad());
  // A detached view loads nothing more, and its waiting load is gone.
  CefRefPtr<TestBrowserView> closing = AddView();
  closing->LoadUrl("file://b.html");
  // This load waits behind b, so Detach has both a running load and a deferred one to drop.
  closing->LoadUrl("file://c.html");
  closing->Detach();
  EXPECT_FALSE(closing->IsLoading());
  EXPECT_FALSE(closing->HasDeferredLoad());
  EXPECT_EQ(closing->GetBrowser(), nullptr);
}

TEST_F(View, SuspensionShowsTheDefaultPageAndResumeLoadsTheLatestUrl) {
  const std::string defaultPage = kst::GetDefaultPageUrl();
  CefRefPtr<TestBrowserView> view = AddView();
  view->Suspend(true);
  view->Suspend(true);
  // Suspensions are counted. Going from 0 to 1 stops the page and loads the default page, while
  // going from 1 to 2 does nothing more.
  EXPECT_EQ(view->fake->calls, (Strings{"stop", "load " + defaultPage}));
  // A URL requested during suspension is remembered, not loaded. The resume after it lowers the
  // count from 2 to 1, so the view stays suspended and x still waits.
  view->LoadUrl("file://x.html");
  view->Suspend(false);
  EXPECT_TRUE(view->IsSuspended());
  EXPECT_EQ(Loads(*view, "file://x.html"), 0u);
  // Ends the default page's load. While it was still running, x would be deferred behind it at
  // resume instead of reaching the frame at once.
  view->OnLoadingStateChange(false, false, false);
  view->Suspend(false);
  EXPECT_FALSE(view->IsSuspended());
  EXPECT_EQ(Loads(*view, "file://x.html"), 1u);

  // An unbalanced resume is ignored: the count stays at 0 and the view stays resumed.
  view->OnLoadingStateChange(false, false, false);
  view->Suspend(false);
  EXPECT_EQ(view->GetSuspendCount(), 0);
  EXPECT_EQ(Loads(*view, "file://x.html"), 1u);
  // Shows why the count must not fall below 0: from -1 this call would bring it to 0 and the view
  // would not be suspended.
  view->Suspend(true);
  EXPECT_TRUE(view->IsSuspended());
}

TEST_F(View, AQueuedLoadDoesNotRunOnASuspendedView) {
  CefRefPtr<TestBrowserView> view = AddView();
  view->LoadUrl("file://b.html");
  view->LoadUrl("file://c.html");
  view->OnLoadingStateChange(false, false, false);  // c is queued as a command
  view->Suspend(true);                              // the default page loads at once
  // The command queued for c runs now and finds the view suspended, so it must not replace the
  // default page. The URL is not lost, as the resume below loads it.
  ProcessQueue();
  EXPECT_EQ(Loads(*view, "file://c.html"), 0u);
  view->OnLoadingStateChange(false, false, false);
  view->Suspend(false);
  EXPECT_EQ(Loads(*view, "file://c.html"), 1u);
}

// ---- a new page ----

TEST_F(View, ALoadStartGivesTheNewPageACleanState) {
  CefRefPtr<TestBrowserView> view = AddView();
  // The modes give the default actions 2 and 1.
  view->SetPointerPropagationMode(2);
  view->SetKeyboardPropagationMode(1);
  // These two checks make sure the state differs from what a new page gets, so that the later
  // comparison with 3 proves a reset.
  ASSERT_EQ(view->GetPointerDefaultAction(), 2);
  ASSERT_EQ(view->GetKeyboardDefaultAction(), 1);
  Subscribe(*view, "notifierGroupTouch", "{}");
  Subscribe(*view, "notifierGroupDirect", "{}");
  Subscribe(*view, "notifierGroupInteraction", R"({"notificationKind": 5})");
  Subscribe(*view, "notifierGroupImbrast", R"({"events": ["make"]})");
  std::vector<norvik::Rect<double>> rects{{0, 0, 10, 10}};
  view->SetCloakingRects(rects);
  // 0 is not the default here. The load start has to bring it back to 1, the value checked further
  // down.
  view->SetKeepCloakOnPaint(0);
  view->Cloak();
  ASSERT_FALSE(view->IsQueueingDirectEvents());
  // Subscribing has already sent messages or may have, so the log is emptied to leave just what
  // the load start sends.
  view->fake->sent.clear();

  view->OnLoadStart(view->fake->frame);
  EXPECT_EQ(view->GetPointerPropagationMode(), 0);
  EXPECT_EQ(view->GetKeyboardPropagationMode(), 0);
  EXPECT_EQ(view->GetPointerDefaultAction(), 3);
  EXPECT_EQ(view->GetKeyboardDefaultAction(), 3);
  EXPECT_TRUE(view->GetSubscribedGroups().empty());
  EXPECT_FALSE(view->IsTouchSubscribed());
  EXPECT_FALSE(view->WantsInteraction(kst::cef::kInteractionProgress));
  EXPECT_TRUE(view->GetHostEventKeys().empty());
  EXPECT_FALSE(view->IsCloaked());
  EXPECT_EQ(view->GetKeepCloakOnPaint(), 1);
  EXPECT_TRUE(view->IsQueueingDirectEvents());
  // Resetting the view's keys must also reach the host. The registration for make, added by the
  // subscription above, has to be gone as well.
  EXPECT_TRUE(kst::cef::GetRegisteredHostEventKeys().empty());
  EXPECT_EQ(view->fake->Messages(),
            (Strings{"kstPrivateMessage:browserBoundsUpdated", "kstPrivateMessage:featureFlags"}));
  // The bounds message goes first, so it is sent[0], and its data is the dictionary at argument 1.
  // The feature flags at sent[1] follow the same layout.
  CefRefPtr<CefDictionaryValue> bounds = view->fake->sent[0]->GetArgumentList()->GetDictionary(1);
  EXPECT_EQ(bounds->GetDouble("left"), 10);
  EXPECT_EQ(bounds->GetDouble("bottom"), 220);
  // A page with no feature flags receives an empty descriptor's action stream.
  EXPECT_TRUE(view->fake->sent[1]->GetArgumentList()->GetDictionary(1)->HasKey("_actionStream"));

  // Without an owner no bounds go out; a sub-frame's load start changes nothing.
  owner_.reset();
  // Releasing the fixture's reference is enough to leave the view without an owner, because the
  // view does not keep its owner alive.
  Subscribe(*view, "notifierGroupTouch", "{}");
  view->fake->sent.clear();
  view->OnLoadStart(view->fake->frame);
  EXPECT_EQ(view->fake->Messages(), Strings{"kstPrivateMessage:featureFlags"});
}

// ---- visibility and cloaking ----

TEST_F(View, VisibilityChangesOnlyWithTheEffectiveValueAndInOrder) {
  CefRefPtr<TestBrowserView> view = AddView();
  owner_->view = view.get();
  // The page hears that it became visible before its window shows, and its window hides before
  // the page hears that it became hidden.
  owner_->onVisible = [&](bool visible) { view->events.push_back(visible ? "window shown" : "window hidden"); };
  view->SetVisible(true);
  view->SetVisible(true);
  // The second SetVisible(true) changes nothing in effect, so neither the page nor the window is
  // told again.
  EXPECT_EQ(view->events, (Strings{"visible", "window shown"}));
  EXPECT_EQ(owner_->shown, std::vector<bool>{true});
  view->Suspend(true);
  EXPECT_EQ(view->events, (Strings{"visible", "window shown", "window hidden", "hidden"}));
  // The request for visibility is kept apart from the effective value. While suspended the view
  // stays hidden, so this call adds no event, and the resume below shows the view because the
  // request still stands.
  view->SetVisible(true);
  EXPECT_EQ(view->events.size(), 4u);
  view->Suspend(false);
  EXPECT_EQ(view->events, (Strings{"visible", "window shown", "window hidden", "hidden", "visible", "window shown"}));
  // The callback holds the local view by reference, while the owner belongs to the fixture and
  // outlives this test body.
  owner_->onVisible = nullptr;

  // The host's visibility hook may refuse.
  static int32_t hookPanel = -1;
  // The hook is passed as a plain function pointer, which a lambda can become only without
  // captures. That is why hookPanel is static.
  auto refuse = [](int32_t panel, int32_t, int32_t* answer) {
    hookPanel = panel;
    *answer = 0;
  };
  view->SetPanelId(7);
  view->SetVisibilityHook(reinterpret_cast<void*>(+refuse));
  // The view was showing after the resume above. A refused request does not just fail, it leaves
  // the view not effectively visible.
  EXPECT_FALSE(view->RequestVisible(true));
  EXPECT_EQ(hookPanel, 7);
  EXPECT_FALSE(view->IsEffectivelyVisible());
  // The hook belongs to the client that opened the panel: parking clears it with the id.
  view->SetPanelId(0);
  EXPECT_EQ(view->GetVisibilityHook(), nullptr);
  EXPECT_TRUE(view->RequestVisible(true));

  view->Detach();
  EXPECT_FALSE(view->IsEffectivelyVisible());
  // Counted after Detach, so events that detaching itself causes are not mistaken for an effect of
  // the SetVisible call below.
  size_t events = view->events.size();
  view->SetVisible(true);
  EXPECT_FALSE(view->GetRequestedVisible());
  EXPECT_EQ(view->events.size(), events);
}

TEST_F(View, CloakingFollowsTheListedHostEventsOnTheFramePanelOnly) {
  CefRefPtr<TestBrowserView> frame = AddView(), widget = AddView();
  // Marks this view as the application frame's panel. The other view is left as it is and stands
  // for a widget's panel.
  frame->SetHostedInWidget(0);
  std::vector<norvik::Rect<double>> none;
  // With an empty list there is nothing to cover, so Cloak leaves the view uncloaked. The list has
  // to be a named variable because the call takes its contents.
  frame->SetCloakingRects(none);
  frame->Cloak();
  EXPECT_FALSE(frame->IsCloaked());
  for (auto& v : {frame, widget}) {
    std::vector<norvik::Rect<double>> rects{{1, 2, 3, 4}};
    v->SetCloakingRects(rects);
    EXPECT_TRUE(rects.empty());
  }
  std::vector<uint32_t> ids{IB_FOURCC('M', 'k', ' ', ' ')};
  kst::cef::SetCloakEventIds(ids);
  // This event is not in the list set above, so it must not cloak. The listed one that follows
  // does.
  kst::cef::CloakOnHostEvent(IB_FOURCC('s', 'l', 'c', 't'));
  EXPECT_FALSE(frame->IsCloaked());
  kst::cef::CloakOnHostEvent(IB_FOURCC('M', 'k', ' ', ' '));
  EXPECT_TRUE(frame->IsCloaked());
  EXPECT_FALSE(widget->IsCloaked());
  EXPECT_EQ(frame->GetActiveCloakingRects().size(), 1u);
  // The widget's view was given a rectangle too, but rectangles count as active only while the
  // view is cloaked.
  EXPECT_TRUE(widget->GetActiveCloakingRects().empty());
  kst::cef::UncloakAfterPaint();  // painted frames keep the cloak by default
  EXPECT_TRUE(frame->IsCloaked());
  int invalidations = frame->invalidations;
  frame->SetCloakingRects(none);
  EXPECT_FALSE(frame->IsCloaked());
  // Removing the rectangles ends the cloak, and the view has to be drawn again once so that the
  // covered area shows the page.
  EXPECT_EQ(frame->invalidations, invalidations + 1);
  std::vector<uint32_t> empty;
  // The list of events belongs to the process, not to a view, so it is emptied here to keep later
  // tests free of it.
  kst::cef::SetCloakEventIds(empty);
}

// ---- soft hiding ----

class RecordingWindows : public kst::cef::SoftHideWindows {
 public:
  // A handle exists unless the test has put it into gone, so windows need no set-up before use.
  bool Exists(void* w) override { return std::find(gone.begin(), gone.end(), w) == gone.end(); }
  intptr_t GetExStyle(void* w) override { return styles[w]; }
  void SetExStyle(void* w, intptr_t s) override {
    styles[w] = s;
    calls.push_back("style");
  }
  void SetAlpha(void* w, uint8_t a) override {
    alpha[w] = a;
    calls.push_back("alpha " + std::to_string(a));
  }
  void Show(void* w, bool s) override {
    shown[w] = s;
    calls.push_back(s ? "show" : "hide");
  }
  // The maps keep the latest state per handle. The calls log keeps the order of changes but not
  // the window they were made on, so tests clear it before checking that a window is left alone.
  std::map<void*, intptr_t> styles;
  std::map<void*, int> alpha;
  std::map<void*, bool> shown;
  std::vector<void*> gone;
  Strings calls;
};

// Fixture for soft hiding. The clock is moved by hand and window calls go to a recorder, so
// deadlines can be tested to the millisecond without real windows.
class SoftHide : public View {
 protected:
  void SetUp() override {
    View::SetUp();
    win32_standin::UseManualClock();
    windows_ = std::make_shared<RecordingWindows>();
    Manager().SetWindows(windows_);
  }
  void TearDown() override {
    // The manager is shared by the whole process. Entries for both handles are dropped before the
    // recorder is removed, so nothing listed by one test is acted on in the next.
    for (void* w : {A(), B()}) Manager().OnWindowDestroyed(w);
    Manager().SetWindows(nullptr);
    win32_standin::UseSystemClock();
    View::TearDown();
  }
  static kst::cef::VisibilityManager& Manager() { return kst::cef::VisibilityManager::Instance(); }
  // The handles serve as keys and are never dereferenced, so made-up addresses will do.
  static void* A() { return reinterpret_cast<void*>(0x1000); }
  static void* B() { return reinterpret_cast<void*>(0x2000); }
  // Moves the clock first and then runs the timer handler once, so the handler sees the new time.
  // A long step gives one handler call, not several.
  void Tick(uint64_t ms) {
    win32_standin::AdvanceClock(ms);
    Manager().OnTimer();
  }
  std::shared_ptr<RecordingWindows> windows_;
};

TEST_F(SoftHide, AWindowVanishesAfterItsPageStoppedPaintingOrAtTheFinalDeadline) {
  windows_->styles[A()] = 0x100;
  Manager().HideSoftly(A());
  Manager().HideSoftly(A());  // one entry; the second request only pushes the quiet deadline
  EXPECT_EQ(Manager().EntryCount(), 1u);
  // The window stays shown but is nearly invisible with alpha 1 of 255, and the added style bits
  // let mouse input pass through it. Its own style 0x100 is kept beside them.
  EXPECT_EQ(windows_->styles[A()], 0x100 | WS_EX_LAYERED | WS_EX_TRANSPARENT);
  EXPECT_EQ(windows_->alpha[A()], 1);
  EXPECT_TRUE(Manager().IsTimerRunning());
  // At 190 ms the window is still listed, and 20 ms later it is hidden, so the quiet deadline lies
  // between 190 and 210 ms after the last request.
  Tick(190);
  EXPECT_TRUE(Manager().IsListed(A()));
  Tick(20);
  EXPECT_FALSE(Manager().IsListed(A()));
  EXPECT_FALSE(windows_->shown[A()]);
  // Once hidden, the window gets its old style and full alpha back, so a later plain show displays
  // it normally.
  EXPECT_EQ(windows_->styles[A()], 0x100);
  EXPECT_EQ(windows_->alpha[A()], 255);
  EXPECT_FALSE(Manager().IsTimerRunning());

  // A page painting every 0.1 s: hidden 0.9 s after the request.
  Manager().HideSoftly(B());
  // The loop ends at 800 ms, each step renewing the quiet deadline. The tick after it reaches 900
  // ms, just 100 ms after the last renewal, so it is the final deadline that hides the window.
  for (int t = 100; t < 900; t += 100) {
    Tick(100);
    Manager().DelayHide(B());
    ASSERT_TRUE(Manager().IsListed(B())) << t;
  }
  Tick(100);
  EXPECT_FALSE(Manager().IsListed(B()));
  EXPECT_FALSE(windows_->shown[B()]);
}

TEST_F(SoftHide, ShowingSoonRestoresTheWindowAndAGoneWindowIsNeverTouched) {
  windows_->styles[A()] = 0x8;
  Manager().HideSoftly(A());
  // 100 ms is well within the quiet period, so the window is still shown and ShowNow has only
  // style and alpha to restore. The count of hide calls stays at 0.
  Tick(100);
  Manager().ShowNow(A());
  EXPECT_FALSE(Manager().IsListed(A()));
  EXPECT_EQ(windows_->styles[A()], 0x8);
  EXPECT_EQ(windows_->alpha[A()], 255);
  EXPECT_TRUE(windows_->shown[A()]);
  EXPECT_EQ(std::count(windows_->calls.begin(), windows_->calls.end(), "hide"), 0);

  // The window is destroyed while listed and its handle goes to a new window: nothing touches it.
  Manager().HideSoftly(A());
  Manager().OnWindowDestroyed(A());
  windows_->calls.clear();
  // 1000 ms is past both the quiet and the final deadline, so an entry still listed would act now
  // and leave a call in the log.
  Tick(1000);
  EXPECT_TRUE(windows_->calls.empty());
  // A destroyed window left in the list (no destroy notice) is dropped without a call on it.
  Manager().HideSoftly(B());
  windows_->gone.push_back(B());
  windows_->calls.clear();
  Tick(1000);
  EXPECT_FALSE(Manager().IsListed(B()));
  EXPECT_TRUE(windows_->calls.empty());

  // A view that goes away cancels its entries, with a browser or without.
  windows_->gone.clear();
  {
    CefRefPtr<TestBrowserView> view = AddView();
    // The entry is tied to the view. Clearing the session's list drops one reference, and leaving
    // this block drops the last, so the view's destruction is what cancels the entry.
    Manager().HideSoftly(A(), view.get());
    runtime_->session->views.clear();
  }
  EXPECT_FALSE(Manager().IsListed(A()));
  EXPECT_EQ(windows_->alpha[A()], 255);
}

// ---- subscriptions and host registrations ----

size_t CountCalls(int slot) { return sim::CountCalls(kIBActionControlSuiteName, slot); }

// The counted slots show as pairs below: 8 adds a plain event and 5 removes it, 13 adds a
// universal event and 14 removes it. Two views asking for the same event must cause one
// registration.
TEST_F(View, TheHostHasExactlyTheUnionOfTheViewsHostEvents) {
  CefRefPtr<TestBrowserView> one = AddView(), two = AddView();
  sim::ClearCallLog();
  Subscribe(*one, "notifierGroupImbrast", R"({"events": ["make", {"event": "select", "universal": true}]})");
  Subscribe(*two, "notifierGroupImbrast", R"({"events": ["make"]})");
  const HostEventKey make{ib::StringToID("make"), false}, select{ib::StringToID("select"), true};
  EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys(), (std::set<HostEventKey>{make, select}));
  EXPECT_EQ(CountCalls(8), 1u);
  EXPECT_EQ(CountCalls(13), 1u);

  // Only select loses its last listener here. The other view still wants make, so slot 5 stays
  // unused.
  Subscribe(*one, "notifierGroupImbrast", "{}", false);
  EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys(), (std::set<HostEventKey>{make}));
  EXPECT_EQ(CountCalls(14), 1u);
  EXPECT_EQ(CountCalls(5), 0u);
  // A suspended view's keys do not count.
  two->Suspend(true);
  EXPECT_TRUE(kst::cef::GetRegisteredHostEventKeys().empty());
  EXPECT_EQ(CountCalls(5), 1u);
  two->OnLoadingStateChange(false, false, false);
  two->Suspend(false);
  // Suspension removed make from the host, so the resume has to register it again, which makes the
  // second call of slot 8.
  EXPECT_EQ(CountCalls(8), 2u);

  // Without "events" the page hears every plain event.
  Subscribe(*one, "notifierGroupImbrast", "{}");
  EXPECT_EQ(one->GetHostEventKeys(), (std::set<HostEventKey>{{kst::cef::kAllHostEvents, false}}));
}

TEST_F(View, ARefusedRegistrationIsRetriedAndNeverMadeTwice) {
  CefRefPtr<TestBrowserView> one = AddView(), two = AddView();
  sim::ClearCallLog();
  // Arms a single refusal of slot 8, so the first attempt to register make fails and the next one
  // succeeds.
  sim::FailSlot(kIBActionControlSuiteName, 8, -1, 1);
  Subscribe(*one, "notifierGroupImbrast", R"({"events": ["make"]})");
  // A refused key must not be recorded as registered, or no later sync would try it again. The
  // other view's subscription below causes that sync.
  EXPECT_TRUE(kst::cef::GetRegisteredHostEventKeys().empty());
  Subscribe(*two, "notifierGroupImbrast", R"({"events": ["open"]})");
  EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys().size(), 2u);
  EXPECT_EQ(CountCalls(8), 3u);  // make refused, then make and open
  Subscribe(*two, "notifierGroupImbrast", R"({"events": ["open", "close"]})");
  EXPECT_EQ(CountCalls(8), 4u);  // only close is new

  // A refused removal stays registered and is removed at the next sync.
  sim::FailSlot(kIBActionControlSuiteName, 5, -1, 1);
  Subscribe(*one, "notifierGroupImbrast", "{}", false);
  // The removal of make was refused, so make, open and close are all still on record. The explicit
  // sync repeats it and leaves two.
  EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys().size(), 3u);
  kst::cef::SyncHostEventNotifiers();
  EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys().size(), 2u);
}

TEST_F(View, AMalformedSubscriptionChangesNothing) {
  CefRefPtr<TestBrowserView> view = AddView();
  Subscribe(*view, "notifierGroupImbrast", R"({"events": ["make"]})");
  const std::set<HostEventKey> keys = view->GetHostEventKeys();
  // The three cases are a value that is no array, an element that is neither text nor object, and
  // an object without an event name. The options have to be read in full before the old keys are
  // replaced.
  for (const char* bad : {R"({"events": 5})", R"({"events": [3]})", R"({"events": [{"universal": true}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_ANY_THROW(Subscribe(*view, "notifierGroupImbrast", bad));
    EXPECT_EQ(view->GetHostEventKeys(), keys);
    EXPECT_EQ(kst::cef::GetRegisteredHostEventKeys(), keys);
  }
  EXPECT_ANY_THROW(Subscribe(*view, "notifierGroupInteraction", R"({"notificationKind": "x"})"));
  EXPECT_FALSE(view->IsSubscribed("notifierGroupInteraction"));
  // Subscribing twice keeps one entry; unsubscribing what was never subscribed changes nothing.
  Subscribe(*view, "notifierGroupMenu", "{}");
  Subscribe(*view, "notifierGroupMenu", "{}");
  Subscribe(*view, "notifierGroupTouch", "{}", false);
  EXPECT_EQ(view->GetSubscribedGroups(), (Strings{"notifierGroupImbrast", "notifierGroupMenu"}));
}

// ---- direct host messages ----

TEST_F(View, DirectMessagesWaitForThePageInOrderAndTheWaitIsBounded) {
  CefRefPtr<TestBrowserView> view = AddView();
  const char* names[] = {"make", "open", "close"};
  for (const char* name : names) view->QueueDirectEvent(1, ib::StringToID(name), nullptr);
  Subscribe(*view, "notifierGroupDirect", "{}");
  // Subscribing to the group sends what has waited, oldest first, and ends the waiting.
  EXPECT_EQ(view->fake->Messages(), (Strings{"kstInvokeNotifier:notifierGroupDirect:make",
                                             "kstInvokeNotifier:notifierGroupDirect:open",
                                             "kstInvokeNotifier:notifierGroupDirect:close"}));
  EXPECT_FALSE(view->IsQueueingDirectEvents());
  // A new URL makes them wait again; the same URL does not.
  view->LoadUrl("file://a.html");
  EXPECT_FALSE(view->IsQueueingDirectEvents());
  view->LoadUrl("file://b.html");
  EXPECT_TRUE(view->IsQueueingDirectEvents());

  // A page that never listens: only the latest ones wait, and no host descriptor is left behind.
  view->fake->sent.clear();
  // Three events more than the limit are queued. When the queue is full the oldest one goes, so
  // the three named dropped are discarded and the first message delivered is kept.
  for (size_t i = 0; i < kst::cef::kMaxQueuedDirectEvents + 3; ++i) {
    ib::ActionDescriptorFacade d = ib::ActionDescriptorFacade::Create(kIBClassNull);
    d.PutInteger(IB_FOURCC('N', 'm', 'b', 'r'), static_cast<int32_t>(i));
    view->QueueDirectEvent(1, ib::StringToID(i < 3 ? "dropped" : "kept"), d.Get());
  }
  EXPECT_EQ(view->QueuedDirectEventCount(), kst::cef::kMaxQueuedDirectEvents);
  Subscribe(*view, "notifierGroupDirect", "{}");
  ASSERT_EQ(view->fake->sent.size(), kst::cef::kMaxQueuedDirectEvents);
  EXPECT_EQ(view->fake->Messages()[0], "kstInvokeNotifier:notifierGroupDirect:kept");
  // Both discarded and delivered events must release the descriptor copies they held, or the
  // simulated host would still count some as alive.
  EXPECT_EQ(sim::CountLiveHandles().descriptors, 0u);
}

// ---- notices ----

TEST_F(View, FlagsChangedKeyNoticesAreSentOncePerModifierState) {
  CefRefPtr<TestBrowserView> view = AddView();
  Subscribe(*view, "notifierGroupOS", "{}");
  view->NotifyExternalKeyEvent(4, 2, 0, "");
  view->NotifyExternalKeyEvent(2, 2, 65, "");
  view->NotifyExternalKeyEvent(4, 2, 0, "");
  view->NotifyExternalKeyEvent(4, 0, 0, "");
  // Of the four calls, the third repeats the flags-changed notice with modifier state 2 and is not
  // sent. The ordinary key notice between them does not reset that memory.
  EXPECT_EQ(view->fake->sent.size(), 3u);
  view->NotifyExternalMouseEvent(6, 0, norvik::Point<double>(21, 9), 0, nullptr);
  CefRefPtr<CefDictionaryValue> info = view->fake->sent.back()->GetArgumentList()->GetDictionary(3);
  EXPECT_EQ(info->GetList("location")->GetInt(0), 21);
  view->NotifyExternalMouseEvent(3, 0, norvik::Point<double>(), 0, nullptr);  // not a pointer notice
  EXPECT_EQ(view->fake->sent.size(), 4u);
  // Every open, unsuspended view hears input from outside.
  CefRefPtr<TestBrowserView> suspended = AddView();
  Subscribe(*suspended, "notifierGroupOS", "{}");
  suspended->Suspend(true);
  kst::cef::NotifyExternalMouseEventToAll(1, 0, norvik::Point<int>(5, 6), 2);
  kst::cef::NotifyExternalKeyEventToAll(2, 0, 0, "a");
  // One mouse and one key notice raise the count from 4 to 6 for the open view. The suspended one
  // hears neither, although it is subscribed.
  EXPECT_EQ(view->fake->sent.size(), 6u);
  EXPECT_TRUE(suspended->fake->sent.empty());
}

TEST_F(View, FocusChangesReachTheHostAndThePage) {
  CefRefPtr<TestBrowserView> view = AddView();
  Subscribe(*view, "notifierGroupOS", "{}");
  static std::vector<IBKey> hostMessages;
  // The static list survives a repeated run of this test, so it is emptied first. It is static
  // because the handler must be a plain function pointer and cannot capture.
  hostMessages.clear();
  auto handler = [](IBKey id, IBDescriptor, IBDescriptor*, void*, int32_t) -> IBErr {
    hostMessages.push_back(id);
    return 0;
  };
  view->SetHostMessageHandler(reinterpret_cast<void*>(+handler), nullptr);
  view->SetFocused(true);
  view->SetFocused(true);
  view->SetFocused(false);
  EXPECT_EQ(hostMessages,
            (std::vector<IBKey>{ib::StringToID("focusAcquired"), ib::StringToID("focusReleased")}));
  EXPECT_EQ(view->fake->calls, (Strings{"focus 1", "focus 0"}));
  EXPECT_EQ(view->fake->Messages(), (Strings{"kstInvokeNotifier:notifierGroupOS:keyboardFocusChanged",
                                             "kstInvokeNotifier:notifierGroupOS:keyboardFocusChanged"}));
  EXPECT_TRUE(sim::UI().focusedPanelWindows.empty());  // a widget's panel tells its own handler only
  // The application frame's panel tells the host (External UI entry 44) when it takes the focus.
  CefRefPtr<TestBrowserView> frame = AddView("file://frame.html");
  frame->SetHostedInWidget(0);
  frame->window = reinterpret_cast<void*>(0x4400);
  frame->SetFocused(true);
  frame->SetFocused(false);
  frame->SetFocused(true);
  // Two gains of focus give two entries, and the release between them gives none.
  EXPECT_EQ(sim::UI().focusedPanelWindows, (std::vector<void*>{frame->window, frame->window}));
  EXPECT_EQ(frame->fake->calls, (Strings{"focus 1", "focus 0", "focus 1"}));

  // A page the view loads does not take the focus through navigation; other requests still ask.
  bool navigationAnswer = false;
  // Asks from inside the frame's load call, the one moment when the view counts as loading by its
  // own request. The answer true refuses the focus, and the same question after LoadUrl has
  // returned is answered false.
  view->fake->onLoad = [&] { navigationAnswer = view->CheckSetFocus(FOCUS_SOURCE_NAVIGATION); };
  view->LoadUrl("file://b.html");
  EXPECT_TRUE(navigationAnswer);
  EXPECT_FALSE(view->CheckSetFocus(FOCUS_SOURCE_NAVIGATION));

  // An editable field that gets the focus in the page asks for the keyboard focus, once.
  view->SetKeyboardFocusState({true, false});
  view->SetKeyboardFocusState({true, true});
  view->SetKeyboardFocusState({true, true});
  // The second call alone turns the second flag on, so it makes the one request. Repeating the
  // same state makes none.
  EXPECT_EQ(view->focusRequests, std::vector<int32_t>{0});
}

// ---- painting and hit testing ----

TEST_F(View, TheWindowUpdatePassRedrawsNewFramesAtMostOncePerSixtiethOfASecond) {
  win32_standin::UseManualClock();
  auto shown = AddView("file://a.html");
  auto suspended = AddView("file://b.html");
  suspended->Suspend(true);
  const uint32_t pixel = 0xFF00FF00;
  // Delivers a frame of one pixel, which is enough to mark the view as needing a redraw.
  auto paint = [&](TestBrowserView& view) { view.OnPaint(PET_VIEW, {CefRect(0, 0, 1, 1)}, &pixel, 1, 1); };
  auto pass = [] { kst::cef::PumpCef(1, kst::cef::kPumpUpdateWindows); };
  pass();
  EXPECT_EQ(shown->windowUpdates, 0);  // no frame yet
  paint(*shown);
  paint(*suspended);
  pass();
  EXPECT_EQ(shown->windowUpdates, 1);
  EXPECT_FALSE(shown->NeedsRedraw());
  // A second frame 5 ms later waits for the 1/60 s to pass, then is drawn once.
  win32_standin::AdvanceClock(5);
  paint(*shown);
  pass();
  EXPECT_EQ(shown->windowUpdates, 1);
  EXPECT_TRUE(shown->NeedsRedraw());
  // 5 and 12 ms make 17 ms since the last draw, just over a sixtieth of a second (about 16.7 ms),
  // so the waiting frame may be drawn.
  win32_standin::AdvanceClock(12);
  pass();
  EXPECT_EQ(shown->windowUpdates, 2);
  win32_standin::AdvanceClock(20);
  pass();
  EXPECT_EQ(shown->windowUpdates, 2);  // nothing new to draw
  // The suspended view received a frame as well, so the passes have skipped it for being
  // suspended, not for lack of something to draw.
  EXPECT_EQ(suspended->windowUpdates, 0);
  win32_standin::UseSystemClock();
}

TEST_F(View, TheHitTestMaskIsTheLastFrameInPixels) {
  CefRefPtr<TestBrowserView> view = AddView("file://a.html", false);
  ASSERT_NE(view->GetHitTestMask(), nullptr);
  // A picture 3 wide and 2 high. The top byte is alpha, and any value above 0 counts as a hit:
  // 0x01000000 hits, while 0x00FFFFFF is a miss despite its colour.
  const uint32_t pixels[] = {0x00FFFFFF, 0x01000000, 0xFF000000, 0x00000000, 0x10101010, 0x00000001};
  view->OnSharedPaint(PET_VIEW, {}, pixels, 3, 2);
  struct Case {
    double x, y;
    bool hit;
  } cases[] = {{0, 0, false}, {1, 0, true},  {2.9, 0.5, true}, {0, 1, false},
               {1, 1, true},  {3, 0, false}, {0, 2, false},    {-0.5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(view->HitTest(norvik::Point<double>(c.x, c.y)), c.hit);
  }
  // A size that does not fit is not copied at all.
  view->OnSharedPaint(PET_VIEW, {}, pixels, INT_MAX, INT_MAX);
  // The size is refused before any pixel is read, and the earlier mask is dropped too. Point (1,
  // 0) was a hit before and now misses.
  EXPECT_TRUE(view->GetHitTestMask()->pixels.empty());
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(1, 0)));
  view->OnSharedPaint(PET_VIEW, {}, pixels, -3, 2);
  EXPECT_FALSE(view->HitTest(norvik::Point<double>(1, 0)));
  // An off-screen view has no mask.
  EXPECT_EQ(AddView()->GetHitTestMask(), nullptr);
}

TEST_F(View, ScreenInformationChangesAreAnnouncedOnce) {
  CefRefPtr<TestBrowserView> view = AddView();
  Subscribe(*view, "notifierGroupOS", "{}");
  view->screen.device_scale_factor = 2;
  CefScreenInfo info{};
  EXPECT_TRUE(view->OnScreenInfoRequested(info));
  EXPECT_TRUE(view->OnScreenInfoRequested(info));
  // The first request finds a scale factor that differs from the one last announced and tells the
  // page. The second finds the same values and stays silent.
  EXPECT_EQ(view->fake->Messages(), Strings{"kstInvokeNotifier:notifierGroupOS:displayConfigurationChanged"});
  view->RefreshScreenInfo();
  EXPECT_TRUE(view->fake->calls.empty());
  // A changed depth makes the refresh tell the browser. The refresh before it found no change and
  // left the browser alone.
  view->screen.depth = 24;
  view->RefreshScreenInfo();
  EXPECT_EQ(view->fake->calls, Strings{"screenInfoChanged"});
}

// ---- the application frame proxy ----

class TestFrameProxy : public kst::ApplicationFrameProxy {
 public:
  TestFrameProxy() : ApplicationFrameProxy(nullptr) {}
  void UpdateFrame() override { calls.push_back("update"); }
  // Notes whether the view was suspended when the frame was shown or hidden.
  void ShowFrame(bool visible) override {
    // The suffix makes the order of steps visible in the log: a plain hide means the view was
    // hidden before it was suspended, and a plain show means it was resumed first.
    calls.push_back(std::string(visible ? "show" : "hide") +
                    (GetView() && GetView()->IsSuspended() ? " while suspended" : ""));
  }
  void GetFrameSize(double& w, double& h) override { w = 100, h = 50; }
  bool IsWidgetEffectivelyVisible() const override { return widgetVisible; }
  CefRect GetWindowBounds() const override { return CefRect(1, 2, 3, 4); }
  using ApplicationFrameProxy::SetView;
  Strings calls;
  // Decides what a layout change does: while true the frame is updated and the bounds are sent,
  // while false the view is hidden.
  bool widgetVisible = true;
};

TEST_F(View, TheFrameProxyHidesBeforeSuspendingAndNeverCountsBelowZero) {
  auto proxy = std::make_shared<TestFrameProxy>();
  CefRefPtr<TestBrowserView> view = AddView();
  view->SetOwner(proxy);
  view->SetHostedInWidget(0);
  proxy->SetView(view.get());
  proxy->SetSuspended(false);  // unbalanced: ignored
  EXPECT_EQ(proxy->GetSuspendCount(), 0u);
  EXPECT_TRUE(proxy->calls.empty());
  proxy->SetSuspended(true);
  proxy->SetSuspended(true);
  // The second call only raises the count to 2, so the frame is hidden once.
  EXPECT_EQ(proxy->calls, Strings{"hide"});
  EXPECT_TRUE(view->IsSuspended());
  proxy->SetSuspended(false);
  EXPECT_TRUE(view->IsSuspended());
  // Ends the default page's load that the suspension began, so the last resume starts from an idle
  // view.
  view->OnLoadingStateChange(false, false, false);
  proxy->SetSuspended(false);
  EXPECT_FALSE(view->IsSuspended());
  EXPECT_EQ(proxy->calls, (Strings{"hide", "show"}));

  // Layout changes: moved and shown while visible, bounds sent; hidden otherwise; screen kept while modal.
  proxy->calls.clear();
  view->fake->sent.clear();
  EXPECT_EQ(proxy->OnWidgetEvent(kst::ApplicationFrameProxy::kWidgetLayoutChanged, nullptr, nullptr), -9874);
  EXPECT_EQ(proxy->calls, Strings{"update"});
  EXPECT_EQ(view->fake->Messages(), Strings{"kstPrivateMessage:browserBoundsUpdated"});
  EXPECT_TRUE(view->GetRequestedVisible());
  proxy->widgetVisible = false;
  view->fake->sent.clear();
  proxy->OnWidgetEvent(kst::ApplicationFrameProxy::kWidgetLayoutChanged, nullptr, nullptr);
  EXPECT_FALSE(view->GetRequestedVisible());
  // A hidden panel has no bounds worth reporting, so the page gets no message.
  EXPECT_TRUE(view->fake->sent.empty());
  EXPECT_ANY_THROW(proxy->GetBounds());
  EXPECT_ANY_THROW(proxy->SetBounds(norvik::Rect<double>()));
  EXPECT_EQ(proxy->GetWindowBounds(), CefRect(1, 2, 3, 4));
}

}  // namespace
}  // namespace view_test
