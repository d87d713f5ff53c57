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

  // The most contexts one ProcessQueue runs; the rest wait for the task it posts.
  static constexpr size_t kMaxContextsPerPass = 256;

  static std::shared_ptr<ExtensionManager> Create();
  ~ExtensionManager();
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;

  // The first handler of a name wins; ignored once closed.
  void RegisterHandler(std::shared_ptr<RequestHandler> handler);
  void SetPostTaskFunction(PostTaskFunction post) { postTask_ = std::move(post); }
  void SetRunPredicate(RunPredicate predicate) { runPredicate_ = std::move(predicate); }

  // Queues the request's command; never runs it inline. Always true.
  bool Dispatch(CefRefPtr<BrowserView> view, const std::string& name, const CefArgumentList& arguments,
                const std::shared_ptr<ExecutionContext>& context);
  void EnqueueOrRun(const std::shared_ptr<ExecutionContext>& context);
  // Queues a command for the view with request id -1, without scheduling.
  void QueueCommand(CefRefPtr<BrowserView> view, std::shared_ptr<Command> command);
  void ProcessQueue();
  void ScheduleProcessQueue();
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
  bool scheduled_ = false;
};

}  // namespace kst::cef
