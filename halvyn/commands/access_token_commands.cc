// qrvGetAccessToken: an access token of the host's identity service, asked for with a completion
// callback. The pending list ties the host's answer to its command and lets requests be cancelled.
#include <algorithm>
#include <optional>
#include <vector>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "host_ui.h"
#include "main_thread_relay.h"
#include "plugin_log.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

// Validates a page's request for an access token, puts it to the host and sends the answer back as
// an asynchronous result. The handler builds a command; starting it calls the host, then either
// lists the request by id or, with the answer already in, finishes at once. The host's callback
// copies its arguments and moves to the main thread, where the answer is matched to its command by
// id, or to the command being started. The pending list and gStartingCommand are shared state for
// the main thread. An entry is removed before its request is cancelled or finished, so nothing
// handles it twice.
class RequestAccessToken;
class TokenCommand;

// Both pointers are borrowed. The command's destructor removes its own entry, which keeps command
// valid while listed; view is only compared, not followed.
struct PendingTokenRequest {
  int32_t requestId;
  BrowserView* view;
  TokenCommand* command;
};

// Never a static object: commands may go after static destruction began.
std::vector<PendingTokenRequest>& GetPendingTokenRequests() {
  return PerPluginLife<PendingTokenRequest, std::vector<PendingTokenRequest>>();
}

// The command whose request is in the host's hands right now (inside slot 54).
TokenCommand* gStartingCommand = nullptr;

void CancelWithHost(int32_t requestId) {
  if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->CancelAccessToken(requestId);
}

class TokenCommand : public cef::Command {
 public:
  TokenCommand(std::string client, std::string panelToken)
      : cef::Command(kAsynchronous), client_(std::move(client)), panelToken_(std::move(panelToken)) {}

  ~TokenCommand() override {
    // A request still open with the host is withdrawn: its answer would find a dead command.
    auto& pending = GetPendingTokenRequests();
    auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.command == this; });
    if (it == pending.end()) return;
    int32_t id = it->requestId;
    // Erased before the host is told, so an answer given inside the cancel call finds no entry
    // leading to this half-destroyed object.
    pending.erase(it);
    CancelWithHost(id);
  }

  void Start(BrowserView& view) override {
    // Opened before the host is called, because the callback goes through the relay and may run
    // before the call returns.
    OpenMainThreadRelay();
    int32_t requestId = 0;
    gStartingCommand = this;
    IBErr error = 0;
    try {
      error = ExternalUI().RequestAccessToken(client_.c_str(), panelToken_.c_str(), OnAccessTokenReceived,
                                              nullptr, &requestId);
    } catch (...) {
      // Left set, it would let a later answer with an unlisted id write into a command that may be
      // gone.
      gStartingCommand = nullptr;
      throw;
    }
    gStartingCommand = nullptr;
    // A host with the token at hand may answer inside the call, before the request could be listed.
    if (error == 0 && !answered_) {
      GetPendingTokenRequests().push_back({requestId, &view, this});
      return;
    }
    // Reached on a host error or an early answer. If the host refused without answering, success_
    // is still false and WriteAsyncResult reports the failure.
    FinishAsync();
  }

  void WriteAsyncResult(BrowserView&, CefArgumentList& results) override {
    // The status is printed unsigned: -1 reads as 4294967295.
    if (!success_)
      ThrowError("QRV could not acquire a token. QRVStatus:" + std::to_string(static_cast<uint32_t>(status_)),
                 kErrorUnknown);
    // A successful answer with a null token also ends here, since TakeAnswer then leaves token_
    // empty.
    if (token_.empty()) ThrowError("Empty access token received", kErrorUnknown);
    CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
    result->SetString("accessToken", token_);
    result->SetString("environment", environment_ == 1   ? "production"
                                     : environment_ == 2 ? "staging"
                                                         : "unknown");
    results.SetDictionary(0, result);
  }

  void Cancel(BrowserView& view) override {
    auto& pending = GetPendingTokenRequests();
    std::vector<int32_t> cancelled;
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->view == &view) {
        // Ids are gathered first and the host is called after the loop, since a call that changed
        // the list would invalidate the iterator.
        cancelled.push_back(it->requestId);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    for (int32_t id : cancelled) CancelWithHost(id);
  }

  void TakeAnswer(int32_t success, int32_t status, const std::optional<std::string>& token,
                  int32_t environment) {
    answered_ = true;
    success_ = success != 0;
    status_ = status;
    if (token) token_ = *token;
    environment_ = environment;
  }

  static void OnAccessTokenReceived(int32_t requestId, void*, int32_t success, int32_t status,
                                    const char* token, int32_t environment);
  // On the main thread.
  static void DeliverAnswer(int32_t requestId, int32_t success, int32_t status,
                            const std::optional<std::string>& token, int32_t environment);

 private:
  std::string client_;
  // Empty when the page gave no "accessToken"; the host then receives an empty string, not null.
  std::string panelToken_;
  bool answered_ = false;
  bool success_ = false;
  int32_t status_ = 0;
  std::string token_;
  int32_t environment_ = 0;
};

void TokenCommand::DeliverAnswer(int32_t requestId, int32_t success, int32_t status,
                                 const std::optional<std::string>& token, int32_t environment) {
  auto& pending = GetPendingTokenRequests();
  auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.requestId == requestId; });
  if (it != pending.end()) {
    TokenCommand* command = it->command;
    // Erased before FinishAsync: should the command be destroyed there, its destructor finds no
    // entry and does not cancel an answered request.
    pending.erase(it);
    command->TakeAnswer(success, status, token, environment);
    command->FinishAsync();
  } else if (gStartingCommand && !gStartingCommand->answered_) {
    gStartingCommand->TakeAnswer(success, status, token, environment);  // finished when the call returns
  }
}

void TokenCommand::OnAccessTokenReceived(int32_t requestId, void*, int32_t success, int32_t status,
                                         const char* token, int32_t environment) {
  try {
    // The pending list belongs to the host's main thread: an answer from another thread is carried
    // there (the token text lives only for this call, so it is copied).
    std::optional<std::string> text;
    if (token) text = token;
    bool delivered = RunOnMainThread([=] {
      // Has its own try because the relay may run this outside the callback's try block.
      try {
        DeliverAnswer(requestId, success, status, text, environment);
      } catch (...) {
      }
    });
    if (!delivered)
      LogLine("an access token answer (request " + std::to_string(requestId) +
              ") came after the requests were closed and was dropped");
  } catch (...) {
  }
}

class RequestAccessToken : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "qrvGetAccessToken"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    CefRefPtr<CefDictionaryValue> options = arguments.GetDictionary(0).Get();
    if (!options->HasKey("client") || options->GetType("client") != VTYPE_STRING)
      ThrowError(std::string("Missing or invalid '") + "client" + "' key", kErrorIncorrectArguments);
    std::string panelToken;
    // An absent key is accepted, but a present one must be a string.
    if (options->HasKey("accessToken")) {
      if (options->GetType("accessToken") != VTYPE_STRING)
        ThrowError(std::string("Invalid type for '") + "accessToken" + "' key", kErrorIncorrectArguments);
      panelToken = options->GetString("accessToken").ToString();
    }
    return std::make_shared<TokenCommand>(options->GetString("client").ToString(), std::move(panelToken));
  }
};

}  // namespace

std::shared_ptr<ExtensionManager::RequestHandler> MakeRequestAccessTokenHandler() {
  return MakeHandler<RequestAccessToken>();
}

void CancelPendingTokenRequests() {
  auto& pending = GetPendingTokenRequests();
  std::vector<PendingTokenRequest> cancelled;
  // The list is emptied before the host is called, so the commands' destructors find no entries
  // and do not cancel a second time.
  cancelled.swap(pending);
  for (auto& p : cancelled) CancelWithHost(p.requestId);
}

// A request still inside Start is not counted, as it is listed only after the host call returns.
size_t PendingTokenRequestCount() { return GetPendingTokenRequests().size(); }

}  // namespace kst::cef
