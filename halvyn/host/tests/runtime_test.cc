// The runtime behind its factory: what the session is started with, the one pump, request messages,
// the Velt snapshot.
#include "cef_argument_list.h"
#include "cef_pump.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "process_messages.h"
#include "spine_fixture.h"
#include "velt_ui.h"

namespace spine_test {
namespace {

// Takes the place of an engine session and counts what the plug-in does to it. Close makes it
// inactive, so IsActive answers as it would for a session that has ended.
class RecordingSession : public kst::cef::HostSession {
 public:
  explicit RecordingSession(const kst::cef::RuntimeStartup& s) : startup(s) {}
  bool IsActive() const override { return active; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return startup.registry; }
  void DoMessageLoopWork() override {
    ++rounds;
    // PumpCef calls this method for each round, so without its guard against re-entry this call
    // would recurse. The sum stays 0 as long as the inner call is turned away.
    nested += kst::cef::PumpCef(1, 0);  // a pump inside the pump does nothing
  }
  void Close() override {
    active = false;
    ++closes;
  }
  // A copy, since the reference handed to StartHostSession need not outlive that call and the
  // tests read the values later.
  kst::cef::RuntimeStartup startup;
  bool active = true;
  int rounds = 0, nested = 0, closes = 0;
};

// Keeps a shared pointer to the session it handed out, so a test can still read the counters after
// the plug-in has closed and dropped it.
class RecordingFactory : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    session = std::make_shared<RecordingSession>(startup);
    return session;
  }
  bool IsInitialized() const override { return initialized; }
  void Shutdown() override {
    initialized = false;
    ++shutdowns;
  }
  std::shared_ptr<RecordingSession> session;
  // Tests clear this by hand to see how the pump behaves when the engine is not running.
  bool initialized = true;
  int shutdowns = 0;
};

class Runtime : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    runtime_ = std::make_shared<RecordingFactory>();
    // Set before any test body calls EnsureRuntime, which would otherwise not find this factory.
    kst::cef::SetRuntimeFactory(runtime_);
  }
  void TearDown() override {
    // The base class goes first, so whatever its teardown still asks of the runtime finds the
    // factory in place. Clearing the factory afterwards keeps it from leaking into the next test.
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
  }
  std::shared_ptr<RecordingFactory> runtime_;
};

TEST_F(Runtime, TheSessionStartsWithTheRegistryAndTheStartupInformation) {
  WriteFile("settings.json", R"({"version_override": [4, 2, 0], "cef_command_line_arguments": ["--x"]})");
  ASSERT_EQ(Call("Startup"), 0);
  // Changed after Startup, so the 2.0 expected below shows that the scale is read when the runtime
  // starts and not when the plug-in does.
  sim::UI().scaleFactor = 2.0;
  auto session = kst::cef::EnsureRuntime();
  ASSERT_EQ(session, runtime_->session);
  EXPECT_EQ(kst::cef::EnsureRuntime(), session);  // once per plug-in life
  // A reference into the recorded session, which the factory keeps alive, so it stays valid past
  // the Shutdown call further down.
  const kst::cef::RuntimeStartup& s = runtime_->session->startup;
  ASSERT_NE(s.registry, nullptr);
  EXPECT_TRUE(s.registry->IsActive());
  EXPECT_EQ(kst::cef::GetActiveRegistry(), s.registry);
  auto version = s.startupInfo->GetDictionary("version");
  EXPECT_EQ(version->GetInt("major"), 4);
  EXPECT_EQ(version->GetInt("minor"), 2);
  EXPECT_EQ(version->GetInt("patch"), 0);
  EXPECT_EQ(s.startupInfo->GetInt("RemoteDebuggingPort"), 0);  // no debugger unless asked for
  EXPECT_EQ(s.debuggingPort, 0);
  EXPECT_EQ(s.startupInfo->GetDouble("ScaleFactorKey"), 2.0);
  EXPECT_EQ(s.extraSwitches, std::vector<std::string>({"--x"}));
  EXPECT_EQ(s.sharedResourceFolder, folder_.string() + "/www-shared");

  // Held here so that its state can be asked once the plug-in has let go of it.
  auto registry = s.registry;
  // Shutdown has to close the session exactly once, make the registry inactive, forget the current
  // session and shut the factory down, also exactly once.
  ASSERT_EQ(Call("Shutdown"), 0);
  EXPECT_EQ(runtime_->session->closes, 1);
  EXPECT_FALSE(registry->IsActive());
  EXPECT_EQ(kst::cef::GetCurrentSession(), nullptr);
  EXPECT_EQ(runtime_->shutdowns, 1);
}

TEST_F(Runtime, TheDefaultVersionAndAGivenDebuggingPort) {
  WriteFile("settings.json", R"({"debuggingPort": 9222})");
  ASSERT_EQ(Call("Startup"), 0);
  kst::cef::EnsureRuntime();
  const kst::cef::RuntimeStartup& s = runtime_->session->startup;
  auto version = s.startupInfo->GetDictionary("version");
  // Packs the version into one number: 3 * 10000 + 1 * 100 + 10 = 30110 stands for 3.1.10. This is
  // unambiguous while minor and patch stay below 100.
  EXPECT_EQ(version->GetInt("major") * 10000 + version->GetInt("minor") * 100 + version->GetInt("patch"),
            30110);
  // The port has to arrive in two places, the start-up dictionary and the plain field, and both
  // must agree.
  EXPECT_EQ(s.startupInfo->GetInt("RemoteDebuggingPort"), 9222);
  EXPECT_EQ(s.debuggingPort, 9222);
}

TEST_F(Runtime, PumpBracketsEveryRoundAndDoesNotReenter) {
  ASSERT_EQ(Call("Startup"), 0);
  EXPECT_EQ(kst::cef::PumpCef(1, 0), 0);  // no runtime yet
  kst::cef::EnsureRuntime();
  // Clears what start-up logged, so the count below covers only the rounds pumped from here on.
  sim::ClearCallLog();
  // Asking for zero rounds still runs one, hence 1 + 3 = 4 rounds in the session.
  EXPECT_EQ(kst::cef::PumpCef(0, 0), 1);
  EXPECT_EQ(kst::cef::PumpCef(3, 0), 3);
  EXPECT_EQ(runtime_->session->rounds, 4);
  EXPECT_EQ(runtime_->session->nested, 0);
  // Two bracket calls, one before and one after, for each of the 4 rounds give 8. The refused
  // inner pumps must not add any, and a depth of 0 shows that every opening call was closed.
  EXPECT_EQ(Count(kIBExternalUISuiteName, 5), 8u);
  EXPECT_EQ(sim::UI().pumpDepth, 0);
  EXPECT_FALSE(sim::UI().pumpBracketMisuse);
  EXPECT_FALSE(kst::cef::IsPumpingCef());
  // The session is still active here, so the 0 that follows comes from the factory's state alone.
  runtime_->initialized = false;
  EXPECT_EQ(kst::cef::PumpCef(1, 0), 0);
}

TEST_F(Runtime, RequestIdsAreReadOnlyFromALeadingInteger) {
  auto registry = kst::cef::ExtensionManager::Create();
  std::vector<std::pair<int32_t, size_t>> seen;  // (request id, argument count)
  // Notes how many arguments reach the handler. CreateCommand is not given the request id, so the
  // first number of the pair is a fixed filler that is not checked. Returning null leaves no
  // command to run.
  class Recorder : public kst::cef::ExtensionManager::RequestHandler {
   public:
    explicit Recorder(std::vector<std::pair<int32_t, size_t>>& s) : seen_(s) {}
    std::string GetName() override { return "record"; }
    std::shared_ptr<kst::cef::Command> CreateCommand(kst::cef::BrowserView&,
                                                     const CefArgumentList& a) override {
      seen_.push_back({-2, a.GetSize()});
      return nullptr;
    }
    std::vector<std::pair<int32_t, size_t>>& seen_;
  };
  registry->RegisterHandler(std::make_shared<Recorder>(seen));
  CefRefPtr<TestView> view = new TestView;
  auto empty = CefProcessMessage::Create("record");
  auto leadingString = CefProcessMessage::Create("record");
  leadingString->GetArgumentList()->SetString(0, "text");
  leadingString->GetArgumentList()->SetInt(1, 5);
  auto leadingInt = CefProcessMessage::Create("record");
  leadingInt->GetArgumentList()->SetInt(0, 12);
  leadingInt->GetArgumentList()->SetString(1, "text");
  for (auto& m : {empty, leadingString, leadingInt}) kst::cef::DispatchRequestMessage(*registry, view, m);
  // Checked before ProcessQueue, so CreateCommand must already run while the message is
  // dispatched.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, 0u);
  EXPECT_EQ(seen[1].second, 2u);
  // The leading 12 is taken off as the request id, leaving one argument. With a leading string
  // nothing is removed: both arguments stay, and the integer in second place is not mistaken for
  // an id.
  EXPECT_EQ(seen[2].second, 1u);
  // A pass that reached its time bound leaves the rest; with no host to post to, nothing runs it.
  for (int pass = 0; pass < 3 && registry->QueueLength() > 0; ++pass) registry->ProcessQueue();
  ASSERT_EQ(view->sent.size(), 1u);  // only the request with an id is answered
  EXPECT_EQ(view->sent[0]->GetArgumentList()->GetInt(0), 12);
  // The id comes first in the answer, so the page side can match it to its request, and one
  // further value follows.
  EXPECT_EQ(view->sent[0]->GetArgumentList()->GetSize(), 2u);
}

TEST_F(Runtime, RouterMessagesAreNeverRequests) {
  auto registry = kst::cef::ExtensionManager::Create();
  int created = 0;
  // Registered under the router's own message names, so it would count up if such a message were
  // ever looked up as a request.
  class Counter : public kst::cef::ExtensionManager::RequestHandler {
   public:
    Counter(int& n, std::string name) : n_(n), name_(std::move(name)) {}
    std::string GetName() override { return name_; }
    std::shared_ptr<kst::cef::Command> CreateCommand(kst::cef::BrowserView&,
                                                     const CefArgumentList&) override {
      ++n_;
      return nullptr;
    }
    int& n_;
    std::string name_;
  };
  registry->RegisterHandler(std::make_shared<Counter>(created, "cefQueryMsg"));
  registry->RegisterHandler(std::make_shared<Counter>(created, "cefQueryCancelMsg"));
  CefRefPtr<TestView> view = new TestView;
  auto query = CefProcessMessage::Create("cefQueryMsg");
  query->GetArgumentList()->SetInt(0, 3);  // context id, not a request id
  query->GetArgumentList()->SetInt(1, 9);
  query->GetArgumentList()->SetString(2, "ping");
  query->GetArgumentList()->SetBool(3, false);
  auto cancel = CefProcessMessage::Create("cefQueryCancelMsg");
  cancel->GetArgumentList()->SetInt(0, 3);
  cancel->GetArgumentList()->SetInt(1, 9);
  // True means the message was dealt with, although no handler was called for it.
  EXPECT_TRUE(kst::cef::DispatchRequestMessage(*registry, view, query));
  EXPECT_TRUE(kst::cef::DispatchRequestMessage(*registry, view, cancel));
  registry->ProcessQueue();
  EXPECT_EQ(created, 0);
  // Only the query is answered. A cancel gets no reply of its own.
  ASSERT_EQ(view->sent.size(), 1u);
  auto reply = view->sent[0];
  EXPECT_EQ(reply->GetName().ToString(), "cefQueryMsg");
  auto args = reply->GetArgumentList();
  ASSERT_EQ(args->GetSize(), 5u);
  // The reply repeats the query's first two numbers, 3 and 9, so that the sender can find the
  // waiting call. The false that follows marks a failure and -1 is its error code.
  EXPECT_EQ(args->GetInt(0), 3);
  EXPECT_EQ(args->GetInt(1), 9);
  EXPECT_FALSE(args->GetBool(2));
  EXPECT_EQ(args->GetInt(3), -1);
}

TEST_F(Runtime, HostBarStateIsWrittenBackAsTaken) {
  velt::sim::UI().toolbar = true;
  velt::sim::UI().tabGroups = 6;
  VELTThemeChangeBoolean("bool:hide.document.tabs", true);
  kst::HostBarState taken = kst::HostBarState::Take();
  EXPECT_TRUE(taken.toolbarSuppressed);
  EXPECT_TRUE(taken.hideDocumentTabs);
  // Wipes the simulated host, so the values checked afterwards can only come from Restore.
  velt::sim::Reset();
  taken.Restore();
  EXPECT_TRUE(velt::sim::UI().toolbar);
  // The control bar was not on when the state was taken, so Restore must not turn it on along with
  // the toolbar.
  EXPECT_FALSE(velt::sim::UI().controlBar);
  EXPECT_EQ(velt::sim::UI().tabGroups, 6u);
  // Starts as false, so a read that stores nothing cannot pass the check.
  bool hide = false;
  VELTThemeGetBoolean("bool:hide.document.tabs", &hide);
  EXPECT_TRUE(hide);
}

}  // namespace
}  // namespace spine_test

namespace spine_test {
namespace {

// Adds a list of views that the test fills itself, so host events have somewhere to go without
// real browsers. The walk over them ends as soon as the visitor returns false.
class ViewSession : public RecordingSession {
 public:
  using RecordingSession::RecordingSession;
  void ForEachBrowserView(const std::function<bool(kst::cef::BrowserView&)>& visitor) override {
    for (auto& v : views)
      if (!visitor(*v)) break;
  }
  std::vector<CefRefPtr<TestView>> views;
};

class ViewFactory : public RecordingFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    auto s = std::make_shared<ViewSession>(startup);
    // The same session is stored under both types: the base pointer for code that knows only
    // RecordingSession, the other for access to the views.
    session = s;
    viewSession = s;
    return s;
  }
  std::shared_ptr<ViewSession> viewSession;
};

TEST_F(Runtime, WorkspaceEventsReachTheViewsAndPumpTheEngine) {
  auto factory = std::make_shared<ViewFactory>();
  // Replaces the fixture's factory before the runtime starts, so in this test runtime_ never gets
  // a session and the counts come from viewSession.
  kst::cef::SetRuntimeFactory(factory);
  ASSERT_EQ(Call("Startup"), 0);
  // Any idle work left by Startup runs while there is no runtime yet, so it cannot add rounds to
  // the counts below.
  sim::RunIdle();
  kst::cef::EnsureRuntime();
  CefRefPtr<TestView> listening = new TestView, other = new TestView;
  // Both views listen to the same group and differ only in the kinds they name, so the kinds alone
  // decide who hears the events.
  CheckedCefDictionary userNotices;
  userNotices.SetInt("notificationKind", kst::cef::kInteractionUser);
  listening->SetNotifier("notifierGroupInteraction", userNotices, true);
  other->SetNotifier("notifierGroupInteraction", true);  // no kinds: hears no user notice
  // Possible only after EnsureRuntime, because the factory makes the session there.
  factory->viewSession->views = {listening, other};

  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('i', 'r', 'b', 'g'));
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('i', 'r', 'n', 'd'));
  ASSERT_EQ(listening->sent.size(), 2u);
  EXPECT_TRUE(other->sent.empty());
  // The second message belongs to the 'irnd' event. Place 0 holds the group, place 2 the kind and
  // place 3 the event's data.
  auto list = listening->sent[1]->GetArgumentList();
  EXPECT_EQ(list->GetString(0).ToString(), "notifierGroupInteraction");
  EXPECT_EQ(list->GetString(2).ToString(), "user");
  EXPECT_EQ(list->GetDictionary(3)->GetString("name").ToString(), "interactiveResizeEnd");
  int pumped = factory->viewSession->rounds;
  EXPECT_EQ(pumped, 2);  // each notice is pumped through at once

  // 'wlcp' without a pending start starts nothing, but pumps while the main frame is active.
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('w', 'l', 'c', 'p'));
  EXPECT_EQ(factory->viewSession->rounds, pumped);
  // The event before this call pumped nothing and the same event after it pumps once, so this
  // callback is what makes the main frame count as active.
  HostCallback<int32_t (*)(int32_t)>(0)(2);
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('w', 'l', 'c', 'p'));
  EXPECT_EQ(factory->viewSession->rounds, pumped + 1);
  // The host's pump callback.
  HostCallback<void (*)()>(14)();
  EXPECT_EQ(factory->viewSession->rounds, pumped + 2);
}

TEST_F(Runtime, ADirectHostEventReachesThePanelsView) {
  ASSERT_EQ(Call("Startup"), 0);
  kst::cef::EnsureRuntime();
  int32_t id = 0;
  ASSERT_EQ(kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &id, 1, nullptr, 0), 0);
  TestView* view = factory_->owners.at(0)->view();
  // No kinds are named, and for this group none are needed: the event still arrives.
  view->SetNotifier("notifierGroupDirect", true);
  const IBDescriptorSuite* descriptors = nullptr;
  ASSERT_EQ(sim::BasicSuite()->AcquireSuite(kIBDescriptorSuiteName, 5,
                                            reinterpret_cast<const void**>(&descriptors)),
            0);
  IBDescriptor descriptor = nullptr;
  ASSERT_EQ(descriptors->Make(&descriptor), 0);
  descriptors->PutInteger(descriptor, IB_FOURCC('N', 'm', 'b', 'r'), 7);
  EXPECT_EQ(HostCallback<int32_t (*)(int32_t, IBKey, IBDescriptor)>(13)(id, IB_FOURCC('t', 's', 't', 'E'),
                                                                        descriptor),
            0);
  // The descriptor belongs to the caller, which frees it as soon as the callback returns. The
  // message is examined only afterwards, so it has to carry its own copy of the data.
  descriptors->Free(descriptor);
  sim::BasicSuite()->ReleaseSuite(kIBDescriptorSuiteName, 5);
  ASSERT_EQ(view->sent.size(), 1u);
  auto list = view->sent[0]->GetArgumentList();
  EXPECT_EQ(list->GetString(0).ToString(), "notifierGroupDirect");
  // An event code is passed on as "$" followed by its four characters, so 'tstE' becomes "$tstE".
  EXPECT_EQ(list->GetString(2).ToString(), "$tstE");
  EXPECT_TRUE(list->GetDictionary(3)->HasKey("_actionStream"));
}

}  // namespace
}  // namespace spine_test
