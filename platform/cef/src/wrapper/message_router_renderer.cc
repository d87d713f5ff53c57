// The message router's renderer side, built on the V8 and process-message interfaces only.
#include <map>
#include <string>

#include "wrapper/cef_message_router.h"

namespace {

// Connects page script to the browser process: each V8 context gets a query and a cancel function,
// both served by one shared handler that passes calls to the router. A query is sent to the
// browser process and its callbacks are kept under a context id and a query id; a reply carrying
// the same two ids finds them again and runs one in the context that asked. Cancelling a query or
// releasing its context drops the callbacks and sends a cancel message. A context has to go
// through OnContextCreated before its queries are accepted.
struct PendingQuery {
  CefRefPtr<CefV8Value> onSuccess;
  CefRefPtr<CefV8Value> onFailure;
  bool persistent = false;
};

struct ContextEntry {
  CefRefPtr<CefV8Context> context;
  int browserId = 0;
  std::map<int, PendingQuery> queries;
};

class RouterRendererSide;

// The router holds this handler by a counted reference, while the pointer back is plain, as a
// counted one would form a cycle. The V8 functions hold the handler too, so it can outlive the
// router; router_ is null from then on.
class RouterHandler : public CefV8Handler {
 public:
  explicit RouterHandler(RouterRendererSide* router) : router_(router) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  void Detach() { router_ = nullptr; }

 private:
  RouterRendererSide* router_;
  IMPLEMENT_REFCOUNTING(RouterHandler);
};

class RouterRendererSide : public CefMessageRouterRendererSide {
 public:
  // Both message names are derived from the configured function names: a query function "ask"
  // gives the message "askMsg".
  explicit RouterRendererSide(const CefMessageRouterConfig& config)
      : config_(config),
        queryMessage_(config.js_query_function.ToString() + "Msg"),
        cancelMessage_(config.js_cancel_function.ToString() + "Msg"),
        handler_(new RouterHandler(this)) {}
  ~RouterRendererSide() override { handler_->Detach(); }

  // A null browser or context matches every entry, so two nulls give the total over all contexts.
  int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) override {
    int count = 0;
    for (auto& [id, entry] : contexts_) {
      if (browser && entry.browserId != browser->GetIdentifier()) continue;
      if (context && !entry.context->IsSame(context)) continue;
      count += static_cast<int>(entry.queries.size());
    }
    return count;
  }

  // Function values have to be created inside an entered context, so a successful Enter is paired
  // with the Exit below. A context that cannot be entered is not registered.
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    if (!browser || !context || !context->Enter()) return;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    global->SetValue(config_.js_query_function,
                     CefV8Value::CreateFunction(config_.js_query_function, handler_),
                     V8_PROPERTY_ATTRIBUTE_READONLY);
    global->SetValue(config_.js_cancel_function,
                     CefV8Value::CreateFunction(config_.js_cancel_function, handler_),
                     V8_PROPERTY_ATTRIBUTE_READONLY);
    context->Exit();
    // Counting starts at 1, which leaves 0 free to mean an unknown context.
    contexts_[++lastContextId_] = ContextEntry{context, browser->GetIdentifier(), {}};
  }

  // Cancels go out before the entry is erased, since the query ids are read from it. An
  // unregistered context gives id 0, which is not a key, and nothing is sent.
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    int id = ContextIdOf(context);
    auto it = contexts_.find(id);
    if (it == contexts_.end()) return;
    for (auto& [queryId, query] : it->second.queries) SendCancel(browser, id, queryId);
    contexts_.erase(it);
  }

  // A reply holds context id, query id and success flag, then either the response string or an
  // error code and an optional text. True means the message was taken, so a reply that is
  // malformed or too late for its query is consumed as well.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (!message || message->GetName().ToString() != queryMessage_) return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (args->GetSize() < 4 || args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT ||
        args->GetType(2) != VTYPE_BOOL)
      return true;
    auto entry = contexts_.find(args->GetInt(0));
    if (entry == contexts_.end() || !browser || entry->second.browserId != browser->GetIdentifier())
      return true;
    auto query = entry->second.queries.find(args->GetInt(1));
    if (query == entry->second.queries.end()) return true;
    bool success = args->GetBool(2);
    // Copied before the erase, which destroys the stored callbacks; a callback may also start or
    // cancel queries and so change the map. A persistent query survives successes, but a failure
    // ends it.
    PendingQuery pending = query->second;
    if (!success || !pending.persistent) entry->second.queries.erase(query);
    CefRefPtr<CefV8Context> context = entry->second.context;
    if (!context->Enter()) return true;
    if (success && pending.onSuccess) {
      pending.onSuccess->ExecuteFunction(nullptr, {CefV8Value::CreateString(args->GetString(3))});
    } else if (!success && pending.onFailure) {
      int code = args->GetType(3) == VTYPE_INT ? args->GetInt(3) : -1;
      CefString text = args->GetSize() > 4 ? args->GetString(4) : CefString();
      pending.onFailure->ExecuteFunction(nullptr,
                                         {CefV8Value::CreateInt(code), CefV8Value::CreateString(text)});
    }
    context->Exit();
    return true;
  }

  // Returning true with |exception| set makes V8 throw it in the calling script; false would mean
  // that the call was not handled.
  bool Query(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    int contextId = ContextIdOf(context);
    CefRefPtr<CefV8Value> options = arguments.size() == 1 ? arguments[0] : nullptr;
    CefRefPtr<CefV8Value> request = options && options->IsObject() ? options->GetValue("request") : nullptr;
    if (!request || !request->IsString() || contextId == 0) {
      exception = "Invalid arguments; expecting a single object with a string \"request\"";
      return true;
    }
    PendingQuery query;
    query.onSuccess = FunctionOrNull(options->GetValue("onSuccess"));
    query.onFailure = FunctionOrNull(options->GetValue("onFailure"));
    CefRefPtr<CefV8Value> persistent = options->GetValue("persistent");
    // Only a real boolean counts: a script passing 1 or "true" gets a query that ends with its
    // first reply.
    query.persistent = persistent && persistent->IsBool() && persistent->GetBoolValue();
    int queryId = ++lastQueryId_;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(queryMessage_);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, contextId);
    args->SetInt(1, queryId);
    args->SetString(2, request->GetStringValue());
    args->SetBool(3, query.persistent);
    CefRefPtr<CefBrowser> browser = context->GetBrowser();
    if (!browser || !browser->SendProcessMessage(PID_BROWSER, message)) {
      exception = "The query could not be sent";
      return true;
    }
    // Stored only once sent, so a failed send leaves no entry waiting, though its id is used up.
    contexts_[contextId].queries[queryId] = query;
    retval = CefV8Value::CreateInt(queryId);
    return true;
  }

  // Neither callback is run. A second cancel of the same id, or one after the final reply, finds
  // nothing to erase and gives false without sending a message.
  bool Cancel(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    int contextId = ContextIdOf(context);
    bool cancelled = false;
    if (contextId && arguments.size() == 1 && arguments[0]->IsInt()) {
      auto& queries = contexts_[contextId].queries;
      cancelled = queries.erase(arguments[0]->GetIntValue()) != 0;
      if (cancelled) SendCancel(context->GetBrowser(), contextId, arguments[0]->GetIntValue());
    }
    retval = CefV8Value::CreateBool(cancelled);
    return true;
  }

  bool IsQueryFunction(const CefString& name) const { return name == config_.js_query_function; }

 private:
  static CefRefPtr<CefV8Value> FunctionOrNull(CefRefPtr<CefV8Value> value) {
    return value && value->IsFunction() ? value : nullptr;
  }
  // Compared with IsSame because different reference objects can stand for one V8 context, so
  // pointers would not do.
  int ContextIdOf(CefRefPtr<CefV8Context> context) const {
    if (!context) return 0;
    for (const auto& [id, entry] : contexts_) {
      if (entry.context->IsSame(context)) return id;
    }
    return 0;
  }
  void SendCancel(CefRefPtr<CefBrowser> browser, int contextId, int queryId) {
    if (!browser) return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(cancelMessage_);
    message->GetArgumentList()->SetInt(0, contextId);
    message->GetArgumentList()->SetInt(1, queryId);
    browser->SendProcessMessage(PID_BROWSER, message);
  }

  CefMessageRouterConfig config_;
  std::string queryMessage_;
  std::string cancelMessage_;
  CefRefPtr<RouterHandler> handler_;
  std::map<int, ContextEntry> contexts_;
  int lastContextId_ = 0;
  int lastQueryId_ = 0;
  IMPLEMENT_REFCOUNTING(RouterRendererSide);
};

bool RouterHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                            CefString& exception) {
  if (!router_) return false;
  return router_->IsQueryFunction(name) ? router_->Query(arguments, retval, exception)
                                        : router_->Cancel(arguments, retval);
}

}  // namespace

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(
    const CefMessageRouterConfig& config) {
  return new RouterRendererSide(config);
}
