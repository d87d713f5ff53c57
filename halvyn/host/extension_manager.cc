// The command registry and its queue.
#include "extension_manager.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "cef_pump.h"
#include "error_codes.h"
#include "execution_context.h"
#include "norvik/string_tokenizer.h"

namespace kst::cef {
namespace {

// Restores the processing flag however the scope is left.
class ProcessingMark {
 public:
  explicit ProcessingMark(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~ProcessingMark() { flag_ = previous_; }

 private:
  bool& flag_;
  bool previous_;
};

// Milliseconds on the system's fine clock (the stand-in's one clock).
double NowMilliseconds() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::shared_ptr<Command> UnknownMethodCommand() {
  return std::make_shared<ErrorCommand>(kErrorUnknownMethod, ErrorCodeText(kErrorUnknownMethod));
}

// Nothing will run these any more; a page waiting for a callback still gets its answer.
void AnswerDropped(std::vector<std::shared_ptr<ExecutionContext>> contexts) {
  for (auto& context : contexts) {
    if (!context || context->GetRequestId() == -1) continue;
    context->SetCommand(UnknownMethodCommand());
    context->Complete();
  }
}

}  // namespace

std::shared_ptr<Command> ExtensionManager::RequestHandler::CreateCommand(BrowserView&,
                                                                         const CefArgumentList&) {
  return nullptr;
}

ExtensionManager::ExtensionManager() : namePool_(norvik::StringTokenizer::Create()) {}

std::shared_ptr<ExtensionManager> ExtensionManager::Create() {
  return std::shared_ptr<ExtensionManager>(new ExtensionManager());
}

ExtensionManager::~ExtensionManager() {
  if (active_) {
    try {
      Close();
    } catch (...) {
    }
  }
  try {
    queued_ = 0;
    AnswerDropped(std::move(queue_));
  } catch (...) {
  }
}

int ExtensionManager::FindHandler(const char* interned) const {
  auto it = std::find(names_.begin(), names_.end(), interned);
  return it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
}

bool ExtensionManager::HasHandler(const std::string& name) const {
  return FindHandler(namePool_->Intern(name.c_str())) >= 0;
}

void ExtensionManager::RegisterHandler(std::shared_ptr<RequestHandler> handler) {
  if (!active_ || !handler) return;
  std::string name = handler->GetName();
  if (name.empty()) return;
  const char* interned = namePool_->Intern(name.c_str());
  if (FindHandler(interned) >= 0) return;
  names_.push_back(interned);
  handlers_.push_back(std::move(handler));
}

bool ExtensionManager::Dispatch(CefRefPtr<BrowserView> view, const std::string& name,
                                const CefArgumentList& arguments,
                                const std::shared_ptr<ExecutionContext>& context) {
  if (!context) return true;
  if (!active_) {
    // Nothing will run any more, but a page waiting for its callback still deserves an answer.
    if (context->GetRequestId() != -1) {
      context->SetCommand(UnknownMethodCommand());
      context->Complete();
    }
    return true;
  }
  int index = FindHandler(namePool_->Intern(name.c_str()));
  std::shared_ptr<Command> command;
  if (index < 0) {
    if (context->GetRequestId() == -1) return true;
    command = UnknownMethodCommand();
  } else {
    try {
      // Keep the handler alive even if it closes the registry from inside.
      std::shared_ptr<RequestHandler> handler = handlers_[index];
      command = handler->CreateCommand(*view, arguments);
      if (!command) command = std::make_shared<MissingCommand>();
    } catch (...) {
      int code = 0;
      std::string text;
      GetCurrentExceptionInfo(code, text);
      command = std::make_shared<ErrorCommand>(code, text);
    }
  }
  context->SetCommand(command);
  Append(context);
  ScheduleProcessQueue();
  return true;
}

void ExtensionManager::ScheduleProcessQueue() {
  if (scheduled_ || !postTask_ || QueueLength() == 0) return;
  scheduled_ = true;
  // The task may outlive the registry (shutdown): it holds it weakly.
  std::weak_ptr<ExtensionManager> weak = weak_from_this();
  postTask_([weak] {
    if (auto self = weak.lock()) {
      self->scheduled_ = false;
      self->RunPass(true);
    }
  });
}

bool ExtensionManager::CanRunNow(const ExecutionContext& context) const {
  if (suspendCount_ > 0) return false;
  if (!postTask_ || !runPredicate_) return true;
  return runPredicate_(*this, context);
}

size_t ExtensionManager::QueueLength() const {
  return queued_;
}

void ExtensionManager::Append(const std::shared_ptr<ExecutionContext>& context) {
  queue_.push_back(context);
  ++queued_;
}

void ExtensionManager::RunContext(const std::shared_ptr<ExecutionContext>& context) {
  std::shared_ptr<ExtensionManager> keep = shared_from_this();
  {
    ProcessingMark mark(processing_);
    context->Run();
  }
  PumpCef(1, kPumpUpdateWindows);
}

void ExtensionManager::ProcessQueue() { RunPass(false); }

void ExtensionManager::RunPass(bool posted) {
  if (processing_) return;
  if (queue_.empty() || (yielding_ && active_)) return;
  std::shared_ptr<ExtensionManager> keep = shared_from_this();
  ProcessingMark mark(processing_);
  const double start = NowMilliseconds();
  size_t ran = 0;
  bool spent = false, bounded = false;
  for (size_t i = 0; i < queue_.size() && active_; ++i) {
    if (!queue_[i]) continue;
    if (ran == kMaxContextsPerPass || spent) {
      bounded = true;
      break;
    }
    if (!CanRunNow(*queue_[i])) break;
    std::shared_ptr<ExecutionContext> context = std::move(queue_[i]);
    queue_[i] = nullptr;
    --queued_;
    ++ran;
    RunContext(context);
    spent = NowMilliseconds() - start >= kPassMilliseconds;
  }
  if (!active_) {
    queued_ = 0;
    AnswerDropped(std::move(queue_));
    queue_.clear();
    return;
  }
  if (ran > 0) queue_.erase(std::remove(queue_.begin(), queue_.end(), nullptr), queue_.end());
  // A page that keeps calling keeps the queue full: the rest runs after the host's turn.
  if (bounded) YieldToHost(posted, NowMilliseconds() - start);
}

void ExtensionManager::YieldToHost(bool posted, double passMilliseconds) {
  // Without a way to run later, a wait would never end: the next call goes on instead.
  if (!postNextTurn_ && !postTask_) return;
  yielding_ = true;
  yieldedAt_ = NowMilliseconds();
  yieldedFor_ = passMilliseconds;
  // A pass run from the host's messages (a pump, a tick), not by a task of the host's idle call, had its
  // turn's time: the idle call that ends that turn runs none.
  PostResume(++yields_, !posted);
}

void ExtensionManager::PostResume(uint64_t yield, bool skipIdleCall) {
  PostTaskFunction& post = postNextTurn_ ? postNextTurn_ : postTask_;
  if (!post) return;
  std::weak_ptr<ExtensionManager> weak = weak_from_this();
  post([weak, yield, skipIdleCall] {
    auto self = weak.lock();
    // A turn the host took meanwhile already ended this wait; a second pass now would take its turn.
    if (!self || !self->yielding_ || self->yields_ != yield) return;
    if (skipIdleCall) return self->PostResume(yield, false);
    self->yielding_ = false;
    self->RunPass(true);
  });
}

void ExtensionManager::HostTookTurn() {
  // A host whose turn outlasts its timer's period gets several ticks in one turn: a tick ends the wait
  // only once the host has had as long as the pass that began it.
  if (!yielding_ || NowMilliseconds() - yieldedAt_ < yieldedFor_) return;
  yielding_ = false;
}

void ExtensionManager::EnqueueOrRun(const std::shared_ptr<ExecutionContext>& context) {
  if (!context || !context->GetCommand()) return;
  if (processing_ || yielding_ || !CanRunNow(*context)) {
    Append(context);
    ScheduleProcessQueue();
    return;
  }
  RunContext(context);
}

void ExtensionManager::QueueCommand(CefRefPtr<BrowserView> view, std::shared_ptr<Command> command) {
  auto context = ExecutionContext::Create(view, -1);
  context->SetCommand(std::move(command));
  Append(context);
}

void ExtensionManager::DropQueuedContexts(const BrowserView* view) {
  if (processing_) {
    // A pass is walking the queue by index: empty the slots, the pass removes them.
    for (auto& c : queue_)
      if (c && c->GetView().get() == view) {
        c = nullptr;
        --queued_;
      }
    return;
  }
  auto kept = std::remove_if(queue_.begin(), queue_.end(),
                             [view](auto& c) { return c && c->GetView().get() == view; });
  queued_ -= static_cast<size_t>(queue_.end() - kept);
  queue_.erase(kept, queue_.end());
}

ExtensionManager::SuspendScope::SuspendScope(std::shared_ptr<ExtensionManager> registry)
    : registry_(std::move(registry)) {
  if (registry_) registry_->SetSuspended(true);
}

ExtensionManager::SuspendScope::~SuspendScope() {
  if (registry_) registry_->SetSuspended(false);
}

void ExtensionManager::AddCloseListener(Task listener) {
  if (active_) closeListeners_.push_back(std::move(listener));
}

void ExtensionManager::Close() {
  if (!active_) return;
  active_ = false;
  std::vector<Task> listeners = std::move(closeListeners_);
  closeListeners_.clear();
  for (auto& listener : listeners) {
    try {
      if (listener) listener();
    } catch (...) {
    }
  }
  names_.clear();
  handlers_.clear();
  namePool_ = norvik::StringTokenizer::Create();
}

}  // namespace kst::cef
