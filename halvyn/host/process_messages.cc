// Page requests into the command registry.
#include "process_messages.h"

#include "cef_argument_list.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "norvik/exception.h"

namespace kst::cef {

bool DispatchRequestMessage(ExtensionManager& registry, CefRefPtr<BrowserView> view,
                            CefRefPtr<CefProcessMessage> message) {
  norvik::require(view && message && message->IsValid());
  CefRefPtr<CefListValue> list = message->GetArgumentList();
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
