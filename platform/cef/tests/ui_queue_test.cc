// The UI thread's queue: tasks by due time and then in posting order, a bounded amount of work per
// CefDoMessageLoopWork, and one request for a pump however many tasks other threads post before it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cef_app.h"
#include "cef_task.h"
#include "standin/cef_runtime_testing.h"
#include "win32_standin.h"
#include "wrapper/cef_closure_task.h"

namespace {

constexpr int kPassBound = 256;

class App : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnScheduleMessagePumpWork(int64_t delay_ms) override {
    if (delay_ms > 0) {
      ++delayed;
      last_delay = delay_ms;
    } else {
      ++now;
    }
  }
  std::atomic<int> now{0}, delayed{0};
  std::atomic<int64_t> last_delay{0};
  IMPLEMENT_REFCOUNTING(App);
};

class UiQueue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new App();
    CefSettings settings;
    settings.browser_subprocess_path = TEST_RENDERER_PATH;
    settings.external_message_pump = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app_.get(), nullptr));
    Drain();
  }
  static void TearDownTestSuite() {
    CefShutdown();
    app_ = nullptr;
  }
  void TearDown() override {
    Drain();
    win32_standin::UseSystemClock();
  }
  static void Post(std::function<void()> fn, int64_t delay_ms = 0) {
    ASSERT_TRUE(CefPostDelayedTask(TID_UI, CefCreateClosureTask(std::move(fn)), delay_ms));
  }
  // Passes until a pass finds nothing to do; the number of passes that ran something.
  static int Drain(const std::function<int()>& ran = nullptr) {
    int passes = 0;
    for (;;) {
      int before = ran ? ran() : 0;
      CefDoMessageLoopWork();
      if (!ran || ran() == before) return passes;
      ++passes;
    }
  }
  static CefRefPtr<App> app_;
};
CefRefPtr<App> UiQueue::app_;

TEST_F(UiQueue, TasksRunByDueTimeAndThenInPostingOrder) {
  win32_standin::UseManualClock();
  std::vector<std::string> ran;
  struct Case {
    const char* name;
    int64_t delay_ms;
  };
  for (Case c : {Case{"a30", 30}, Case{"b10", 10}, Case{"c0", 0}, Case{"d10", 10}, Case{"e0", 0},
                 Case{"f-5", -5}, Case{"g29", 29}}) {
    std::string name = c.name;
    Post([&ran, name] { ran.push_back(name); }, c.delay_ms);
  }
  CefDoMessageLoopWork();
  EXPECT_EQ(ran, (std::vector<std::string>{"c0", "e0", "f-5"}));
  EXPECT_EQ(app_->last_delay, 10) << "the pass ends telling when its next work is due";
  win32_standin::AdvanceClock(30);
  CefDoMessageLoopWork();
  EXPECT_EQ(ran, (std::vector<std::string>{"c0", "e0", "f-5", "b10", "d10", "g29", "a30"}));
}

TEST_F(UiQueue, OnePassRunsABoundedShareAndAsksForTheNextPass) {
  constexpr int kTasks = 1000;
  int ran = 0;
  for (int i = 0; i < kTasks; ++i) Post([&ran] { ++ran; });
  std::vector<int> per_pass;
  while (ran < kTasks) {
    int before = ran, asked = app_->now;
    CefDoMessageLoopWork();
    per_pass.push_back(ran - before);
    if (ran < kTasks) {
      EXPECT_EQ(app_->now, asked + 1) << "work left over asks for a pump at once";
    }
  }
  EXPECT_EQ(per_pass, (std::vector<int>{kPassBound, kPassBound, kPassBound, kTasks - 3 * kPassBound}));

  // Work a task posts waits for the next pass, however few tasks ran.
  int chained = 0;
  std::function<void()> again = [&] {
    if (++chained < 5) Post(again);
  };
  Post(again);
  CefDoMessageLoopWork();
  EXPECT_EQ(chained, 1);
  Drain([&] { return chained; });
  EXPECT_EQ(chained, 5);
}

// Tasks from other threads keep each thread's order, and a burst of them asks for one pump until a
// pass begins: the application's queue is not flooded with wake-ups.
TEST_F(UiQueue, PostsFromThreadsKeepTheirOrderAndAskForOnePump) {
  constexpr int kThreads = 4, kEach = 3000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  const int asked = app_->now;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) Post([&seen, &done, t, i] {
          seen[t].push_back(i);
          ++done;
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app_->now, asked + 1);

  // Passes while more tasks arrive from another thread.
  std::thread late([&] {
    for (int i = 0; i < kEach; ++i) Post([&done] { ++done; });
  });
  while (done < kThreads * kEach + kEach) {
    CefDoMessageLoopWork();
    if (done < kThreads * kEach + kEach) cef_standin::WaitForUiWorkForTesting(1000);
  }
  late.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
