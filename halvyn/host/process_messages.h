// Reading a page's request message and handing it to the command registry.
#pragma once

#include "browser_view.h"
#include "cef_process_message.h"

namespace kst::cef {

class ExtensionManager;

// Element 0 is the request id when it is an integer (the arguments follow it); otherwise the
// request id is -1 and the arguments start at element 0. The message router's messages are never requests:
// a query is answered with the router's failure reply, a cancel is dropped. Always true (the message is
// consumed).
bool DispatchRequestMessage(ExtensionManager& registry, CefRefPtr<BrowserView> view,
                            CefRefPtr<CefProcessMessage> message);

}  // namespace kst::cef
