// Start-up, shutdown, the idle task queue, host states and workspace events against the simulated host.
#include <win32_standin_ui.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "cef_pump.h"
#include "host_callbacks.h"
#include "host_glue.h"
#include "norvik/tooltip_manager.h"
#include "panel_registry.h"
#include "plugin_state.h"
#include "provider_suite.h"
#include "spine_fixture.h"
#include "win/win_view_support.h"
#include "win32_standin.h"

namespace spine_test {
namespace {

// The answer of Startup when the ICU data is unusable, the host refuses or the initialise call
// fails.
constexpr int32_t kTIni = 0x54496E69;
const char* kUI = kIBExternalUISuiteName;
const char* kAC = kIBActionControlSuiteName;

// Flattens the host's call log into lines of suite, slot and, where there is one, detail, such as
// "basic:0:KJ Suites Suite", so that a whole sequence can be compared at once.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  for (auto& c : sim::CallLog()) {
    if (c.suite == "basic" && c.slot == 2) continue;  // string comparisons of the entry
    lines.push_back(c.suite + ":" + std::to_string(c.slot) + (c.detail.empty() ? "" : ":" + c.detail));
  }
  return lines;
}

// Nothing of the plug-in stays reachable from the host.
void ExpectNothingRegistered() {
  for (void* entry : sim::UI().callbacks.entries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(sim::FindAddedSuite(kst::kProviderSuiteName, 2), nullptr);
  EXPECT_EQ(velt::sim::HandlerCount(velt::sim::Workspace()), 0u);
  // RunIdle would answer 1 if the idle notifier were still registered, as it does right after a
  // start.
  EXPECT_EQ(sim::RunIdle(), 0);
}

// Every suite acquired is released again; |refused| names a suite whose acquisition failed.
void ExpectSuitesReleased(const std::string& refused = "") {
  // The table ends with an entry whose name is null.
  for (const ib::HostSuiteEntry* e = ib::GetHostSuiteTable(); e->name; ++e) {
    SCOPED_TRACE(e->name);
    size_t acquired = 0, released = 0;
    // A refused acquisition is logged but has no release to match. The unsigned count wraps below
    // zero here, and the logged attempt brings it back to 0.
    if (refused == e->name) --acquired;
    for (auto& c : sim::CallLog()) {
      if (c.suite != "basic" || c.detail != e->name) continue;
      acquired += c.slot == 0;
      released += c.slot == 1;
    }
    EXPECT_EQ(acquired, released);
  }
}

// Start-up takes the suites in table order, then initialises the user interface and installs the
// callbacks, the idle notifier, the provider suite and the workspace handler. The whole log is
// compared, so an extra, missing or moved call fails the test.
TEST_F(SpineTest, StartupAsksTheHostInOrder) {
  ASSERT_EQ(Call("Startup"), 0);
  std::vector<std::string> expected;
  for (const ib::HostSuiteEntry* e = ib::GetHostSuiteTable(); e->name; ++e)
    expected.push_back(std::string("basic:0:") + e->name);
  // The expected lines come from the plug-in's own table, so its length is fixed here; otherwise a
  // dropped suite would go unnoticed.
  ASSERT_EQ(expected.size(), 9u);
  for (const char* step :
       {"Imbrast External UI Suite:0", "Imbrast External UI Suite:24", "Imbrast External UI Suite:3",
        "Imbrast External UI Suite:16", "Imbrast External UI Suite:5"})
    expected.push_back(step);
  expected.push_back(std::string(kAC) + ":8");
  // The first idle task is posted: idle time is wanted (External UI 46).
  expected.push_back("Imbrast External UI Suite:46");
  // This suite is not in the table: it is borrowed for one call and released before the workspace
  // handler is installed.
  expected.push_back("basic:0:KJ Suites Suite");
  expected.push_back("KJ Suites Suite:2");
  expected.push_back("basic:1:KJ Suites Suite");
  expected.push_back("velt:2");
  EXPECT_EQ(LogLines(), expected);

  EXPECT_EQ(sim::UI().initialized, 1);
  EXPECT_EQ(sim::UI().icuDataMissing, 0);
  const IBHostCallbackTable& table = sim::UI().callbacks;
  EXPECT_EQ(table.version, 3);
  // Only the base entries are present after start-up: 0, 1, 8 and 10 to 16. Entries 7 and 9 are
  // filled once the runtime starts, which the test of the host states checks.
  for (int i = 0; i < 17; ++i) {
    bool base = i == 0 || i == 1 || i == 8 || i >= 10;
    EXPECT_EQ(table.entries[i] != nullptr, base) << "entry " << i;
  }
  EXPECT_EQ(sim::FindAddedSuite(kst::kProviderSuiteName, 2), &kst::GetProviderSuiteTable());
  std::vector<uint32_t> codes = {IB_FOURCC('a', 'c', 'f', '+'), IB_FOURCC('d', 'o', 'c', '+'),
                                 IB_FOURCC('w', 'l', 'c', 'p'), IB_FOURCC('i', 'r', 'b', 'g'),
                                 IB_FOURCC('i', 'r', 'n', 'd'), IB_FOURCC('m', 'd', 's', 't'),
                                 IB_FOURCC('m', 'd', 'c', 'p')};
  auto handlers = velt::sim::HandlerCodes(velt::sim::Workspace());
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0], codes);
  // No browser and no runtime yet; the first idle turn enables command processing.
  EXPECT_FALSE(kst::cef::IsRuntimeCreated());
  EXPECT_FALSE(kst::IsCommandProcessingEnabled());
  EXPECT_EQ(sim::RunIdle(), 1);
  EXPECT_TRUE(kst::IsCommandProcessingEnabled());
}

// Each case breaks one step of start-up and then checks that all earlier steps were undone. The
// last field tells whether the host had recorded the initialise call by the time of the failure,
// which decides the expected count.
TEST_F(SpineTest, EachStartupFailureAnswersItsCodeAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(SpineTest&)> arrange;
    int32_t expected;
    bool initialised;
  };
  // FailSlot's last two numbers are how many calls fail and how many pass first: 1 and 4 refuse
  // the fifth suite, which is index 4 of the table. The data starting with zero is given its
  // length of 12, since a plain literal would end at the first character.
  std::vector<Case> cases = {
      {"fifth suite missing", [](SpineTest&) { sim::FailSlot("basic", 0, kIBErrSuiteNotFound, 1, 4); },
       kIBErrSuiteNotFound, false},
      {"no ICU data", [](SpineTest& t) { std::filesystem::remove(t.folder_ / "icudtl.dat"); }, kTIni, true},
      {"ICU data of 9 bytes", [](SpineTest& t) { t.WriteFile("icudtl.dat", "123456789"); }, kTIni, true},
      {"ICU data starting with zero",
       [](SpineTest& t) { t.WriteFile("icudtl.dat", std::string("\0abcdefghijk", 12)); }, kTIni, true},
      {"host refuses", [](SpineTest&) { sim::UI().initReply = 0; }, kTIni, true},
      {"initialise fails", [](SpineTest&) { sim::FailSlot(kUI, 0, kIBErrGeneral, 1); }, kTIni, false},
      {"callback table refused", [](SpineTest&) { sim::FailSlot(kUI, 24, kIBErrParam, 1); }, kFbar, true},
      {"idle notifier refused", [](SpineTest&) { sim::FailSlot(kAC, 8, kIBErrParam, 1); }, kFbar, true},
      {"workspace handler refused", [](SpineTest&) { sim::FailSlot("velt", 2, kVELTErrParam, 1); }, kFbar,
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both simulators and the data file are put back for each case, because an earlier one may
    // have deleted or spoiled the file.
    sim::Reset();
    velt::sim::Reset();
    WriteFile("icudtl.dat", "ICU data file");
    c.arrange(*this);
    EXPECT_EQ(Call("Startup"), c.expected);
    EXPECT_EQ(sim::UI().initialized, c.initialised ? 1 : 0);
    // Failures still armed are dropped so that they cannot disturb the checks or the next start.
    sim::ClearFailures();
    ExpectSuitesReleased(c.expected == kIBErrSuiteNotFound ? ib::GetHostSuiteTable()[4].name : "");
    ExpectNothingRegistered();
    EXPECT_FALSE(kst::IsPluginStarted());
  }
  // A missing file is announced to the host.
  sim::Reset();
  std::filesystem::remove(folder_ / "icudtl.dat");
  EXPECT_EQ(Call("Startup"), kTIni);
  EXPECT_EQ(sim::UI().icuDataMissing, 1);
  // After every failure the plug-in can still start.
  sim::Reset();
  WriteFile("icudtl.dat", "ICU data file");
  EXPECT_EQ(Call("Startup"), 0);
}

// Calls meant for someone else, and unknown selectors, are answered with success and touch
// nothing. A Startup without a message, a basic suite or a plug-in reference is refused before the
// first suite is acquired, which the count at the end confirms.
TEST_F(SpineTest, EntryIgnoresOtherCallersAndSelectorsAndRefusesBadMessages) {
  EXPECT_EQ(Call("Startup", "Some Other Caller"), 0);
  EXPECT_EQ(Call("Reload"), 0);
  EXPECT_EQ(Count("basic", 0), 0u);
  EXPECT_EQ(PluginMain("KJ Interface", "Startup", nullptr), kFbar);
  IBPluginMessage noSuite{1, &pluginRef_, 0, nullptr};
  EXPECT_EQ(PluginMain("KJ Interface", "Startup", &noSuite), kFbar);
  IBPluginMessage noRef{1, nullptr, 0, sim::BasicSuite()};
  EXPECT_EQ(PluginMain("KJ Interface", "Startup", &noRef), kFbar);
  EXPECT_EQ(Call("Shutdown"), 0);  // never started: nothing to do
  EXPECT_EQ(Count("basic", 0), 0u);
}

TEST_F(SpineTest, ShutdownLeavesNothingRegisteredAndLaterCallsFail) {
  StartAndRun();
  int32_t id = 0;
  const auto& provider = kst::GetProviderSuiteTable();
  ASSERT_EQ(
      provider.CreatePanel("", nullptr, 0, 0, 100, 100, 1, 1, nullptr, nullptr, nullptr, 1, 0, 0, "", &id),
      0);
  // The pointers are fetched while the table is filled; shutdown clears its entries, and the later
  // calls need the old ones.
  auto createPanel = HostCallback<decltype(&kst::OnHostCreatePanel)>(10);
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  EXPECT_TRUE(kst::cef::IsRuntimeCreated());
  ASSERT_NE(factory_->frame, nullptr);
  // The shared pointer keeps the owner alive past shutdown, so its count of closes can still be
  // read.
  std::shared_ptr<TestOwner> panel = factory_->owners.at(0);

  EXPECT_EQ(Call("Shutdown"), 0);
  ExpectNothingRegistered();
  ExpectSuitesReleased();
  // Exactly one close each: neither the panel nor the frame is missed or closed twice.
  EXPECT_EQ(panel->closes, 1);
  EXPECT_EQ(factory_->frame->closes, 1);
  EXPECT_FALSE(kst::cef::IsRuntimeCreated());
  EXPECT_EQ(kst::PanelRegistry::Get().OpenCount(), 0);
  EXPECT_EQ(kst::IdleTaskCount(), 0u);
  // A host that kept pointers into the plug-in gets failures, and no runtime starts again.
  int32_t out = 0;
  EXPECT_EQ(provider.CreatePanel("", nullptr, 0, 0, 1, 1, 1, 0, nullptr, nullptr, nullptr, 1, 0, 0, "", &out),
            kFbar);
  EXPECT_EQ(createPanel("x", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &out, 1, nullptr, 0), kFbar);
  // The state callback answers 1 here just as it does on a running plug-in, so only the next check
  // shows that nothing was started.
  EXPECT_EQ(stateChanged(2), 1);
  EXPECT_FALSE(kst::cef::IsRuntimeCreated());
  EXPECT_EQ(provider.IsPanelFocused(id, &out), kFbar);
}

TEST_F(SpineTest, TheRuntimeNamesTheMainThreadForDebuggersWithoutRenamingTheProcess) {
  // On Linux the main thread's pthread name is also the process name, so it is read before and
  // after the start and must not change, while the thread description does.
  char process[32] = {};
  pthread_getname_np(pthread_self(), process, sizeof process);
  SetThreadDescription(GetCurrentThread(), u"");
  StartAndRun();
  EXPECT_EQ(win32_standin::GetThreadDescriptionOf(GetCurrentThreadId()), u"Main Thread");
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  EXPECT_STREQ(name, process);
}

TEST_F(SpineTest, IdleTasksRunOnlyWhileTheHostIsIdleAndInOneTurn) {
  ASSERT_EQ(Call("Startup"), 0);
  std::vector<int> ran;
  // The first task posts another and then throws. The exception must not stop the queue, and the
  // new task goes behind those already waiting, so the order is 1, 2, 3. The third runs in the
  // same turn, because the queue is worked until it is empty.
  kst::PostIdleTask([&] {
    ran.push_back(1);
    kst::PostIdleTask([&] { ran.push_back(3); });
    throw std::runtime_error("isolated");
  });
  kst::PostIdleTask([&] { ran.push_back(2); });
  sim::UI().hostState = 2;  // busy: the host calls no 'Idle' notifier
  sim::RunIdle();
  // The host is idle again, but its notifier is not called; the queue is then run directly, which
  // shows that the tasks were held back and not lost.
  sim::UI().hostState = 1;
  EXPECT_TRUE(ran.empty());
  // The notifier itself also checks the host state.
  kst::RunIdleTasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kst::IdleTaskCount(), 0u);
  EXPECT_EQ(Count(kAC, 8), 1u);  // the notifier is registered once
}

TEST_F(SpineTest, HostStatesStartAndSuspendTheRuntime) {
  // The settings and the manifest are written before Startup. The start address is taken relative
  // to the www folder, and the timer frequency of 30 shows up once the runtime has started.
  WriteFile("settings.json", R"({"CefTimerFrequency": 30})");
  WriteFile("www/manifest.json", R"({"start_url": "./app/index.html"})");
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  // Suspending before any start only puts the base table back.
  EXPECT_EQ(stateChanged(4), 1);
  EXPECT_EQ(factory_->frame, nullptr);

  EXPECT_EQ(stateChanged(2), 1);
  ASSERT_NE(factory_->frame, nullptr);
  EXPECT_EQ(factory_->frameUrl, "file://" + folder_.string() + "/www/app/index.html");
  EXPECT_EQ(kst::cef::CefTimer::Frequency(), 30);
  EXPECT_TRUE(kst::HasActiveMainFramePanel());
  EXPECT_NE(sim::UI().callbacks.entries[7], nullptr);
  EXPECT_NE(sim::UI().callbacks.entries[9], nullptr);
  EXPECT_EQ(kst::cef::CefTimer::ActivePanels(), 1);
  EXPECT_TRUE(kst::cef::CefTimer::IsRunning());
  // [9] answers the window under the point, with kinds 1 to 3 in force and any other as 0.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, u"Static", u"", WS_POPUP | WS_VISIBLE, 300, 200, 50, 40, nullptr,
                                nullptr, nullptr, nullptr);
  auto windowFromPoint = HostCallback<void* (*)(double, double, int32_t)>(9);
  struct Case {
    double x, y;
    int32_t kind;
    HWND window;
    int32_t kindInForce;
  };
  // The window covers x 300 to 349 and y 200 to 239. Coordinates are cut, not rounded: 310.9,
  // 239.9 becomes 310, 239 and hits, where rounding would give 240 and miss. At x 350 the window
  // is missed, yet the kind is still taken over.
  for (const Case& c : {Case{310.9, 239.9, 3, window, 3}, Case{349.5, 200, 1, window, 1},
                        Case{320, 220, 2, window, 2}, Case{320, 220, 4, window, 0},
                        Case{320, 220, -1, window, 0}, Case{350, 220, 2, nullptr, 2}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " kind " << c.kind);
    void* found = windowFromPoint(c.x, c.y, c.kind);
    if (c.window) {
      EXPECT_EQ(found, c.window);
    } else {
      // Another window may lie under the point, so the answer need not be null.
      EXPECT_NE(found, window);
    }
    EXPECT_EQ(kst::cef::GetWindowFromPointKind(), c.kindInForce);
  }
  DestroyWindow(window);

  // The frame is held so that the later checks can tell a resumed frame from a new one. State 0
  // suspends it, clears entry 7 and stops counting its panel; state 2 brings the same frame back.
  auto frame = factory_->frame;
  EXPECT_EQ(stateChanged(2), 1);  // running: nothing changes
  EXPECT_EQ(factory_->frame, frame);
  EXPECT_EQ(stateChanged(0), 1);
  EXPECT_TRUE(frame->suspended);
  EXPECT_EQ(sim::UI().callbacks.entries[7], nullptr);
  EXPECT_EQ(kst::cef::CefTimer::ActivePanels(), 0);
  EXPECT_EQ(stateChanged(2), 1);
  EXPECT_EQ(kst::cef::GetWindowFromPointKind(), 0);  // a new start clears the kind
  EXPECT_FALSE(frame->suspended);
  EXPECT_EQ(factory_->frame, frame);
  EXPECT_EQ(kst::cef::CefTimer::ActivePanels(), 1);
}

TEST_F(SpineTest, WorkspaceEventsRecordTheViewStartPendingAndModalDialogs) {
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  // Only the address matters: it serves as the view that the event carries.
  static int view;
  // With a start pending, the first event only records the view. The runtime starts on the second
  // event, after which the host state reads 3.
  sim::UI().startPending = 1;
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('a', 'c', 'f', '+'), &view);
  EXPECT_EQ(kst::GetCurrentHostView(), &view);
  EXPECT_EQ(factory_->frame, nullptr);
  // The event is acted on but still reported as not handled.
  EXPECT_EQ(velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('w', 'l', 'c', 'p')),
            kVELTEventNotHandled);
  ASSERT_NE(factory_->frame, nullptr);
  EXPECT_EQ(kst::GetHostState(), 3);
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('m', 'd', 's', 't'));
  EXPECT_TRUE(kst::GetModalDialogFlag());
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('m', 'd', 'c', 'p'));
  EXPECT_FALSE(kst::GetModalDialogFlag());
}

// A tooltip shown now: the cold delay passes on the test clock and its tick is dispatched.
void ShowTooltipNow() {
  auto& tooltips = norvik::TooltipManager::Get();
  tooltips.Enable();
  tooltips.ShowTooltip("tip", {3, 4});
  // The delay is in seconds and the clock in milliseconds; the extra 10 carry it past the due
  // time. A delay of 0.5 moves the clock by 510.
  win32_standin::AdvanceClock(
      static_cast<uint64_t>(tooltips.GetDelay(norvik::TooltipManager::coldToHot) * 1000) + 10);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool TooltipShowing() {
  return win32_standin::GetTooltipInfo(norvik::TooltipManager::Get().GetWindow()).tracking;
}

TEST_F(SpineTest, SuspendingAndInteractiveResizingHideTheTooltipAtOnce) {
  // The manual clock comes before the first tooltip, whose delay passes only when AdvanceClock is
  // called.
  win32_standin::UseManualClock();
  ASSERT_EQ(Call("Startup"), 0);
  sim::RunIdle();
  auto stateChanged = HostCallback<int32_t (*)(int32_t)>(0);
  ShowTooltipNow();
  ASSERT_TRUE(TooltipShowing());
  // No runtime was started here, so hiding the tooltip does not depend on there being a panel to
  // suspend. No message is dispatched before the check, hence "at once".
  EXPECT_EQ(stateChanged(4), 1);
  EXPECT_FALSE(TooltipShowing());
  EXPECT_EQ(norvik::TooltipManager::Get().GetState(), norvik::TooltipManager::idle);

  ShowTooltipNow();
  ASSERT_TRUE(TooltipShowing());
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('i', 'r', 'b', 'g'));
  EXPECT_FALSE(TooltipShowing());
}

}  // namespace
}  // namespace spine_test

namespace spine_test {
namespace {

TEST_F(SpineTest, TheFirstIdleTurnCleansTheWebCacheOnlyWhenTheHostAsks) {
  std::filesystem::path cache = folder_ / "cache";
  for (int clean : {0, 1}) {
    SCOPED_TRACE(clean);
    // The second round needs a plug-in that is not running; in the first round nothing has started
    // and the call does nothing. The reset also clears the simulated host's settings, so the
    // folder and the flag are set after it.
    Call("Shutdown");
    sim::Reset();
    std::filesystem::create_directories(cache / "web-cache-temp" / "entry");
    sim::UI().folders[0] = cache.string();
    sim::UI().cleanWebCache = clean;
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    // The round with 0 leaves the folder in place, and the round with 1 removes it together with
    // the entry inside. The cache folder above it must survive both.
    EXPECT_EQ(std::filesystem::exists(cache / "web-cache-temp"), clean == 0);
    EXPECT_TRUE(std::filesystem::exists(cache));
  }
}

}  // namespace
}  // namespace spine_test
