// windowFlushFileCache: the engine writes the cookie store of the panel's request context to disk,
// and the reply waits for its completion, brought back to the main thread through the UI runner.
#include <atomic>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "cef_browser.h"
#include "cef_cookie.h"
#include "cef_request_context.h"
#include "cef_task.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

class FlushFileCache : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kAsynchronous) {}
    void Start(BrowserView& view) override;
    void WriteAsyncResult(BrowserView&, CefArgumentList&) override {
      if (!success) ThrowError("Flush failed", kErrorUnknown);
    }
    std::weak_ptr<Command> self;
    bool success = true;

   private:
    void Fail() {
      success = false;
      FinishAsync();
    }
  };

  std::string GetName() override { return "windowFlushFileCache"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 1);
    auto command = std::make_shared<Command>();
    command->self = command;
    return command;
  }
};

// Runs on the main thread during an engine pump; a command gone since (its panel closed) is left be.
class FlushStoreMainThreadCompletion : public CefTask {
 public:
  explicit FlushStoreMainThreadCompletion(std::weak_ptr<FlushFileCache::Command> command)
      : command_(std::move(command)) {}
  void Execute() override {
    if (std::shared_ptr<FlushFileCache::Command> command = command_.lock()) command->FinishAsync();
  }

 private:
  std::weak_ptr<FlushFileCache::Command> command_;
  IMPLEMENT_REFCOUNTING(FlushStoreMainThreadCompletion);
};

// Completes on an engine thread: it only copies the weak link (its counts are atomic) into a task for
// the UI runner, which was found on the main thread when the flush started.
class FlushStore : public CefCompletionCallback {
 public:
  FlushStore(std::weak_ptr<FlushFileCache::Command> command, CefRefPtr<CefTaskRunner> runner)
      : command_(std::move(command)), runner_(std::move(runner)) {}
  void OnComplete() override { runner_->PostTask(new FlushStoreMainThreadCompletion(command_)); }

 private:
  std::weak_ptr<FlushFileCache::Command> command_;
  CefRefPtr<CefTaskRunner> runner_;
  IMPLEMENT_REFCOUNTING(FlushStore);
};

void FlushFileCache::Command::Start(BrowserView& view) {
  CefRefPtr<CefBrowser> browser = view.GetBrowser();
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  CefRefPtr<CefRequestContext> context = host ? host->GetRequestContext() : nullptr;
  CefRefPtr<CefCookieManager> cookies = context ? context->GetDefaultCookieManager(nullptr) : nullptr;
  // Without a way back to the main thread, or with a store that refuses, the reply would never come.
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(TID_UI);
  if (!cookies || !runner || !cookies->FlushStore(new FlushStore(self, runner))) Fail();
}

}  // namespace

SystemHandler MakeFlushFileCacheHandler() { return MakeHandler<FlushFileCache>(); }

}  // namespace kst::cef
