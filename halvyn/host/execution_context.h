// One request of a page in flight (kst::cef::ExecutionContext) and the base of every command
// (kst::cef::Command) with the two commands the registry attaches itself. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cef_base.h"
#include "message_budget.h"

class CefArgumentList;

namespace kst::cef {

class BrowserView;
class ExecutionContext;

class Command {
 public:
  enum Kind : int32_t { kSynchronous = 0, kAsynchronous = 1 };
  enum State : int32_t { kNew = 0, kDone = 1, kPending = 2, kFinished = 3, kCancelled = 4 };

  explicit Command(int32_t kind) : kind_(kind) {}
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual bool IsReady() { return true; }
  virtual bool CanExecuteWhileModal() { return true; }
  virtual void Start(BrowserView& view) {}
  virtual void WriteAsyncResult(BrowserView& view, CefArgumentList& results) {}
  virtual void Cancel(BrowserView& view) {}
  virtual void Execute(BrowserView& view, CefArgumentList& results) {}

  // Called by an asynchronous command on the main thread once its work is done.
  void FinishAsync();

  int32_t kind() const { return kind_; }
  int32_t state() const { return state_; }
  void set_state(int32_t state) { state_ = state; }

 private:
  friend class ExecutionContext;
  int32_t kind_;
  int32_t state_ = kNew;
  std::weak_ptr<ExecutionContext> context_;
};

// Replies with a code and a text; attached when creating or starting a command failed.
class ErrorCommand : public Command {
 public:
  ErrorCommand(int code, std::string text) : Command(kSynchronous), code_(code), text_(std::move(text)) {}
  void Execute(BrowserView& view, CefArgumentList& results) override;
  int code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  int code_;
  std::string text_;
};

// Replies without error and without results; attached when a handler answered on the spot.
class MissingCommand : public Command {
 public:
  MissingCommand() : Command(kSynchronous) {}
};

class ExecutionContext : public std::enable_shared_from_this<ExecutionContext> {
 public:
  // An empty view is a require failure.
  static std::shared_ptr<ExecutionContext> Create(CefRefPtr<BrowserView> view, int32_t requestId);
  ~ExecutionContext();

  // An empty command is ignored; a pending asynchronous command leaves its view's pending list first.
  void SetCommand(std::shared_ptr<Command> command);
  const CefRefPtr<BrowserView>& GetView() const { return view_; }
  const std::shared_ptr<Command>& GetCommand() const { return command_; }
  int32_t GetRequestId() const { return requestId_; }
  bool IsReady() const;
  bool IsAsync() const;

  void Run();
  // Builds and sends the reply ("kstInvokeCallback"); nothing is sent for request id -1. A reply the
  // runtime does not take (over its message budget, or refused for any other reason) is logged and
  // replaced by an error that names its size and the budget.
  void Complete();
  void Cancel();
  void OnAsyncFinished();

  // The bytes of text a reply can carry in one string held under |key| by the dictionary that is its
  // only result, from the message budget less the rest of the reply.
  static uint64_t ReplyRoomForString(const std::string& key);

 private:
  ExecutionContext(CefRefPtr<BrowserView> view, int32_t requestId);
  void ReplyNotSent(const MessageCost& cost);
  CefRefPtr<BrowserView> view_;
  int32_t requestId_;
  std::shared_ptr<Command> command_;
  // Cancelled requests are never answered, even when their command finishes later.
  bool cancelled_ = false;
};

}  // namespace kst::cef
