// The plug-in's messages to the page: replies, notifications and per-browser state.
#include "message_delegate.h"

#include <string>

#include "browser_info.h"
#include "checked_cef_values.h"
#include "conversion_error.h"
#include "error_codes.h"
#include "extension_code.h"
#include "scoped_v8_context.h"
#include "script_errors.h"
#include "startup_values.h"
#include "v8_cef_conversion.h"
#include "v8_handler.h"

namespace zel::Kestrane::RendererSide {

// Receives the plug-in's messages in the render process. Start-up values are read when the thread
// starts, and the script extension with its V8Handler is registered once WebKit is ready. After
// that, OnProcessMessageReceived sorts three message names: the two invoke forms look up a page
// function in the application object's registries and call it with converted arguments, while
// private messages update the browser's record. The handlers report an outcome code, but the
// message counts as consumed whatever that code is.
void MessageDelegate::OnRenderThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extraInfo) {
  ReadRendererStartupInfo(extraInfo, StartupValues());
}

void MessageDelegate::OnWebKitInitialized(CefRefPtr<ClientApp> app) {
  CefRegisterExtension("v8/kestrane", LoadExtensionCode(), new V8Handler(app));
}

void MessageDelegate::OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {
  RemoveBrowserInfo(browser);
}

bool MessageDelegate::OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                               CefProcessId sourceProcess,
                                               CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  // False leaves the message to the other delegates, such as the one that runs the message router.
  if (name != "kstInvokeCallback" && name != "kstInvokeNotifier" && name != "kstPrivateMessage") return false;
  // Whatever a reply holds, a failure while delivering it ends that delivery, never the render process.
  try {
    if (name == "kstInvokeCallback") {
      HandleInvokeMessage(app, browser, message->GetArgumentList(), Form::kCallback);
    } else if (name == "kstInvokeNotifier") {
      HandleInvokeMessage(app, browser, message->GetArgumentList(), Form::kNotifier);
    } else {
      HandlePrivateMessage(browser, message->GetArgumentList());
    }
  } catch (...) {
  }
  return true;
}

// Argument 0 selects the function, by request id or by notifier group; the arguments from 1 on are
// passed to the page.
int MessageDelegate::HandleInvokeMessage(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefListValue> arguments, Form form) {
  if (!app || !browser || !arguments || arguments->GetSize() == 0) return kMalformed;
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> function;
  std::string stack;
  const int browserId = browser->GetIdentifier();
  if (form == Form::kCallback) {
    if (arguments->GetType(0) != VTYPE_INT) return kMalformed;
    // Taking removes the entry, so a second reply with the same id ends here. The callback is also
    // used up if one of the checks below fails.
    if (!app->TakeCallback(arguments->GetInt(0), browserId, context, function, &stack)) return kNoCallback;
  } else {
    if (arguments->GetType(0) != VTYPE_STRING) return kMalformed;
    if (!app->GetNotifierCallback(browserId, arguments->GetString(0).ToString(), context, function))
      return kNoCallback;
  }
  // The page may have gone away since it registered the function, and its context can no longer
  // run code then.
  if (!context || !function || !context->IsValid()) return kNoCallback;
  if (!context->GetBrowser()) return kBrowserGone;

  // Creating and calling V8 values needs a current context, and a process message arrives with
  // none entered.
  ScopedV8Context entered(context);
  if (!entered.IsEntered()) return kNoCallback;
  CefV8ValueList values;
  int result = kHandled;
  if (arguments->GetSize() == 1) {
    // A reply without a result code still ends its request: the page hears of it rather than waiting.
    if (form == Form::kNotifier) return kNoResults;
    values.push_back(
        MakeErrorObject(context, kst::kErrorResultCodeMissing, ErrorCodeText(kst::kErrorResultCodeMissing)));
    result = kNoResults;
  }
  // Conversion stops at the first failure, and the error takes the result-code position. For
  // arguments [7, 0, "ok", x] where x fails, i is 3 and values already holds [0, "ok"]; the page
  // is called with [error, "ok"], and the text names argument 3.
  for (size_t i = 1; i < arguments->GetSize(); ++i) {
    try {
      values.push_back(CefListElementToV8(arguments, i, context));
    } catch (const norvik::cef::ConversionError& e) {
      std::string text = e.what();
      CefRefPtr<CefV8Value> error = MakeErrorObject(
          context, kst::kErrorConversionFailed,
          "Argument " + std::to_string(i) +
              " could not be converted. Error: " + (text.empty() ? "error message not available" : text));
      // When the very first value fails there is no position 0 to overwrite yet.
      if (values.empty()) {
        values.push_back(error);
      } else {
        values[0] = error;
      }
      break;
    } catch (const norvik::Exception& e) {
      // A failed check on what the page's request made of the reply ends that request, not the process.
      CefRefPtr<CefV8Value> error = MakeErrorObject(context, kst::kErrorUnknown, e.what());
      if (values.empty()) {
        values.push_back(error);
      } else {
        values[0] = error;
      }
      break;
    }
  }
  // An answer's error is made here, with no page code running: it takes the stack of the page's call.
  if (!values.empty()) GiveCallStack(values[0], stack);
  // With a null receiver the function runs with the context's global object as its this.
  function->ExecuteFunction(nullptr, values);
  // An exception thrown by the page's function stays recorded on the value, and a notifier's
  // function is used again, so it is cleared. It does not alter the result.
  function->ClearException();
  return result;
}

int MessageDelegate::HandlePrivateMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> arguments) {
  if (!browser || !arguments || arguments->GetSize() == 0 || arguments->GetType(0) != VTYPE_STRING)
    return kMalformed;
  const std::string command = arguments->GetString(0).ToString();
  try {
    if (command == "browserBoundsUpdated") {
      // The record is created before the payload is checked; after a malformed message it exists
      // with its bounds unchanged.
      BrowserInfo* info = GetBrowserInfo(browser, true);
      if (arguments->GetSize() < 2 || arguments->GetType(1) != VTYPE_DICTIONARY) return kMalformed;
      // A throw during the conversion leaves before the first field is written, so the previous
      // bounds stay whole.
      norvik::Rect<double> bounds = RectFromCefDictionary(CheckedCefDictionary(arguments->GetDictionary(1)),
                                                          "left", "top", "right", "bottom");
      // The casts cut towards zero: 10.9 becomes 10 and -10.9 becomes -10.
      info->x = static_cast<int>(bounds.origin.x);
      info->y = static_cast<int>(bounds.origin.y);
      info->width = static_cast<int>(bounds.size.width);
      info->height = static_cast<int>(bounds.size.height);
      info->hasBounds = true;
    } else if (command == "featureFlags") {
      ScopedBrowserContext entered(browser);
      BrowserInfo* info = GetBrowserInfo(browser, true);
      if (arguments->GetSize() < 2 || arguments->GetType(1) != VTYPE_DICTIONARY) return kMalformed;
      info->SetFeatureFlags(arguments->GetDictionary(1));
    }
  } catch (...) {
    return kFailed;
  }
  // A command that matches neither name also ends here, with nothing changed.
  return kHandled;
}

}  // namespace zel::Kestrane::RendererSide
