// kst::cef::ExtensionManager, the command registry: request handlers by name, the queue of execution
// contexts and its processing under a run predicate. Main thread only; held by a shared pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef_base.h"

class CefArgumentList;

namespace norvik {
class StringTokenizer;
}

namespace kst::cef {

class BrowserView;
class Command;
class ExecutionContext;

class ExtensionManager : public std::enable_shared_from_this<ExtensionManager> {
 public:
  class RequestHandler {
   public:
    virtual std::string GetName() = 0;
    // Checks the arguments and returns the command to run, or empty when handled on the spot.
    virtual std::shared_ptr<Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments);

   protected:
    // Handlers are destroyed only through the shared pointer that made them.
    ~RequestHandler() = default;
  };

  using RunPredicate = std::function<bool(const ExtensionManager&, const ExecutionContext&)>;
  using Task = std::function<void()>;
  using PostTaskFunction = std::function<void(Task)>;

  // A pass ends after this many contexts, or after the first context that brings its time to
  // kPassMilliseconds; a context is never cut. The rest waits for the host's next turn: the task posted
  // for its next idle call, or HostTookTurn, whichever comes first. A pass run from the host's messages
  // (a pump, a tick), not by a posted task, leaves its rest for the idle call after the next, as the next
  // one ends that pass's own turn.
  static constexpr size_t kMaxContextsPerPass = 256;
  // Half a frame of a host drawing at 60 Hz: a page that keeps the queue full costs the host one pass a
  // turn, and the engine's own work beside it.
  static constexpr int64_t kPassMilliseconds = 8;

  static std::shared_ptr<ExtensionManager> Create();
  ~ExtensionManager();
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;

  // The first handler of a name wins; ignored once closed.
  void RegisterHandler(std::shared_ptr<RequestHandler> handler);
  void SetPostTaskFunction(PostTaskFunction post) { postTask_ = std::move(post); }
  // Posts a task that runs only after the host had a turn of its own; the plug-in's keeps it for the
  // next idle call. Without one the pass that reached its bound posts through the post-task function.
  void SetPostNextTurnFunction(PostTaskFunction post) { postNextTurn_ = std::move(post); }
  void SetRunPredicate(RunPredicate predicate) { runPredicate_ = std::move(predicate); }

  // Queues the request's command; never runs it inline. Always true.
  bool Dispatch(CefRefPtr<BrowserView> view, const std::string& name, const CefArgumentList& arguments,
                const std::shared_ptr<ExecutionContext>& context);
  void EnqueueOrRun(const std::shared_ptr<ExecutionContext>& context);
  // Queues a command for the view with request id -1, without scheduling.
  void QueueCommand(CefRefPtr<BrowserView> view, std::shared_ptr<Command> command);
  void ProcessQueue();
  void ScheduleProcessQueue();
  // The host had a turn of its own since the pass that yielded (a timer tick, which comes only once
  // its queue is through): the queue may run again, and the task posted for the next turn does nothing.
  // Not before the host has had as long as that pass ran.
  void HostTookTurn();
  void DropQueuedContexts(const BrowserView* view);
  bool CanRunNow(const ExecutionContext& context) const;

  class SuspendScope {
   public:
    explicit SuspendScope(std::shared_ptr<ExtensionManager> registry);
    ~SuspendScope();
    SuspendScope(const SuspendScope&) = delete;
    SuspendScope& operator=(const SuspendScope&) = delete;

   private:
    std::shared_ptr<ExtensionManager> registry_;
  };
  void SetSuspended(bool suspended) { suspendCount_ += suspended ? 1 : -1; }

  void AddCloseListener(Task listener);
  void Close();

  bool IsActive() const { return active_; }
  bool IsProcessing() const { return processing_; }
  bool IsScheduled() const { return scheduled_; }
  // A pass reached its bound: no context runs until the task it posted for the host's next turn.
  bool IsYielding() const { return yielding_; }
  // The contexts waiting in the queue, kept as a count (the schedule asks it at every dispatch).
  size_t QueueLength() const;
  size_t HandlerCount() const { return handlers_.size(); }
  bool HasHandler(const std::string& name) const;
  // The registered names in registration order.
  std::vector<std::string> HandlerNames() const { return {names_.begin(), names_.end()}; }

 private:
  ExtensionManager();
  void RunContext(const std::shared_ptr<ExecutionContext>& context);
  void Append(const std::shared_ptr<ExecutionContext>& context);
  // |posted|: run by a task this registry posted, not from the host's messages.
  void RunPass(bool posted);
  void YieldToHost(bool posted, double passMilliseconds);
  void PostResume(uint64_t yield, bool skipIdleCall);
  int FindHandler(const char* interned) const;

  std::vector<const char*> names_;
  std::vector<std::shared_ptr<RequestHandler>> handlers_;
  std::shared_ptr<norvik::StringTokenizer> namePool_;
  RunPredicate runPredicate_;
  std::vector<std::shared_ptr<ExecutionContext>> queue_;
  size_t queued_ = 0;  // the contexts in queue_ (its empty slots not counted)
  std::vector<Task> closeListeners_;
  bool active_ = true;
  int32_t suspendCount_ = 0;
  bool processing_ = false;
  PostTaskFunction postTask_;
  PostTaskFunction postNextTurn_;
  bool scheduled_ = false;
  bool yielding_ = false;
  uint64_t yields_ = 0;   // passes that yielded: only the latest one's next-turn task ends the wait
  double yieldedAt_ = 0;  // when the latest pass yielded, and how long it ran (ms)
  double yieldedFor_ = 0;
};

}  // namespace kst::cef
