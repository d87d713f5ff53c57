// The command registry's queue rules and the replies pages receive.
#include <win32_standin.h>
#include <windows.h>

#include "cef_argument_list.h"
#include "error_codes.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "jsonx_markers.h"
#include "message_budget.h"
#include "plugin_log.h"
#include "process_messages.h"
#include "spine_fixture.h"

namespace spine_test {
namespace {

using kst::cef::BrowserView;
using kst::cef::Command;
using kst::cef::ExecutionContext;
using kst::cef::ExtensionManager;

class FnCommand : public Command {
 public:
  using Body = std::function<void(CefArgumentList&)>;
  explicit FnCommand(Body body, int32_t kind = kSynchronous) : Command(kind), body_(std::move(body)) {}
  void Execute(BrowserView&, CefArgumentList& results) override { body_(results); }
  void Start(BrowserView&) override { ++starts; }
  void WriteAsyncResult(BrowserView&, CefArgumentList& results) override { body_(results); }
  void Cancel(BrowserView&) override {
    ++cancels;
    if (onCancel) onCancel();
  }
  bool CanExecuteWhileModal() override { return whileModal; }
  bool whileModal = true;
  std::function<void()> onCancel;
  int starts = 0, cancels = 0;

 private:
  Body body_;
};

class FnHandler : public ExtensionManager::RequestHandler {
 public:
  using Make = std::function<std::shared_ptr<Command>(const CefArgumentList&)>;
  FnHandler(std::string name, Make make) : name_(std::move(name)), make_(std::move(make)) {}
  std::string GetName() override { return name_; }
  std::shared_ptr<Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    return make_(arguments);
  }

 private:
  std::string name_;
  Make make_;
};

std::shared_ptr<FnHandler> Handler(const std::string& name, FnHandler::Make make) {
  return std::make_shared<FnHandler>(name, std::move(make));
}

CefRefPtr<CefProcessMessage> Request(const std::string& name, int requestId) {
  auto message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetInt(0, requestId);
  return message;
}

// A reply's request id, error (0 or its number and message) and number of results.
struct Reply {
  int id = 0;
  int error = 0;
  std::string message;
  size_t results = 0;
};
Reply Read(CefRefPtr<CefProcessMessage> m) {
  Reply r;
  EXPECT_EQ(m->GetName().ToString(), "kstInvokeCallback");
  auto list = m->GetArgumentList();
  r.id = list->GetInt(0);
  auto error = list->GetDictionary(1);
  if (!IsJsonxUndefined(error)) {
    std::string cls;
    EXPECT_TRUE(GetJsonxClassName(error, cls));
    EXPECT_EQ(cls, "Error");
    r.error = error->GetInt("number");
    r.message = error->GetString("message").ToString();
  }
  r.results = list->GetSize() - 2;
  return r;
}

// ---- the queue, without the plug-in around it ----

struct Queue : ::testing::Test {
  std::shared_ptr<ExtensionManager> registry = ExtensionManager::Create();
  CefRefPtr<TestView> view = new TestView;
  std::vector<std::function<void()>> posted;
  std::vector<int> ran;

  Queue() {
    registry->SetPostTaskFunction([this](std::function<void()> task) { posted.push_back(task); });
  }
  void Dispatch(const std::string& name, int id) {
    auto message = Request(name, id);
    kst::cef::DispatchRequestMessage(*registry, view, message);
  }
  void AddRecorder(const std::string& name, int tag) {
    registry->RegisterHandler(Handler(name, [this, tag](const CefArgumentList&) {
      return std::make_shared<FnCommand>([this, tag](CefArgumentList&) { ran.push_back(tag); });
    }));
  }
  void RunPosted() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& t : tasks) t();
  }
};

// The test's clock for the life of the object: a command's Sleep moves it on.
struct ManualClock {
  ManualClock() { win32_standin::UseManualClock(); }
  ~ManualClock() { win32_standin::UseSystemClock(); }
};

// A command that takes its time: it sleeps |ms| on the clock and records |tag|.
std::shared_ptr<FnCommand> Sleeper(DWORD ms, std::function<void()> record) {
  return std::make_shared<FnCommand>([ms, record](CefArgumentList&) {
    Sleep(ms);
    record();
  });
}

TEST_F(Queue, RunsInOrderStopsAtTheFirstRefusalAndPostsOnce) {
  for (int i = 1; i <= 3; ++i) AddRecorder("cmd" + std::to_string(i), i);
  int refuse = 2;
  registry->SetRunPredicate(
      [&](const ExtensionManager&, const ExecutionContext& c) { return c.GetRequestId() != refuse; });
  Dispatch("cmd1", 1);
  Dispatch("cmd2", 2);
  Dispatch("cmd3", 3);
  EXPECT_TRUE(ran.empty());  // never inline
  ASSERT_EQ(posted.size(), 1u);
  RunPosted();
  EXPECT_EQ(ran, std::vector<int>({1}));
  EXPECT_EQ(registry->QueueLength(), 2u);
  EXPECT_TRUE(posted.empty());
  refuse = 0;
  registry->ProcessQueue();
  EXPECT_EQ(ran, std::vector<int>({1, 2, 3}));
  EXPECT_EQ(view->sent.size(), 3u);
}

TEST_F(Queue, ContextsAddedDuringAPassRunInThatPass) {
  AddRecorder("late", 9);
  registry->RegisterHandler(Handler("first", [this](const CefArgumentList&) {
    return std::make_shared<FnCommand>([this](CefArgumentList&) {
      ran.push_back(1);
      Dispatch("late", 5);
    });
  }));
  Dispatch("first", 1);
  RunPosted();
  EXPECT_EQ(ran, std::vector<int>({1, 9}));
  EXPECT_EQ(registry->QueueLength(), 0u);
}

TEST_F(Queue, SuspensionHoldsEverything) {
  AddRecorder("cmd", 1);
  {
    ExtensionManager::SuspendScope hold(registry);
    Dispatch("cmd", 1);
    RunPosted();
    EXPECT_TRUE(ran.empty());
    auto context = ExecutionContext::Create(view, 7);
    context->SetCommand(std::make_shared<FnCommand>([this](CefArgumentList&) { ran.push_back(7); }));
    registry->EnqueueOrRun(context);
    EXPECT_TRUE(ran.empty());
  }
  registry->ProcessQueue();
  EXPECT_EQ(ran, std::vector<int>({1, 7}));
}

TEST_F(Queue, RegistrationKeepsTheFirstAndStopsAtClose) {
  AddRecorder("same", 1);
  AddRecorder("same", 2);
  EXPECT_EQ(registry->HandlerCount(), 1u);
  registry->RegisterHandler(nullptr);
  Dispatch("same", 1);
  RunPosted();
  EXPECT_EQ(ran, std::vector<int>({1}));
  int listened = 0;
  registry->AddCloseListener([&] { ++listened; });
  registry->AddCloseListener([] { throw std::runtime_error("ignored"); });
  registry->AddCloseListener([&] { ++listened; });
  registry->Close();
  EXPECT_EQ(listened, 2);
  AddRecorder("other", 3);
  EXPECT_EQ(registry->HandlerCount(), 0u);
}

TEST_F(Queue, UnknownNamesAndRequestsAfterCloseAreAnswered) {
  Dispatch("noSuchCommand", 4);
  Dispatch("noSuchCommand", -1);
  RunPosted();
  ASSERT_EQ(view->sent.size(), 1u);
  Reply r = Read(view->sent[0]);
  EXPECT_EQ(r.id, 4);
  EXPECT_EQ(r.error, 1051);
  EXPECT_EQ(view->sent[0]->GetArgumentList()->GetDictionary(1)->GetString("message").ToString(),
            "Unknown method");
  registry->Close();
  Dispatch("anything", 5);  // answered at once: nothing will run any more
  Dispatch("anything", -1);
  ASSERT_EQ(view->sent.size(), 2u);
  EXPECT_EQ(Read(view->sent[1]).id, 5);
  EXPECT_EQ(Read(view->sent[1]).error, 1051);
}

// Mended: requests still queued when the registry closes were dropped without a reply.
TEST_F(Queue, RequestsQueuedAtCloseAreAnswered) {
  for (bool destroyFirst : {false, true}) {
    SCOPED_TRACE(destroyFirst ? "registry destroyed" : "queue processed after close");
    registry = ExtensionManager::Create();
    view = new TestView;
    AddRecorder("cmd", 0);
    registry->SetPostTaskFunction([this](std::function<void()> task) { posted.push_back(task); });
    registry->SetRunPredicate([](auto&, auto&) { return false; });
    Dispatch("cmd", 1);
    Dispatch("cmd", -1);
    Dispatch("cmd", 2);
    registry->Close();
    if (destroyFirst) registry.reset();
    RunPosted();
    if (!destroyFirst) registry->ProcessQueue();
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(view->sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      Reply r = Read(view->sent[i]);
      EXPECT_EQ(r.id, static_cast<int>(i) + 1);
      EXPECT_EQ(r.error, 1051);
    }
  }
}

TEST_F(Queue, APostedTaskOutlivingTheRegistryDoesNothing) {
  AddRecorder("cmd", 1);
  Dispatch("cmd", 1);
  ASSERT_EQ(posted.size(), 1u);
  auto task = posted[0];
  registry.reset();
  task();
  EXPECT_TRUE(ran.empty());
}

TEST_F(Queue, DroppingAViewsContextsKeepsTheOthersInOrder) {
  CefRefPtr<TestView> other = new TestView;
  AddRecorder("cmd", 0);
  registry->SetRunPredicate([](auto&, auto&) { return false; });
  Dispatch("cmd", 1);
  kst::cef::DispatchRequestMessage(*registry, other, Request("cmd", 2));
  Dispatch("cmd", 3);
  EXPECT_EQ(registry->QueueLength(), 3u);
  registry->DropQueuedContexts(view.get());
  EXPECT_EQ(registry->QueueLength(), 1u);
  registry->SetRunPredicate(nullptr);
  registry->ProcessQueue();
  EXPECT_TRUE(view->sent.empty());
  ASSERT_EQ(other->sent.size(), 1u);
  EXPECT_EQ(Read(other->sent[0]).id, 2);
  EXPECT_EQ(registry->QueueLength(), 0u);

  // Dropped while a pass runs: the slots empty, and the count follows.
  registry->RegisterHandler(Handler("drop", [this, other](const CefArgumentList&) {
    return std::make_shared<FnCommand>([this, other](CefArgumentList&) {
      registry->DropQueuedContexts(other.get());
      ran.push_back(static_cast<int>(registry->QueueLength()));
    });
  }));
  ran.clear();
  Dispatch("drop", 4);
  kst::cef::DispatchRequestMessage(*registry, other, Request("cmd", 5));
  kst::cef::DispatchRequestMessage(*registry, other, Request("cmd", 6));
  Dispatch("cmd", 7);
  EXPECT_EQ(registry->QueueLength(), 4u);
  registry->ProcessQueue();
  EXPECT_EQ(ran, (std::vector<int>{1, 0}));  // the drop saw one context left, the recorder ran it
  EXPECT_EQ(registry->QueueLength(), 0u);
  EXPECT_EQ(other->sent.size(), 1u);
}

// A page that calls without pause keeps the queue full: one pass runs a bounded number of contexts and
// posts a task for the rest, so the host's loop gets its turn in between.
TEST_F(Queue, APassRunsABoundedNumberAndPostsTheRest) {
  ManualClock clock;  // standing still: only the count bounds the passes
  AddRecorder("cmd", 1);
  constexpr size_t kBound = ExtensionManager::kMaxContextsPerPass;
  const size_t total = 2 * kBound + 10;
  for (size_t i = 0; i < total; ++i) Dispatch("cmd", static_cast<int>(i + 1));
  ASSERT_EQ(posted.size(), 1u);
  std::vector<size_t> perPass;
  while (!posted.empty()) {
    size_t before = ran.size();
    RunPosted();
    perPass.push_back(ran.size() - before);
    EXPECT_EQ(registry->QueueLength(), total - ran.size());
  }
  EXPECT_EQ(perPass, (std::vector<size_t>{kBound, kBound, 10}));
  EXPECT_EQ(view->sent.size(), total);
}

// A registry with no way to run work later never waits: a bounded pass leaves the rest to the next call.
TEST_F(Queue, WithoutAWayToPostTheNextCallGoesOnAfterABoundedPass) {
  ManualClock clock;
  registry->SetPostTaskFunction(nullptr);
  AddRecorder("cmd", 1);
  constexpr size_t kBound = ExtensionManager::kMaxContextsPerPass;
  for (size_t i = 0; i < kBound + 3; ++i) Dispatch("cmd", static_cast<int>(i + 1));
  registry->ProcessQueue();
  EXPECT_EQ(ran.size(), kBound);
  EXPECT_FALSE(registry->IsYielding());
  registry->ProcessQueue();
  EXPECT_EQ(ran.size(), kBound + 3);
}

// A pass ends after the context that spends its time; the rest waits for the host's next turn, whoever
// else asks for the queue meanwhile, and then runs in order. A context is never cut.
TEST_F(Queue, APassEndsOnceItsTimeIsSpentAndTheRestRunsAtTheHostsNextTurn) {
  ManualClock clock;
  std::vector<std::function<void()>> nextTurn;
  registry->SetPostNextTurnFunction([&](std::function<void()> task) { nextTurn.push_back(task); });
  const DWORD sleeps[] = {4, 4, 3, 1, 20, 1, 1, 1};
  int made = 0;
  registry->RegisterHandler(Handler("sleep", [&](const CefArgumentList&) {
    const int tag = ++made;
    return Sleeper(sleeps[tag - 1], [this, tag] { ran.push_back(tag); });
  }));
  for (int id = 1; id <= 7; ++id) Dispatch("sleep", id);
  auto runNextTurn = [&] {
    auto tasks = std::move(nextTurn);
    nextTurn.clear();
    for (auto& t : tasks) t();
  };

  const ULONGLONG start = GetTickCount64();
  RunPosted();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));  // 4 + 4 ms: the second reaches the bound
  EXPECT_EQ(GetTickCount64() - start, 8u);
  EXPECT_TRUE(registry->IsYielding());
  ASSERT_EQ(nextTurn.size(), 1u);

  // Before the host's turn: a pump's call, a new request's task and a finished asynchronous command
  // run nothing.
  registry->ProcessQueue();
  Dispatch("sleep", 8);
  RunPosted();
  auto finished = ExecutionContext::Create(view, 9);
  finished->SetCommand(Sleeper(1, [this] { ran.push_back(9); }));
  registry->EnqueueOrRun(finished);
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(registry->QueueLength(), 7u);

  runNextTurn();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));  // the 20 ms command runs whole and ends the pass
  EXPECT_EQ(GetTickCount64() - start, 32u);
  ASSERT_EQ(nextTurn.size(), 1u);
  runNextTurn();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(nextTurn.empty());
  EXPECT_FALSE(registry->IsYielding());
  EXPECT_EQ(registry->QueueLength(), 0u);
  ASSERT_EQ(view->sent.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Read(view->sent[i]).id, i + 1);
}

// A turn the host takes before its idle call (a timer tick) ends the wait: the queue goes on at once,
// but not before the host has had as long as the pass ran (a tick straight after it comes in the same
// turn). The idle call that follows ends the tick's turn, so it runs nothing: one pass a turn, not two.
// The rest goes on at the idle call after it.
TEST_F(Queue, AHostTurnBeforeTheIdleCallGoesOnAndTheIdleCallOfThatTurnRunsNothing) {
  ManualClock clock;
  std::vector<std::function<void()>> nextTurn;
  registry->SetPostNextTurnFunction([&](std::function<void()> task) { nextTurn.push_back(task); });
  int made = 0;
  registry->RegisterHandler(Handler("sleep", [&](const CefArgumentList&) {
    const int tag = ++made;
    return Sleeper(5, [this, tag] { ran.push_back(tag); });
  }));
  for (int id = 1; id <= 6; ++id) Dispatch("sleep", id);
  RunPosted();
  EXPECT_EQ(ran.size(), 2u);
  ASSERT_TRUE(registry->IsYielding());

  win32_standin::AdvanceClock(9);
  registry->HostTookTurn();  // the pass ran 10 ms
  registry->ProcessQueue();
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_TRUE(registry->IsYielding());
  win32_standin::AdvanceClock(1);
  registry->HostTookTurn();
  registry->ProcessQueue();
  EXPECT_EQ(ran.size(), 4u);
  ASSERT_EQ(nextTurn.size(), 2u);
  nextTurn[0]();  // the first pass's task: its wait is over
  nextTurn[1]();  // the tick's pass's task, at the idle call of the tick's turn
  EXPECT_EQ(ran.size(), 4u);
  ASSERT_EQ(nextTurn.size(), 3u);
  EXPECT_TRUE(registry->IsYielding());
  nextTurn[2]();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(registry->IsYielding());
}

// ---- replies, through the plug-in's runtime and the host's idle loop ----

class Replies : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    StartAndRun();
    registry_ = kst::cef::GetActiveRegistry();
    ASSERT_NE(registry_, nullptr);
    view_ = new TestView;
    // Commands run while the host reports a panel open or a deferred start.
    kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel_, 1, nullptr, 0);
  }
  void Send(CefRefPtr<CefProcessMessage> message) {
    kst::cef::DispatchRequestMessage(*registry_, view_, message);
  }
  std::shared_ptr<ExtensionManager> registry_;
  CefRefPtr<TestView> view_;
  int32_t panel_ = 0;
};

// The host's idle call is its turn: a pass that spent its time leaves the rest to the next call, also
// when a new request posts the queue's task into the call running now.
TEST_F(Replies, SlowCommandsInAStreamLeaveTheHostATurnBetweenPasses) {
  ManualClock clock;
  registry_->RegisterHandler(
      Handler("slow", [](const CefArgumentList&) { return Sleeper(5, [] {}); }));
  for (int id = 1; id <= 5; ++id) Send(Request("slow", id));
  std::vector<size_t> perTurn;
  for (int turn = 0; turn < 4; ++turn) {
    const size_t before = view_->sent.size();
    sim::RunIdle();
    perTurn.push_back(view_->sent.size() - before);
    if (turn == 0) Send(Request("slow", 6));
  }
  EXPECT_EQ(perTurn, (std::vector<size_t>{2, 2, 2, 0}));  // 5 + 5 ms reach the bound
  ASSERT_EQ(view_->sent.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Read(view_->sent[i]).id, i + 1);
}

// ---- the host's turns: idle calls on every turn, idle calls only while wanted, timer ticks only ----

// The engine stood in by a session whose message-loop work delivers what the renderer sent since the
// last pass, as process messages reach the browser side.
class RendererSession : public kst::cef::HostSession {
 public:
  RendererSession(std::shared_ptr<ExtensionManager> registry, CefRefPtr<TestView> view)
      : registry_(std::move(registry)), view_(std::move(view)) {}
  bool IsActive() const override { return active_; }
  std::shared_ptr<ExtensionManager> GetRegistry() const override { return registry_; }
  void DoMessageLoopWork() override {
    std::vector<CefRefPtr<CefProcessMessage>> arrived = std::move(inbox);
    inbox.clear();
    for (auto& message : arrived) kst::cef::DispatchRequestMessage(*registry_, view_, message);
  }
  void Close() override { active_ = false; }
  std::vector<CefRefPtr<CefProcessMessage>> inbox;

 private:
  bool active_ = true;
  std::shared_ptr<ExtensionManager> registry_;
  CefRefPtr<TestView> view_;
};

class RendererRuntime : public kst::cef::RuntimeFactory {
 public:
  explicit RendererRuntime(CefRefPtr<TestView> view) : view_(std::move(view)) {}
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& s) override {
    session = std::make_shared<RendererSession>(s.registry, view_);
    return session;
  }
  bool IsInitialized() const override { return initialized_; }
  void Shutdown() override { initialized_ = false; }
  std::shared_ptr<RendererSession> session;

 private:
  bool initialized_ = true;
  CefRefPtr<TestView> view_;
};

enum class HostKind { IdlesEveryTurn, IdlesWhileWanted, IdlesWhileWantedAndTicks, TicksOnly };

class HostTurns : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    win32_standin::UseManualClock();
    view_ = new TestView;
    runtime_ = std::make_shared<RendererRuntime>(view_);
    kst::cef::SetRuntimeFactory(runtime_);
    StartAndRun();
    kst::cef::EnsureMainThreadDispatcher();
    Drain();
    int32_t panel = 0;
    kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel, 1, nullptr, 0);
    Drain();
    kst::cef::GetActiveRegistry()->RegisterHandler(Handler("slow", [](const CefArgumentList&) {
      return Sleeper(5, [] {});
    }));
  }
  void TearDown() override {
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    win32_standin::UseSystemClock();
  }
  void Become(HostKind kind) {
    kind_ = kind;
    sim::UI().idleOnlyWhenWanted = kind == HostKind::IdlesWhileWanted || kind == HostKind::IdlesWhileWantedAndTicks;
    // Without ticks only the idle calls can give the host its turn.
    if (kind == HostKind::IdlesEveryTurn || kind == HostKind::IdlesWhileWanted) kst::cef::CefTimer::Reset();
  }
  // The renderer sends requests; the engine asks for a pass to deliver them.
  void Arrive(int firstId, int count) {
    for (int id = firstId; id < firstId + count; ++id) runtime_->session->inbox.push_back(Request("slow", id));
    kst::cef::ScheduleCefWork();
  }
  // One turn of the host's loop: its messages (the engine's work and the timer's ticks), then its idle
  // call as its kind makes it. Returns the answers the turn brought.
  size_t Turn() {
    const size_t before = view_->sent.size();
    if (kind_ == HostKind::TicksOnly || kind_ == HostKind::IdlesWhileWantedAndTicks) {
      // The engine wants delayed work within the frame, as a page's timers make it: the wake timer
      // ticks in the same turn as the host's timer.
      kst::cef::ScheduleCefWork(10);
      win32_standin::AdvanceClock(17);
    }
    Drain();
    if (kind_ != HostKind::TicksOnly) sim::RunIdle();
    return view_->sent.size() - before;
  }

  CefRefPtr<TestView> view_;
  std::shared_ptr<RendererRuntime> runtime_;
  HostKind kind_ = HostKind::IdlesEveryTurn;
};

struct HostCase {
  const char* name;
  HostKind kind;
  std::vector<size_t> perTurn;  // answers each turn brings
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class HostKinds : public HostTurns, public ::testing::WithParamInterface<HostCase> {};

// A burst of slow requests: each pass reaches its time bound after two, and the rest goes on at the
// host's next turn, an idle call or a tick, also when the host calls its idle notifiers only while told
// that idle time is wanted. Every request is answered, in order, and the host is told to stop its idle
// calls only once nothing is left.
TEST_P(HostKinds, ABurstOfSlowRequestsIsAnsweredInFullAtTheHostsTurns) {
  const HostCase& c = GetParam();
  constexpr size_t kRequests = 7;
  Become(c.kind);
  Arrive(1, kRequests);
  std::vector<size_t> perTurn;
  for (size_t turn = 0; turn < c.perTurn.size(); ++turn) {
    perTurn.push_back(Turn());
    if (view_->sent.size() < kRequests) {
      EXPECT_EQ(sim::UI().idleWanted, 1) << "turn " << turn << " left requests, but idle time is not wanted";
    }
  }
  EXPECT_EQ(perTurn, c.perTurn);
  ASSERT_EQ(view_->sent.size(), kRequests) << "requests left unanswered";
  for (size_t i = 0; i < kRequests; ++i) EXPECT_EQ(Read(view_->sent[i]).id, static_cast<int>(i + 1));
  // A host without idle calls never runs the task left for one; a host that idles does, and is then
  // told it need not any more.
  if (c.kind != HostKind::TicksOnly) {
    EXPECT_EQ(sim::UI().idleWanted, 0) << "the host is still told to idle";
  }
}

// A pass answers two (5 + 5 ms), one pass a turn: the engine's in the first turn, then the idle call's
// or the tick's. A tick in the turn of a pass does not end its wait, and the idle call after a pass run
// from the host's messages runs none.
INSTANTIATE_TEST_SUITE_P(
    Turns, HostKinds,
    ::testing::Values(HostCase{"IdleCallOnEveryTurn", HostKind::IdlesEveryTurn, {2, 2, 2, 1}},
                      HostCase{"IdleCallsOnlyWhileWanted", HostKind::IdlesWhileWanted, {2, 2, 2, 1}},
                      HostCase{"IdleCallsWhileWantedAndTicks", HostKind::IdlesWhileWantedAndTicks, {2, 2, 2, 1}},
                      HostCase{"TicksWithoutIdleCalls", HostKind::TicksOnly, {2, 2, 2, 1}}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST_F(Replies, ShapesOfSynchronousFailedAndUnansweredRequests) {
  registry_->RegisterHandler(Handler("twoResults", [](const CefArgumentList& a) {
    int32_t first = a.GetInt(0);
    return std::make_shared<FnCommand>([first](CefArgumentList& r) {
      r.SetInt(0, first * 2);
      r.SetString(1, "done");
    });
  }));
  registry_->RegisterHandler(Handler("none", [](const CefArgumentList&) { return nullptr; }));
  registry_->RegisterHandler(Handler("failsLate", [](const CefArgumentList&) {
    return std::make_shared<FnCommand>([](CefArgumentList& r) {
      r.SetInt(0, 1);
      ThrowError("bad value", kst::kErrorIncorrectArguments);
    });
  }));
  registry_->RegisterHandler(
      Handler("refusesArguments", [](const CefArgumentList& a) -> std::shared_ptr<Command> {
        const int types[] = {3, 5};
        CheckArgumentTypes(a, types, 2);
        return nullptr;
      }));
  auto withArgument = Request("twoResults", 1);
  withArgument->GetArgumentList()->SetInt(1, 21);
  Send(withArgument);
  Send(Request("none", 2));
  Send(Request("failsLate", 3));
  Send(Request("failsLate", -1));
  Send(Request("refusesArguments", 4));
  EXPECT_TRUE(view_->sent.empty());
  RunIdleTurns();
  ASSERT_EQ(view_->sent.size(), 4u);
  auto results = view_->sent[0]->GetArgumentList();
  EXPECT_EQ(Read(view_->sent[0]).results, 2u);
  EXPECT_EQ(results->GetInt(2), 42);
  EXPECT_EQ(results->GetString(3).ToString(), "done");
  EXPECT_EQ(Read(view_->sent[1]).results, 0u);
  EXPECT_EQ(Read(view_->sent[1]).error, 0);
  Reply failed = Read(view_->sent[2]);
  EXPECT_EQ(failed.id, 3);
  EXPECT_EQ(failed.error, 1000);
  EXPECT_EQ(failed.results, 1u);
  EXPECT_EQ(view_->sent[2]->GetArgumentList()->GetDictionary(1)->GetString("message").ToString(),
            "bad value");
  EXPECT_EQ(Read(view_->sent[3]).id, 4);
  EXPECT_EQ(view_->sent[3]->GetArgumentList()->GetDictionary(1)->GetString("message").ToString(),
            "Incorrect number of arguments. Expected: 2 found: 0");
}

// An answer the runtime does not take (over its message budget, or refused for another reason) becomes an
// error that names its size and the limit, and the log says so; when the error cannot go either, the log
// says that too.
TEST_F(Replies, AnAnswerThatCannotBeSentBecomesAnErrorAndALogLine) {
  // Every value of the budget in one result: with the reply's own values, over the limit.
  auto allValues = [](CefArgumentList& r) {
    CefRefPtr<CefListValue> nulls = CefListValue::Create();
    nulls->SetSize(kst::cef::MessageLimit().values);
    r.SetList(0, nulls);
  };
  registry_->RegisterHandler(
      Handler("tooMany", [&](const CefArgumentList&) { return std::make_shared<FnCommand>(allValues); }));
  std::shared_ptr<FnCommand> later;
  registry_->RegisterHandler(Handler("tooManyLater", [&](const CefArgumentList&) {
    return later = std::make_shared<FnCommand>(allValues, Command::kAsynchronous);
  }));
  registry_->RegisterHandler(Handler("small", [](const CefArgumentList&) {
    return std::make_shared<FnCommand>([](CefArgumentList& r) { r.SetString(0, "fits"); });
  }));
  const std::string over =
      "the answer (131077 values and 43 bytes) is over the message limit of 131072 values and "
      "50331648 bytes";
  const std::string refused = "the answer (5 values and 47 bytes) could not be sent";
  struct Case {
    const char* command;
    int refuseSends;
    std::string error;  // empty: nothing reaches the page
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"tooMany", 0, over, {"request 1: " + over}},
      {"tooManyLater", 0, over, {"request 2: " + over}},
      {"small", 1, refused, {"request 3: " + refused}},
      {"small", 2, "", {"request 4: " + refused, "request 4: its error could not be sent either"}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    view_->sent.clear();
    view_->refuseSends = c.refuseSends;
    kst::LogCapture log;
    Send(Request(c.command, ++id));
    sim::RunIdle();
    if (later) later->FinishAsync();
    later = nullptr;
    EXPECT_EQ(log.lines(), c.log);
    ASSERT_EQ(view_->sent.size(), c.error.empty() ? 0u : 1u);
    if (c.error.empty()) continue;
    Reply r = Read(view_->sent[0]);
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.message, c.error);
    EXPECT_EQ(r.results, 0u);
  }
}

TEST_F(Replies, ARequestWithoutIdRunsButIsNotAnswered) {
  int runs = 0;
  registry_->RegisterHandler(Handler("count", [&](const CefArgumentList& a) {
    EXPECT_EQ(a.GetString(0).ToString(), "first");
    return std::make_shared<FnCommand>([&](CefArgumentList&) { ++runs; });
  }));
  auto message = CefProcessMessage::Create("count");
  message->GetArgumentList()->SetString(0, "first");
  Send(message);
  sim::RunIdle();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(view_->sent.empty());
}

TEST_F(Replies, ModalHostRejectsCommandsThatMayNotRunThen) {
  bool executed = false;
  registry_->RegisterHandler(Handler("notWhileModal", [&](const CefArgumentList&) {
    auto command = std::make_shared<FnCommand>([&](CefArgumentList&) { executed = true; });
    command->whileModal = false;
    return command;
  }));
  sim::UI().modalTool = 1;
  Send(Request("notWhileModal", 8));
  sim::RunIdle();
  ASSERT_EQ(view_->sent.size(), 1u);
  EXPECT_FALSE(executed);
  EXPECT_EQ(Read(view_->sent[0]).error, 1002);
  EXPECT_EQ(view_->sent[0]->GetArgumentList()->GetDictionary(1)->GetString("message").ToString(),
            "Host is in a modal state and the request cannot be executed.");
}

TEST_F(Replies, AsynchronousCommandsReplyWhenFinishedAndNotAfterTheirViewClosed) {
  std::vector<std::shared_ptr<FnCommand>> commands;
  registry_->RegisterHandler(Handler("later", [&](const CefArgumentList&) {
    auto command =
        std::make_shared<FnCommand>([](CefArgumentList& r) { r.SetBool(0, true); }, Command::kAsynchronous);
    commands.push_back(command);
    return command;
  }));
  Send(Request("later", 1));
  Send(Request("later", 2));
  RunIdleTurns();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->starts, 1);
  EXPECT_EQ(commands[0]->state(), Command::kPending);
  EXPECT_EQ(view_->PendingContextCount(), 2u);
  EXPECT_TRUE(view_->sent.empty());

  commands[0]->FinishAsync();  // the host is idle: it completes at once
  ASSERT_EQ(view_->sent.size(), 1u);
  Reply r = Read(view_->sent[0]);
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.results, 1u);
  EXPECT_EQ(commands[0]->state(), Command::kDone);

  view_->MarkClosed();
  commands[1]->FinishAsync();
  sim::RunIdle();
  EXPECT_EQ(view_->sent.size(), 1u);
  view_->CancelPendingContexts();
  EXPECT_EQ(commands[1]->cancels, 1);
  EXPECT_EQ(commands[1]->state(), Command::kCancelled);
}

TEST_F(Replies, ACancelledRequestIsNeverAnsweredEvenWhenItsCommandFinishesAsItIsCancelled) {
  std::shared_ptr<FnCommand> command;
  registry_->RegisterHandler(Handler("later", [&](const CefArgumentList&) {
    command =
        std::make_shared<FnCommand>([](CefArgumentList& r) { r.SetBool(0, true); }, Command::kAsynchronous);
    return command;
  }));
  Send(Request("later", 1));
  sim::RunIdle();
  ASSERT_TRUE(command);
  // The view stays open (its renderer was replaced); a command that finishes as it is cancelled still
  // sends nothing.
  command->onCancel = [&] { command->FinishAsync(); };
  view_->CancelPendingContexts();
  sim::RunIdle();
  EXPECT_TRUE(view_->sent.empty());
  EXPECT_EQ(command->cancels, 1);
}

TEST_F(Replies, NotificationsReachOnlySubscribedUnsuspendedViews) {
  auto value = [](const char* text) {
    auto v = CefValue::Create();
    v->SetString(text);
    return v;
  };
  view_->SendNotification("notifierGroupOS", "visibilityChanged", nullptr, value("info"), false);
  EXPECT_TRUE(view_->sent.empty());
  view_->SetNotifier("notifierGroupOS", true);
  view_->Suspend(true);
  view_->SendNotification("notifierGroupOS", "visibilityChanged", nullptr, value("info"), false);
  EXPECT_TRUE(view_->sent.empty());
  view_->Suspend(false);
  view_->SendNotification("notifierGroupOS", "visibilityChanged", nullptr, value("info"), true);
  ASSERT_EQ(view_->sent.size(), 1u);
  auto list = view_->sent[0]->GetArgumentList();
  EXPECT_EQ(view_->sent[0]->GetName().ToString(), "kstInvokeNotifier");
  EXPECT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetString(0).ToString(), "notifierGroupOS");
  EXPECT_EQ(list->GetString(2).ToString(), "visibilityChanged");
  EXPECT_EQ(list->GetString(3).ToString(), "info");
  EXPECT_TRUE(IsJsonxUndefined(list->GetDictionary(1)));  // no error value: the undefined marker
}

}  // namespace
}  // namespace spine_test
