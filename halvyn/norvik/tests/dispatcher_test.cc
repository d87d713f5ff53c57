// The owner-thread dispatcher, driven by the test thread's own message loop.
#include "norvik/dispatcher.h"

#include <gtest/gtest.h>
#include <win32_standin.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>
#include "message_pump.h"

namespace norvik::thread {
namespace {

class FunctionTask : public Dispatcher::Task {
 public:
  explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
  void Run() override { f_(); }

 private:
  std::function<void()> f_;
};

std::shared_ptr<Dispatcher::Task> MakeTask(std::function<void()> f) {
  return Dispatcher::MakeTask<FunctionTask>(std::move(f));
}

using test_support::Pump;

// Dispatches a single message where Pump would empty the queue, so a test can look at the state
// between two drains. False means that nothing was waiting.
bool PumpOne() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  DispatchMessageW(&msg);
  return true;
}

// Counts the wake-ups waiting for this thread and leaves them for a later Pump. They are all taken
// out first and posted back afterwards; posting each one back inside the loop would make it find
// the same message for ever. They return behind any other posted message.
int CountWakeUps() {
  int n = 0;
  MSG msg;
  UINT wake = Dispatcher::WakeMessage();
  std::vector<MSG> taken;
  while (PeekMessageW(&msg, nullptr, wake, wake, PM_REMOVE)) taken.push_back(msg);
  for (auto& m : taken) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
  n = static_cast<int>(taken.size());
  return n;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // A message left by an earlier test would upset the wake-up counts and the single steps of
  // PumpOne.
  void SetUp() override { Pump(); }
  void TearDown() override { Pump(); }
};

TEST_F(DispatcherTest, RefusesNullTasksAndEverythingAfterShutdown) {
  auto d = Dispatcher::Create(true);
  EXPECT_FALSE(d->Post(nullptr, Async));
  bool ran = false;
  // True means accepted, not run: Shutdown drops this task. The second post would run inline on
  // this thread if the dispatcher were still open, so ran staying false covers both.
  EXPECT_TRUE(d->Post(MakeTask([&] { ran = true; }), Async));
  d->Shutdown();
  EXPECT_FALSE(d->Post(MakeTask([&] { ran = true; }), InlineOrAsync));
  Pump();
  EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, OwnerPostsRunInlineExceptAsyncWhichWaitsForTheLoop) {
  auto d = Dispatcher::Create(true);
  EXPECT_TRUE(d->IsOwnerThread());
  std::vector<int> order;
  EXPECT_TRUE(d->Post(MakeTask([&] { order.push_back(0); }), Sync));
  EXPECT_TRUE(d->Post(MakeTask([&] { order.push_back(1); }), InlineOrAsync));
  EXPECT_TRUE(d->Post(MakeTask([&] { order.push_back(2); }), Async));
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  Pump();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // An inline task throws straight into its poster, unlike a queued one, whose exception stays
  // inside the drain.
  EXPECT_THROW(d->Post(MakeTask([] { throw std::runtime_error("inline"); }), InlineOrAsync),
               std::runtime_error);
}

TEST_F(DispatcherTest, WithoutPostingTheOwnersAsyncPostDrainsAtOnce) {
  auto d = Dispatcher::Create(false);
  bool ran = false;
  // Created with false, the dispatcher does not wait for a message: the owner's Async post has run
  // its task by the time it returns, with no Pump.
  EXPECT_TRUE(d->Post(MakeTask([&] { ran = true; }), Async));
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, ATaskPostedByATaskRunsInALaterDrain) {
  auto d = Dispatcher::Create(true);
  std::vector<int> order;
  d->Post(MakeTask([&] {
            order.push_back(1);
            d->Post(MakeTask([&] { order.push_back(2); }), Async);
          }),
          Async);
  // One message, one drain: the task added while the first drain is running has to wait for the
  // second message.
  ASSERT_TRUE(PumpOne());
  EXPECT_EQ(order, (std::vector<int>{1}));
  ASSERT_TRUE(PumpOne());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DispatcherTest, ABurstFromAWorkerSendsOneWakeUpAndRunsInOrder) {
  auto d = Dispatcher::Create(true);
  std::vector<int> order;
  DWORD owner = GetCurrentThreadId();
  std::atomic<int> wrongThread{0};
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) {
      d->Post(MakeTask([&, i] {
                if (GetCurrentThreadId() != owner) ++wrongThread;
                order.push_back(i);
              }),
              InlineOrAsync);
    }
  });
  // Joined before any message is handled, so all ten tasks are queued behind an undelivered
  // wake-up and the count of 1 does not depend on timing.
  worker.join();
  EXPECT_EQ(CountWakeUps(), 1);
  Pump();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(wrongThread.load(), 0);
}

TEST_F(DispatcherTest, AThrowingTaskDoesNotStopTheBatch) {
  auto d = Dispatcher::Create(true);
  bool second = false;
  d->Post(MakeTask([] { throw std::runtime_error("boom"); }), Async);
  d->Post(MakeTask([&] { second = true; }), Async);
  Pump();
  EXPECT_TRUE(second);
}

TEST_F(DispatcherTest, ANestedMessageLoopDoesNotStartANestedDrain) {
  auto d = Dispatcher::Create(true);
  std::vector<std::string> events;
  // The nested Pump uses up the wake-up for the inner task, so the dispatcher has to see to it
  // that this task still runs once the outer one ends; otherwise it would be stranded in the
  // queue.
  d->Post(MakeTask([&] {
            events.push_back("outer begins");
            d->Post(MakeTask([&] { events.push_back("inner"); }), Async);
            Pump();  // receives the wake-up, but the drain is already running
            events.push_back("outer ends");
          }),
          Async);
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"outer begins", "outer ends", "inner"}));
}

TEST_F(DispatcherTest, SyncPostFromAWorkerReturnsAfterTheOwnerRanIt) {
  auto d = Dispatcher::Create(true);
  std::atomic<bool> ran{false}, returned{false}, result{false};
  DWORD ranOn = 0;
  std::thread worker([&] {
    result = d->Post(MakeTask([&] {
                       ranOn = GetCurrentThreadId();
                       ran = true;
                     }),
                     Sync);
    returned = true;
  });
  // The worker is blocked until this thread runs the task, so joining it before pumping would
  // deadlock. A failed WaitMessage leaves the loop.
  while (!ran) {
    if (!WaitMessage()) break;
    Pump();
  }
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(result);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, GetCurrentThreadId());
}

// Mended: a waiting post whose wake-up reaches the owner inside a drain cannot have its task run
// before that drain ends; when the running task waits for the poster, waiting for the task would
// block both threads. The post returns false with its task still queued, and the task runs later.
TEST_F(DispatcherTest, SyncPostDuringADrainThatWaitsForThePosterReturnsFalseAndRunsLater) {
  auto d = Dispatcher::Create(true);
  // Each flag starts at the value the test rejects in the end, so a step that never ran cannot
  // pass as a success.
  std::atomic<bool> taskRan{false}, returned{false}, result{true};
  bool returnedInTime = false, ranBeforeReturn = true;
  std::thread worker;
  d->Post(MakeTask([&] {
            worker = std::thread([&] {
              result = d->Post(MakeTask([&] { taskRan = true; }), Sync);
              ranBeforeReturn = taskRan;
              returned = true;
            });
            // Handles sent messages while it waits for the poster; bounded so a deadlock fails the
            // test instead of hanging it.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            MSG msg;
            while (!returned && std::chrono::steady_clock::now() < deadline) {
              // Looking for a message lets Windows deliver messages sent from other threads, while
              // PM_NOREMOVE leaves posted ones in the queue, so a sent wake-up can reach the owner
              // in the middle of this task.
              PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
              std::this_thread::yield();
            }
            returnedInTime = returned;
          }),
          Async);
  ASSERT_TRUE(PumpOne());
  EXPECT_TRUE(returnedInTime);
  EXPECT_FALSE(taskRan);
  while (!taskRan) {
    if (!WaitMessage()) break;
    Pump();
  }
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ranBeforeReturn);
  EXPECT_TRUE(taskRan);
}

TEST_F(DispatcherTest, SyncPostDroppedByShutdownReportsFalse) {
  std::shared_ptr<Dispatcher> d;
  std::atomic<bool> created{false}, release{false};
  std::thread owner([&] {
    d = Dispatcher::Create(true);
    created = true;
    while (!release) std::this_thread::yield();  // holds its messages until shutdown
    Pump();
  });
  while (!created) std::this_thread::yield();
  bool ran = false;
  std::atomic<bool> result{true}, posting{false};
  std::thread worker([&] {
    // Set just before Post, so Shutdown may arrive before the task is queued or after it. Both
    // must give false: the post is refused in the first case and its waiting task dropped in the
    // second.
    posting = true;
    result = d->Post(MakeTask([&] { ran = true; }), Sync);
  });
  while (!posting) std::this_thread::yield();
  d->Shutdown();
  release = true;
  worker.join();
  owner.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
}

// Mended: a dispatcher whose window could not be made refuses tasks it could never run.
TEST_F(DispatcherTest, WithoutAWindowQueuedPostsAreRefused) {
  win32_standin::FailWindowCreations(1);
  auto d = Dispatcher::Create(true);
  bool ran = false;
  EXPECT_FALSE(d->Post(MakeTask([&] { ran = true; }), Async));
  EXPECT_TRUE(d->Post(MakeTask([&] { ran = true; }), InlineOrAsync));  // inline on the owner still works
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, ShutdownOnTheOwnerDestroysTheWindowAtOnceElsewhereByClose) {
  int before = win32_standin::CountThreadWindows();
  auto d = Dispatcher::Create(true);
  EXPECT_EQ(win32_standin::CountThreadWindows(), before + 1);
  d->Shutdown();
  EXPECT_EQ(win32_standin::CountThreadWindows(), before);

  auto e = Dispatcher::Create(true);
  // Windows lets only the creating thread destroy a window, so a shutdown from elsewhere can
  // merely ask for it, and the window is still counted until this thread pumps.
  std::thread([&] { e->Shutdown(); }).join();
  EXPECT_EQ(win32_standin::CountThreadWindows(), before + 1);
  Pump();  // the WM_CLOSE arrives and the window destroys itself here
  EXPECT_EQ(win32_standin::CountThreadWindows(), before);
}

TEST_F(DispatcherTest, DestroyingTheDispatcherDropsQueuedTasks) {
  auto probe = std::make_shared<int>(0);
  std::weak_ptr<int> watch = probe;
  {
    auto d = Dispatcher::Create(true);
    d->Post(MakeTask([probe] {}), Async);
    // Leaves the queued task's captured copy as the only owner, so watch expires exactly when that
    // task is destroyed.
    probe.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  Pump();
}

TEST_F(DispatcherTest, ManyWorkersPostingWhileTheOwnerPumps) {
  auto d = Dispatcher::Create(true);
  constexpr int kWorkers = 4, kTasks = 500;
  std::atomic<int> done{0};
  int ran = 0;  // touched by the owner only
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // Every tenth post is Sync: 50 for each worker, 200 of the 2000 in all. Those posts block
      // their worker until the owner pumps, so the loop below first pumps until all tasks have run
      // and joins only afterwards.
      for (int i = 0; i < kTasks; ++i) {
        d->Post(MakeTask([&] { ++ran; }), (i % 10 == 0) ? Sync : Async);
      }
      ++done;
    });
  }
  while (ran < kWorkers * kTasks) {
    if (!WaitMessage()) break;
    Pump();
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(ran, kWorkers * kTasks);
}

}  // namespace
}  // namespace norvik::thread
