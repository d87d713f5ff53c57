// The queue implementation, its workers and the function-wrapping task.
#include "norvik/queue.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "norvik/system_interfaces.h"

namespace norvik::thread {

using TaskPtr = std::shared_ptr<Queue::Task>;

// Runs posted tasks on detached worker threads, taking them from three lanes in order of urgency.
// Post puts a task in a lane and starts workers; each worker loops through GetNextTask, Execute,
// an optional completion through the dispatcher, and Finished. Users hold a wrapper whose
// destruction shuts the queue down, while tasks and workers refer to the queue weakly. The queue's
// mutex guards the lanes and the running list, and each task's own lock guards its link to the
// queue. Where both are held, the queue's mutex is taken first.
class QueueImpl : public Queue {
 public:
  QueueImpl(std::string name, Hook startHook, Hook endHook)
      : name_(std::move(name)),
        dispatcher_(Dispatcher::Create(true)),
        startHook_(startHook),
        endHook_(endHook) {}
  ~QueueImpl() override;

  bool Post(TaskPtr task) override;
  std::shared_ptr<Dispatcher> GetDispatcher() override {
    // Shutdown resets this pointer under the same mutex. The returned copy keeps the dispatcher
    // object alive for the caller, and is null after shutdown.
    std::lock_guard lock(mutex_);
    return dispatcher_;
  }
  bool IsEmpty() override {
    std::lock_guard lock(mutex_);
    return std::all_of(std::begin(lanes_), std::end(lanes_), [](auto& l) { return l.empty(); });
  }
  // Counts waiting tasks only; those already taken by a worker are in running_ instead.
  size_t GetCount() override {
    std::lock_guard lock(mutex_);
    return lanes_[0].size() + lanes_[1].size() + lanes_[2].size();
  }
  int GetMaxThreads() override { return maxThreads_.load(); }
  void SetMaxThreads(int count) override;
  void SetRunning(bool running) override;
  bool IsSuspended() override { return suspended_.load(); }
  void Shutdown() override;
  bool IsShutdown() override { return shutDown_.load(); }

  void RemoveTask(const TaskPtr& task);
  void MoveTaskToLane(const TaskPtr& task, int priority);
  void Finished(const TaskPtr& task);
  bool GetNextTask(TaskPtr& task);
  void SetSelf(const std::shared_ptr<QueueImpl>& self) { self_ = self; }

  const std::string& name() const { return name_; }
  Hook startHook() const { return startHook_; }
  Hook endHook() const { return endHook_; }

 private:
  // Lane 0 is served first. Larger numbers are not more urgent beyond 2: priority 5 lands in lane
  // 2 beside 0.
  static int LaneOf(int priority) {
    if (priority == 2) return 0;
    if (priority == 1) return 1;
    return 2;  // 0 and every other value, negative ones too
  }
  void EnsureThreads();  // under the lock

  std::string name_;
  // Weak, since a strong pointer to itself would keep the queue alive forever.
  std::weak_ptr<QueueImpl> self_;
  std::deque<TaskPtr> lanes_[3];
  // Tasks handed to workers and not yet finished, kept so that Shutdown can cancel them too.
  std::vector<TaskPtr> running_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::atomic<int> maxThreads_{8};
  // Changed only under mutex_, which keeps it consistent with the comparison against maxThreads_.
  std::atomic<int> threadCount_{0};
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> suspended_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  Hook startHook_;
  Hook endHook_;
};

namespace {

// Keeps the queue alive for users; the last handle shuts it down.
class QueueWrapper : public Queue {
 public:
  explicit QueueWrapper(std::shared_ptr<QueueImpl> impl) : impl_(std::move(impl)) {}
  // An idle worker holds a strong reference to the queue while it waits in GetNextTask, so
  // dropping impl_ alone would not end it. Shutdown wakes the workers and makes them leave.
  ~QueueWrapper() override { impl_->Shutdown(); }
  bool Post(TaskPtr task) override { return impl_->Post(std::move(task)); }
  std::shared_ptr<Dispatcher> GetDispatcher() override { return impl_->GetDispatcher(); }
  bool IsEmpty() override { return impl_->IsEmpty(); }
  size_t GetCount() override { return impl_->GetCount(); }
  int GetMaxThreads() override { return impl_->GetMaxThreads(); }
  void SetMaxThreads(int count) override { impl_->SetMaxThreads(count); }
  void SetRunning(bool running) override { impl_->SetRunning(running); }
  bool IsSuspended() override { return impl_->IsSuspended(); }
  void Shutdown() override { impl_->Shutdown(); }
  bool IsShutdown() override { return impl_->IsShutdown(); }

 private:
  std::shared_ptr<QueueImpl> impl_;
};

// Carries a queue task's completion into the dispatcher, holding the task alive until Complete has
// been run there.
class DispatcherTask : public Dispatcher::Task {
 public:
  explicit DispatcherTask(TaskPtr task) : task_(std::move(task)) {}
  void Run() override { task_->Complete(); }

 private:
  TaskPtr task_;
};

class TaskFunctionWrapper : public Queue::Task {
 public:
  using Function = std::function<void(Queue::Task&)>;
  TaskFunctionWrapper(Function work, Function completion, int completionKind)
      : Task(completionKind),
        work_(std::move(work)),
        completion_(completionKind ? std::move(completion) : nullptr) {}
  const char* GetName() const override { return "TaskFunctionWrapper"; }
  void Execute() override { RunOnce(work_); }
  void Complete() override { RunOnce(completion_); }

 private:
  // Moves the function out under the lock and calls it after unlocking, so the function may itself
  // cancel the task or change its priority. The slot is empty afterwards: posting the same task
  // again runs nothing, and the captures are released when the call ends.
  void RunOnce(Function& slot) {
    Function f;
    {
      auto lock = Lock();
      f.swap(slot);
    }
    if (f) f(*this);
  }
  Function work_;
  Function completion_;
};

class ThreadController {
 public:
  ThreadController(std::string name, Queue::Hook startHook, Queue::Hook endHook)
      : name_(std::move(name)), startHook_(startHook), endHook_(endHook) {}
  virtual ~ThreadController() = default;
  virtual void Run() = 0;

  // The body of every worker thread.
  static void RunWorkerThread(std::unique_ptr<ThreadController> controller) {
    ScopedCoInitialize com(COINIT_DISABLE_OLE1DDE);
    // Hooks are called behind a catch-all because an exception leaving a thread's function would
    // terminate the process.
    auto call = [](Queue::Hook hook) {
      try {
        if (hook) hook();
      } catch (...) {
      }
    };
    call(controller->startHook_);
    SetThreadName(static_cast<DWORD>(-1), controller->name_.c_str());
    try {
      controller->Run();
    } catch (...) {
    }
    // Reached even when Run throws, so a start hook is matched by an end hook on the same thread.
    call(controller->endHook_);
  }

 private:
  std::string name_;
  Queue::Hook startHook_;
  Queue::Hook endHook_;
};

class ThreadControllerContinous : public ThreadController {
 public:
  ThreadControllerContinous(const std::shared_ptr<QueueImpl>& queue)
      : ThreadController(queue->name(), queue->startHook(), queue->endHook()), queue_(queue) {}

  void Run() override {
    for (;;) {
      TaskPtr task;
      {
        // The strong reference lasts only for this block. Holding it during Execute would let a
        // long task keep the queue alive.
        auto queue = queue_.lock();
        if (!queue || !queue->GetNextTask(task)) return;
      }
      SetThreadName(static_cast<DWORD>(-1), task->GetName());
      // Execute, completion and Finished have separate handlers, so a task that throws still gets
      // its completion and is still taken off the running list.
      try {
        task->Execute();
      } catch (...) {
      }
      try {
        if (task->completionKind() != 0) {
          std::shared_ptr<Dispatcher> dispatcher;
          // The dispatcher is null after shutdown, and the completion is then skipped.
          // Cancellation is not checked here: a task cancelled while it ran still completes if the
          // dispatcher exists.
          if (auto queue = queue_.lock()) dispatcher = queue->GetDispatcher();
          if (dispatcher) {
            dispatcher->Post(Dispatcher::MakeTask<DispatcherTask>(task),
                             task->completionKind() == 1 ? InlineOrAsync : Sync);
          }
        }
      } catch (...) {
      }
      try {
        if (auto queue = queue_.lock()) queue->Finished(task);
      } catch (...) {
      }
    }
  }

 private:
  std::weak_ptr<QueueImpl> queue_;
};

// Runs a single task without a queue, so Complete is not posted whatever the completion kind, and
// a cancelled flag does not stop Execute.
class ThreadControllerOneShot : public ThreadController {
 public:
  ThreadControllerOneShot(TaskPtr task, Queue::Hook startHook, Queue::Hook endHook)
      : ThreadController("Norvik Queue ThreadController (one-shot)", startHook, endHook),
        task_(std::move(task)) {}
  void Run() override {
    try {
      task_->Execute();
    } catch (...) {
    }
  }

 private:
  TaskPtr task_;
};

}  // namespace

// ---- tasks ----------------------------------------------------------------------------------------

Queue::Task::~Task() = default;
void Queue::Task::Complete() {}

int Queue::Task::GetPriority() const {
  auto lock = Lock();
  return priority_;
}

// Gives the queue itself, not the user's wrapper, so holding the result does not put off the
// shutdown that the wrapper's destruction causes. Null before posting and after the task has
// finished.
std::shared_ptr<Queue> Queue::Task::GetQueue() const {
  auto lock = Lock();
  return queue_.lock();
}

std::shared_ptr<Queue::Task> Queue::Task::GetSelf() const {
  auto lock = Lock();
  return self_.lock();
}

void Queue::Task::SetSelf(const std::shared_ptr<Task>& self) {
  auto lock = Lock();
  // Kept weak because a task owning itself would never be freed.
  self_ = self;
}

void Queue::Task::SetQueue(const std::shared_ptr<QueueImpl>& queue) {
  auto lock = Lock();
  queue_ = queue;
}

void Queue::Task::Cancel() {
  std::shared_ptr<QueueImpl> queue;
  {
    auto lock = Lock();
    // A second call does nothing, so the removal below is attempted once at most.
    if (cancelled_) return;
    cancelled_ = true;
    queue = queue_.lock();
  }
  // The task's lock has been released by now. RemoveTask takes the queue's mutex and then the
  // task's lock, and calling it with the task locked would reverse that order and could deadlock.
  if (queue && !queue->IsShutdown()) {
    if (auto self = GetSelf()) queue->RemoveTask(self);
  }
}

void Queue::Task::SetPriority(int priority) {
  std::shared_ptr<QueueImpl> queue;
  {
    auto lock = Lock();
    if (priority == priority_) return;
    priority_ = priority;
    queue = queue_.lock();
  }
  if (queue) {
    // Finds nothing to move when the task is already running; the stored priority then counts the
    // next time it is posted.
    if (auto self = GetSelf()) queue->MoveTaskToLane(self, priority);
  }
}

// ---- the queue ------------------------------------------------------------------------------------

Queue::~Queue() = default;

QueueImpl::~QueueImpl() {
  for (auto& lane : lanes_) {
    for (auto& task : lane) {
      {
        auto lock = task->Lock();
        // With the link cleared, Cancel only sets the flag and does not call back into the queue
        // being destroyed.
        task->queue_.reset();
        task->inLane_ = false;
      }
      task->Cancel();
    }
    lane.clear();
  }
}

bool QueueImpl::Post(TaskPtr task) {
  if (!task || shutDown_) return false;
  task->SetSelf(task);
  std::lock_guard lock(mutex_);
  // The check before the lock is a quick exit. This one decides, because Shutdown sets the flag
  // under the mutex and may have emptied the lanes in the meantime.
  if (shutDown_) return false;
  int priority;
  {
    auto taskLock = task->Lock();
    // A task waits in one lane of one queue at a time.
    if (task->inLane_) return false;
    // Priority and queue link are handled under one task lock. A concurrent SetPriority either
    // comes first and is read here, or sees the link and waits in MoveTaskToLane until the task is
    // in its lane.
    priority = task->priority_;
    task->queue_ = self_;
    task->inLane_ = true;
  }
  lanes_[LaneOf(priority)].push_back(task);
  EnsureThreads();
  cv_.notify_one();
  return true;
}

void QueueImpl::EnsureThreads() {
  // Threads start with the first waiting task, not with the queue, so raising the limit on an
  // empty queue starts none.
  if (std::all_of(std::begin(lanes_), std::end(lanes_), [](auto& l) { return l.empty(); })) return;
  auto self = self_.lock();
  if (!self) return;
  // Starts all missing workers at once: the first post with the default limit starts 8, and
  // raising a full queue from 8 to 10 starts 2. A negative difference starts none.
  for (int missing = maxThreads_ - threadCount_; missing > 0; --missing) {
    std::thread(ThreadController::RunWorkerThread, std::make_unique<ThreadControllerContinous>(self))
        .detach();
    // Counted after the thread exists, so a failed start is not counted. The new worker cannot
    // read the count too early, since GetNextTask needs the mutex the caller holds.
    ++threadCount_;
  }
}

void QueueImpl::SetMaxThreads(int count) {
  std::lock_guard lock(mutex_);
  if (count < 1 || count == maxThreads_) return;
  maxThreads_ = count;
  EnsureThreads();
  // Wakes idle workers so that those above a lowered limit can leave.
  cv_.notify_all();
}

void QueueImpl::SetRunning(bool running) {
  std::lock_guard lock(mutex_);
  suspended_ = !running;
  // Tasks posted during suspension are still in their lanes, and their wake-ups found nothing to
  // take. All workers are woken to look again.
  if (running) cv_.notify_all();
}

bool QueueImpl::GetNextTask(TaskPtr& task) {
  std::unique_lock lock(mutex_);
  while (!shutDown_) {
    // Surplus workers retire one at a time: going from 8 to 3, five of them pass here, lowering
    // the count to 3. Busy ones do so after their task, and suspension does not hold this up.
    if (maxThreads_ < threadCount_) {
      --threadCount_;
      return false;
    }
    if (!suspended_) {
      // Restarts from lane 0 for each request, so a lower lane is served only while the ones above
      // it have nothing to run.
      for (auto& lane : lanes_) {
        while (!lane.empty()) {
          TaskPtr candidate = std::move(lane.front());
          lane.pop_front();
          {
            auto taskLock = candidate->Lock();
            // Cleared before the task runs, which lets it post itself again from Execute. The link
            // to the queue stays, so GetQueue works while it runs.
            candidate->inLane_ = false;
          }
          if (candidate->IsCancelled()) continue;
          running_.push_back(candidate);
          task = std::move(candidate);
          return true;
        }
      }
    }
    // Releases the mutex while waiting. The loop then rechecks shutdown, limit, suspension and
    // lanes, so a spurious wake-up does no harm.
    cv_.wait(lock);
  }
  return false;
}

void QueueImpl::Finished(const TaskPtr& task) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(std::remove(running_.begin(), running_.end(), task), running_.end());
  }
  auto taskLock = task->Lock();
  if (!task->inLane_) task->queue_.reset();  // unless it was posted again while it ran
}

// A task no longer in a lane is left alone, which is how cancelling a running task comes down to
// the flag.
void QueueImpl::RemoveTask(const TaskPtr& task) {
  std::lock_guard lock(mutex_);
  for (auto& lane : lanes_) {
    auto it = std::find(lane.begin(), lane.end(), task);
    if (it != lane.end()) {
      lane.erase(it);
      auto taskLock = task->Lock();
      task->queue_.reset();
      task->inLane_ = false;
      return;
    }
  }
}

void QueueImpl::MoveTaskToLane(const TaskPtr& task, int priority) {
  std::lock_guard lock(mutex_);
  for (auto& lane : lanes_) {
    auto it = std::find(lane.begin(), lane.end(), task);
    if (it != lane.end()) {
      lane.erase(it);
      // Goes to the back even when the lane is the same: changing 0 to -1 keeps lane 2 but loses
      // the place in it.
      lanes_[LaneOf(priority)].push_back(task);
      return;
    }
  }
}

void QueueImpl::Shutdown() {
  std::vector<TaskPtr> waiting, running;
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
    if (dispatcher_) dispatcher_->Shutdown();
    dispatcher_.reset();
    for (auto& lane : lanes_) {
      waiting.insert(waiting.end(), lane.begin(), lane.end());
      lane.clear();
    }
    // A copy, because workers go on erasing from running_ in Finished once the mutex is released.
    running = running_;
    cv_.notify_all();
  }
  // Done outside the mutex because Cancel is virtual and may run a task's own code. Running tasks
  // only get the flag, and Shutdown does not wait for them.
  for (auto* list : {&waiting, &running}) {
    for (auto& task : *list) {
      {
        auto taskLock = task->Lock();
        task->queue_.reset();
        task->inLane_ = false;
      }
      task->Cancel();
    }
  }
}

// ---- factories ------------------------------------------------------------------------------------

std::shared_ptr<Queue> Queue::Create(const std::string& name, Hook startHook, Hook endHook) {
  auto impl = std::make_shared<QueueImpl>(name, startHook, endHook);
  // Must follow make_shared, as no shared owner exists inside the constructor. Without this link
  // EnsureThreads would start no workers.
  impl->SetSelf(impl);
  return std::make_shared<QueueWrapper>(std::move(impl));
}

std::shared_ptr<Queue> Queue::Create(Hook startHook, Hook endHook) {
  return Create("Norvik Queue ThreadController", startHook, endHook);
}

std::shared_ptr<Queue::Task> Queue::PostFunction(const std::shared_ptr<Queue>& queue,
                                                 std::function<void(Task&)> work,
                                                 std::function<void(Task&)> completion, int priority,
                                                 int completionKind) {
  auto task = std::make_shared<TaskFunctionWrapper>(std::move(work), std::move(completion), completionKind);
  // Set before posting so the task enters the right lane directly. With a null queue the task is
  // returned without being run.
  task->SetPriority(priority);
  if (queue) queue->Post(task);
  return task;
}

void Queue::RunOneShot(const std::shared_ptr<Task>& task, Hook startHook, Hook endHook) {
  if (!task) return;
  // The controller holds a reference to the task, so the caller may drop its own while the
  // detached thread runs.
  std::thread(ThreadController::RunWorkerThread,
              std::make_unique<ThreadControllerOneShot>(task, startHook, endHook))
      .detach();
}

}  // namespace norvik::thread
