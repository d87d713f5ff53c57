// Worker queues: lanes, thread pool size, cancellation, completions on the creating thread, shutdown.
#include "norvik/queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "message_pump.h"

namespace norvik::thread {
namespace {

// The tests post tasks to real worker threads and poll until the expected effect appears. Polling
// also dispatches this thread's messages, because some completions are delivered to the thread
// that created the queue. Start and end hooks count workers in two shared counters, which the
// fixture clears for each test. Tests that check an exact order suspend the queue while they post
// and limit it to one worker, so that timing cannot change the result.
std::atomic<int> gStarted{0};
std::atomic<int> gEnded{0};
void OnStart() { ++gStarted; }
void OnEnd() { ++gEnded; }

using test_support::Pump;

// Waits (yielding) for a condition that other threads make true; fails after a generous bound.
template <typename F>
bool Eventually(F condition) {
  for (int i = 0; i < 2000000; ++i) {
    if (condition()) return true;
    Pump();
    std::this_thread::yield();
  }
  // One last check, in case the condition became true during the final yield. Conditions are
  // evaluated repeatedly, so they must not have side effects.
  return condition();
}

// Threads of this process, so that a test can wait until its workers are really gone.
int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The count follows the 8 characters of "Threads:"; stoi skips the blank space in between.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gStarted = 0;
    gEnded = 0;
  }
  // Every worker this test started has ended before the next test begins.
  void TearDown() override {
    // The workers can end only after the fixture gives up its handle, so this comes before the
    // wait.
    queue_.reset();
    EXPECT_TRUE(Eventually([this] { return ProcessThreads() == baseline_; }));
    // The wait may succeed at once without pumping, so messages still queued for this thread are
    // dispatched here and not during the next test.
    Pump();
  }
  // Declared before the queue, so the threads are counted before the queue can add its own.
  int baseline_ = ProcessThreads();
  std::shared_ptr<Queue> queue_ = Queue::Create("test queue", OnStart, OnEnd);
};

// Workers append while the test thread polls, so both sides lock, and Get returns a copy that can
// be read without the lock.
struct Recorder {
  std::mutex mutex;
  std::vector<int> order;
  void Add(int v) {
    std::lock_guard lock(mutex);
    order.push_back(v);
  }
  std::vector<int> Get() {
    std::lock_guard lock(mutex);
    return order;
  }
};

TEST_F(QueueTest, LanesRunByPriorityThenPostingOrder) {
  queue_->SetMaxThreads(1);
  queue_->SetRunning(false);
  EXPECT_TRUE(queue_->IsSuspended());
  Recorder r;
  for (int p : {0, 1, 2, 7, -1, 2}) {
    static int serial = 0;
    // The id carries the priority in its hundreds: the third post, with priority 2, becomes 202.
    // Priority -1 gives -96, which integer division would turn into 0, so negative ids are decoded
    // separately below.
    int id = p * 100 + serial++;
    Queue::PostFunction(
        queue_, [&r, id](Queue::Task&) { r.Add(id); }, nullptr, p, 0);
  }
  EXPECT_EQ(queue_->GetCount(), 6u);
  queue_->SetRunning(true);
  ASSERT_TRUE(Eventually([&] { return r.Get().size() == 6; }));
  std::vector<int> priorities;
  for (int id : r.Get()) priorities.push_back(id < 0 ? -1 : id / 100);
  // Priorities outside 0 to 2 share the lowest lane, where posting order decides: 0, then 7, then
  // -1.
  EXPECT_EQ(priorities, (std::vector<int>{2, 2, 1, 0, 7, -1}));
  EXPECT_TRUE(queue_->IsEmpty());
}

TEST_F(QueueTest, FirstPostStartsTheWholePoolAndSurplusWorkersRetire) {
  std::atomic<bool> ran{false};
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { ran = true; }, nullptr, 1, 0);
  // A single post starts all 8 workers, not just the one it needs.
  ASSERT_TRUE(Eventually([] { return gStarted.load() == 8; }));
  ASSERT_TRUE(Eventually([&] { return ran.load(); }));
  queue_->SetMaxThreads(0);   // ignored
  queue_->SetMaxThreads(-3);  // ignored (mended: below 1 would stop every worker)
  EXPECT_EQ(queue_->GetMaxThreads(), 8);
  queue_->SetMaxThreads(2);
  // With the limit at 2, 8 - 2 = 6 workers end. The start count staying at 8 shows that none was
  // replaced.
  EXPECT_TRUE(Eventually([] { return gEnded.load() == 6; }));
  EXPECT_EQ(gStarted.load(), 8);
}

TEST_F(QueueTest, CancelledTasksNeverRunAndAreNotCounted) {
  queue_->SetRunning(false);
  std::atomic<int> runs{0};
  auto a = Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++runs; }, nullptr, 1, 0);
  auto b = Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++runs; }, nullptr, 1, 0);
  EXPECT_EQ(a->GetQueue() != nullptr, true);
  a->Cancel();
  // Cancelling again must change nothing; if it were counted twice, the queue would report 0
  // waiting tasks instead of 1.
  a->Cancel();
  EXPECT_TRUE(a->IsCancelled());
  EXPECT_EQ(a->GetQueue(), nullptr);
  EXPECT_EQ(queue_->GetCount(), 1u);
  queue_->SetRunning(true);
  ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
  // A task lets go of its queue once it has run, just as a cancelled one does.
  ASSERT_TRUE(Eventually([&] { return b->GetQueue() == nullptr; }));
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(QueueTest, RaisingThePriorityMovesBehindTheTasksAlreadyInThatLane) {
  queue_->SetMaxThreads(1);
  queue_->SetRunning(false);
  Recorder r;
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { r.Add(1); }, nullptr, 2, 0);
  auto low = Queue::PostFunction(
      queue_, [&](Queue::Task&) { r.Add(2); }, nullptr, 0, 0);
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { r.Add(3); }, nullptr, 2, 0);
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { r.Add(4); }, nullptr, 1, 0);
  // The task was posted before task 3, but changing lanes puts it at the end of the new one, so
  // the order is 1, 3, 2, 4.
  low->SetPriority(2);
  EXPECT_EQ(low->GetPriority(), 2);
  queue_->SetRunning(true);
  ASSERT_TRUE(Eventually([&] { return r.Get().size() == 4; }));
  EXPECT_EQ(r.Get(), (std::vector<int>{1, 3, 2, 4}));
}

// The last argument of PostFunction selects how the completion is handled. With 0 it is not
// called. With 1 it runs on the thread that created the queue, which must dispatch messages for
// that to happen. With 2 it has finished before the single worker starts the next task.
TEST_F(QueueTest, CompletionKindsZeroOneAndTwo) {
  queue_->SetMaxThreads(1);
  DWORD me = GetCurrentThreadId();
  std::atomic<int> workDone{0};
  std::atomic<bool> completedKind0{false}, completedKind1{false}, completedKind2{false};
  std::atomic<DWORD> completionThread{0};
  std::atomic<bool> kind2DoneBeforeNext{false};
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++workDone; }, [&](Queue::Task&) { completedKind0 = true; }, 1, 0);
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++workDone; },
      [&](Queue::Task&) {
        completedKind1 = true;
        completionThread = GetCurrentThreadId();
      },
      1, 1);
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++workDone; }, [&](Queue::Task&) { completedKind2 = true; }, 1, 2);
  Queue::PostFunction(
      queue_,
      [&](Queue::Task&) {
        // With one worker and equal priorities this task follows the kind 2 task, so the flag must
        // already be set here.
        kind2DoneBeforeNext = completedKind2.load();
        ++workDone;
      },
      nullptr, 1, 0);
  ASSERT_TRUE(Eventually([&] { return workDone.load() == 4 && completedKind1; }));
  EXPECT_FALSE(completedKind0);
  EXPECT_TRUE(completedKind2);
  EXPECT_TRUE(kind2DoneBeforeNext);
  EXPECT_EQ(completionThread.load(), me);
}

TEST_F(QueueTest, DestroyingTheLastHandleCancelsWaitingTasks) {
  queue_->SetRunning(false);
  std::atomic<int> runs{0};
  auto task = Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++runs; }, nullptr, 1, 0);
  // The task handle held by the test does not keep the queue alive. Suspended workers must still
  // end, without running what was waiting.
  queue_.reset();
  EXPECT_TRUE(task->IsCancelled());
  EXPECT_EQ(task->GetQueue(), nullptr);
  EXPECT_TRUE(Eventually([] { return gEnded.load() == gStarted.load(); }));
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(QueueTest, ShutDownQueueRefusesPostsButPostFunctionStillReturnsTheTask) {
  queue_->Shutdown();
  EXPECT_TRUE(queue_->IsShutdown());
  EXPECT_EQ(queue_->GetDispatcher(), nullptr);
  auto task = Queue::PostFunction(
      queue_, [](Queue::Task&) {}, nullptr, 1, 0);
  // The returned pointer does not tell whether the queue accepted the task; only Post reports a
  // refusal, and it refuses null as well.
  EXPECT_NE(task, nullptr);
  EXPECT_FALSE(queue_->Post(task));
  EXPECT_FALSE(queue_->Post(nullptr));
}

// Mended: a task already waiting in a lane cannot be posted a second time.
TEST_F(QueueTest, ATaskWaitsInOneLaneOnly) {
  queue_->SetRunning(false);
  std::atomic<int> runs{0};
  auto task = Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++runs; }, nullptr, 1, 0);
  // The refusal holds for this queue and for any other, and the waiting count stays at 1.
  EXPECT_FALSE(queue_->Post(task));
  auto other = Queue::Create();
  EXPECT_FALSE(other->Post(task));
  EXPECT_EQ(queue_->GetCount(), 1u);
  queue_->SetRunning(true);
  ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
}

TEST_F(QueueTest, ExceptionsFromWorkAndHooksAreDropped) {
  std::atomic<int> runs{0};
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { throw std::runtime_error("work"); }, nullptr, 1, 0);
  Queue::PostFunction(
      queue_, [&](Queue::Task&) { ++runs; }, nullptr, 1, 0);
  EXPECT_TRUE(Eventually([&] { return runs.load() == 1; }));
}

TEST_F(QueueTest, OneShotRunsOnAThreadOfItsOwn) {
  struct Named : Queue::Task {
    std::atomic<bool> ran{false};
    const char* GetName() const override { return "named"; }
    void Execute() override {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      threadName = name;
      // Set last, because the test reads the plain string threadName once it sees this flag.
      ran = true;
    }
    std::string threadName;
  };
  auto task = std::make_shared<Named>();
  Queue::RunOneShot(task, OnStart, OnEnd);
  ASSERT_TRUE(Eventually([&] { return task->ran.load(); }));
  EXPECT_TRUE(Eventually([] { return gEnded.load() == 1; }));
  // Linux keeps at most 15 characters of a thread name, so the expected text is a cut one.
  EXPECT_EQ(task->threadName, "Norvik Queue Th");
}

TEST_F(QueueTest, ManyProducersAllTasksRunOnce) {
  std::atomic<int> runs{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 250; ++i) {
        auto task = Queue::PostFunction(
            queue_, [&](Queue::Task&) { ++runs; }, nullptr, (i + p) % 3, 0);
        // The task may already be running or finished by now, so the change of priority races with
        // the workers on purpose; no task may get lost through it.
        if (i % 50 == 0) task->SetPriority(2);
      }
    });
  }
  for (auto& p : producers) p.join();
  // Four producers with 250 tasks each make 1000.
  EXPECT_TRUE(Eventually([&] { return runs.load() == 1000; }));
}

}  // namespace
}  // namespace norvik::thread
