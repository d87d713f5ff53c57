// Execution contexts: running a request's command, replying to the page, asynchronous completion.
#include "execution_context.h"

#include "browser_view.h"
#include "cef_argument_list.h"
#include "cef_process_message.h"
#include "error_codes.h"
#include "extension_manager.h"
#include "host_session.h"
#include "message_budget.h"
#include "norvik/exception.h"
#include "plugin_log.h"
#include "plugin_state.h"

namespace kst::cef {

Command::~Command() = default;

void Command::FinishAsync() {
  // The command holds its context weakly, so finishing after the request is gone does nothing.
  if (auto context = context_.lock()) context->OnAsyncFinished();
}

void ErrorCommand::Execute(BrowserView&, CefArgumentList& results) { SetReplyError(results, code_, text_); }

ExecutionContext::ExecutionContext(CefRefPtr<BrowserView> view, int32_t requestId)
    : view_(std::move(view)), requestId_(requestId) {}

ExecutionContext::~ExecutionContext() = default;

std::shared_ptr<ExecutionContext> ExecutionContext::Create(CefRefPtr<BrowserView> view, int32_t requestId) {
  norvik::require(view != nullptr);
  return std::shared_ptr<ExecutionContext>(new ExecutionContext(std::move(view), requestId));
}

void ExecutionContext::SetCommand(std::shared_ptr<Command> command) {
  if (!command) return;
  // This must come before the new command is stored, because IsAsync looks at the old one.
  // Swapping an asynchronous command for an ErrorCommand would otherwise leave the context on the
  // view's pending list.
  if (IsAsync()) view_->RemovePendingContext(this);
  command_ = std::move(command);
  command_->context_ = weak_from_this();
}

bool ExecutionContext::IsReady() const { return !command_ || command_->IsReady(); }

bool ExecutionContext::IsAsync() const { return command_ && command_->kind() == Command::kAsynchronous; }

// A synchronous command is answered in one pass. An asynchronous one needs two: the first starts
// it and moves kNew to kPending, then OnAsyncFinished sets kFinished and hands the context back to
// the registry, whose next Run sends the reply and ends at kDone.
void ExecutionContext::Run() {
  if (!command_ || !view_) return;
  std::shared_ptr<ExecutionContext> keep = shared_from_this();
  if (!IsAsync()) {
    Complete();
    command_->set_state(Command::kDone);
    return;
  }
  switch (command_->state()) {
    case Command::kNew:
      try {
        command_->Start(*view_);
        // Start may call FinishAsync before it returns, which already moves the state on. Setting
        // kPending regardless would overwrite that and list a finished request as pending.
        if (command_->state() == Command::kNew) {
          command_->set_state(Command::kPending);
          view_->AddPendingContext(keep);
        }
      } catch (...) {
        int code = 0;
        std::string text;
        GetCurrentExceptionInfo(code, text);
        // The replacement is synchronous, so Complete takes the Execute path and the page receives
        // the start failure as its error.
        SetCommand(std::make_shared<ErrorCommand>(code, text));
        Complete();
        command_->set_state(Command::kDone);
      }
      break;
    case Command::kFinished:
    case Command::kCancelled:
      Complete();
      command_->set_state(Command::kDone);
      break;
    // Pending and done requests fall through here, so a repeated Run neither restarts nor answers
    // them twice.
    default:
      break;
  }
}

namespace {

constexpr char kReplyName[] = "kstInvokeCallback";

// A reply with its error slot undefined and no results yet.
CefRefPtr<CefProcessMessage> NewReply(int32_t requestId) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kReplyName);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // Slot 0 carries the request id and slot 1 the error; results follow from slot 2.
  list->SetInt(0, requestId);
  list->SetDictionary(1, MakeUndefinedValue());
  return message;
}

}  // namespace

uint64_t ExecutionContext::ReplyRoomForString(const std::string& key) {
  CefRefPtr<CefProcessMessage> reply = NewReply(0);
  CefArgumentList results(CheckedCefList(reply->GetArgumentList()), 2);
  CheckedCefDictionary result = CheckedCefDictionary::New();
  result.SetString(key, "");
  results.SetDictionary(0, result);
  const MessageCost cost = MeasureMessage(reply);
  // With a limit of 1000 bytes and 120 used by the rest, 880 remain. The fit test comes first
  // because the unsigned subtraction would wrap.
  return FitsMessageLimit(cost) ? MessageLimit().bytes - cost.bytes : 0;
}

void ExecutionContext::Complete() {
  if (cancelled_) return;
  try {
    CefRefPtr<CefProcessMessage> message;
    CefRefPtr<CefListValue> list;
    // Id -1 still runs the command, writing into a scratch list that is then dropped, along with
    // any error.
    if (requestId_ == -1) {
      list = CefListValue::Create();
      list->SetDictionary(1, MakeUndefinedValue());
    } else {
      message = NewReply(requestId_);
      list = message->GetArgumentList();
    }
    CefArgumentList results(CheckedCefList(list), 2);
    int code = 0;
    std::string text;
    try {
      if (IsAsync()) {
        command_->WriteAsyncResult(*view_, results);
      } else if (IsHostModal() && !command_->CanExecuteWhileModal()) {
        ThrowError("Host is in a modal state and the request cannot be executed.", kErrorHostRejected);
      } else {
        command_->Execute(*view_, results);
      }
    } catch (...) {
      GetCurrentExceptionInfo(code, text);
    }
    if (requestId_ == -1) return;
    if (code != 0) SetReplyError(results, code, text);
    if (!view_->SendProcessMessage(message)) ReplyNotSent(MeasureMessage(message));
  } catch (...) {
  }
}

void ExecutionContext::ReplyNotSent(const MessageCost& cost) {
  std::string text = "the answer (" + DescribeCost(cost) + ")";
  text += FitsMessageLimit(cost) ? " could not be sent"
                                 : " is over the message limit of " + DescribeCost(MessageLimit());
  LogLine("request " + std::to_string(requestId_) + ": " + text);
  // A fresh message leaves the rejected results behind, so the error stays small.
  CefRefPtr<CefProcessMessage> error = NewReply(requestId_);
  CefArgumentList results(CheckedCefList(error->GetArgumentList()), 2);
  SetReplyError(results, kErrorUnknown, text);
  if (!view_->SendProcessMessage(error))
    LogLine("request " + std::to_string(requestId_) + ": its error could not be sent either");
}

void ExecutionContext::Cancel() {
  view_->RemovePendingContext(this);
  if (!command_ || command_->state() == Command::kDone || command_->state() == Command::kCancelled) return;
  // Set before the command's own Cancel, so a FinishAsync called from there is ignored.
  cancelled_ = true;
  command_->set_state(Command::kCancelled);
  try {
    command_->Cancel(*view_);
  } catch (...) {
  }
}

void ExecutionContext::OnAsyncFinished() {
  if (cancelled_ || !view_ || view_->IsClosed()) return;
  // Leaving the pending list may release the last other reference to this context.
  std::shared_ptr<ExecutionContext> keep = shared_from_this();
  view_->RemovePendingContext(this);
  std::shared_ptr<ExtensionManager> registry = GetActiveRegistry();
  if (!registry) return;
  // EnqueueOrRun may run the context at once, and Run replies only if it already sees kFinished.
  command_->set_state(Command::kFinished);
  registry->EnqueueOrRun(keep);
}

}  // namespace kst::cef
