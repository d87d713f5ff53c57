// Page requests into the command registry.
#include "process_messages.h"

#include <string>

#include "cef_argument_list.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "norvik/exception.h"

namespace kst::cef {

namespace {

// The message router's renderer side speaks these; they carry a context id in element 0, not a request id.
constexpr const char* kRouterQuery = "cefQueryMsg";
constexpr const char* kRouterCancel = "cefQueryCancelMsg";
constexpr int kRouterUnhandled = -1;

// The plug-in runs no router handler: a query gets the router's failure reply at once.
void AnswerRouterQuery(BrowserView& view, CefRefPtr<CefListValue> query) {
  if (!query || query->GetSize() < 2 || query->GetType(0) != VTYPE_INT || query->GetType(1) != VTYPE_INT)
    return;
  CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(kRouterQuery);
  CefRefPtr<CefListValue> args = reply->GetArgumentList();
  args->SetInt(0, query->GetInt(0));
  args->SetInt(1, query->GetInt(1));
  args->SetBool(2, false);
  args->SetInt(3, kRouterUnhandled);
  args->SetString(4, "Unhandled request");
  view.SendProcessMessage(reply);
}

}  // namespace

bool DispatchRequestMessage(ExtensionManager& registry, CefRefPtr<BrowserView> view,
                            CefRefPtr<CefProcessMessage> message) {
  norvik::require(view && message && message->IsValid());
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  const std::string name = message->GetName().ToString();
  if (name == kRouterQuery) {
    AnswerRouterQuery(*view, list);
    return true;
  }
  if (name == kRouterCancel) return true;
  int32_t requestId = -1;
  int offset = 0;
  if (list && list->GetSize() > 0 && list->GetType(0) == VTYPE_INT) {
    requestId = list->GetInt(0);
    offset = 1;
  }
  CefArgumentList arguments(CheckedCefList(list ? list : CefListValue::Create()), offset);
  return registry.Dispatch(view, message->GetName(), arguments, ExecutionContext::Create(view, requestId));
}

}  // namespace kst::cef
