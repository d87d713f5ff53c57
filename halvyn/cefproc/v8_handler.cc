// RendererSide::V8Handler::Execute: local natives, forwarded natives and what the page sees on failure.
#include "v8_handler.h"

#include <win32_resources.h>
#include <windows.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "browser_info.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "conversion_error.h"
#include "error_codes.h"
#include "page_origin.h"
#include "standin/cef_message_wire.h"
#include "startup_values.h"
#include "v8_cef_conversion.h"

namespace zel::Kestrane::RendererSide {
namespace {

constexpr const char* kProcessingFailed =
    "An error occurred when processing arguments in RendererSide::V8Handler::Execute";
constexpr const char* kNotifierless =
    "An error occurred when processing arguments in RendererSide::V8Handler::Execute for notifierless native "
    "method";
constexpr const char* kUnhandled = "Unhandled exception caught in RendererSide::V8Handler::Execute";

// Why the browser process did not take a request: a request over the message limit says its size and
// the limit, as the plug-in says of an answer.
std::string NotSentDetail(const std::string& function, CefRefPtr<CefProcessMessage> message) {
  const cef_standin::ProcessMessageCost cost = cef_standin::MeasureProcessMessage(message);
  if (cost.Fits()) return "the browser process did not take the message \"" + function + "\"";
  return "the request (" + std::to_string(cost.values) + " values and " + std::to_string(cost.bytes) +
         " bytes) is over the message limit of " + std::to_string(cef_standin::kMaxWireValues) + " values and " +
         std::to_string(cef_standin::kMaxWireBytes) + " bytes";
}

bool IsOwnPage(CefRefPtr<CefV8Context> context) {
  CefRefPtr<CefFrame> frame = context->GetFrame();
  if (!frame) return false;
  std::string url = frame->GetURL().ToString();
  // An empty frame is the page of the frame that holds it, whose script reaches it anyway.
  while (IsEmptyDocumentUrl(url) && (frame = frame->GetParent())) url = frame->GetURL().ToString();
  return IsOwnPageUrl(url, PluginFolder(), StartupValues().ownPageFolders);
}

CefRefPtr<CefV8Value> VersionObject() {
  const RendererStartupValues& v = StartupValues();
  CefRefPtr<CefV8Value> version = CefV8Value::CreateObject(nullptr);
  version->SetValue("major", CefV8Value::CreateInt(v.versionMajor), V8_PROPERTY_ATTRIBUTE_NONE);
  version->SetValue("minor", CefV8Value::CreateInt(v.versionMinor), V8_PROPERTY_ATTRIBUTE_NONE);
  version->SetValue("patch", CefV8Value::CreateInt(v.versionPatch), V8_PROPERTY_ATTRIBUTE_NONE);
  return version;
}

// The cursor relative to the panel, in panel units.
void MouseLocation(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value>& retval, CefString& exception) {
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!browser) {
    exception = "Unknown browser context";
    return;
  }
  const BrowserInfo* info = GetBrowserInfo(browser, false);
  if (!info || !info->hasBounds) {
    exception = "Cannot obtain global browser bounds";
    return;
  }
  double scale = StartupValues().scaleFactor;
  if (!(scale > 0)) {
    exception = "Cannot obtain global scale factor";
    return;
  }
  POINT cursor{0, 0};
  if (!GetPhysicalCursorPos(&cursor)) cursor = POINT{0, 0};
  double x = static_cast<double>(cursor.x) - info->x;
  double y = static_cast<double>(cursor.y) - info->y;
  if (scale != 1.0) {
    x = std::floor(x * (1.0 / scale));
    y = std::floor(y * (1.0 / scale));
  }
  retval = CefV8Value::CreateArray(2);
  retval->SetValue(0, CefV8Value::CreateInt(static_cast<int>(x)));
  retval->SetValue(1, CefV8Value::CreateInt(static_cast<int>(y)));
}

void FeatureFlags(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value>& retval, CefString& exception) {
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!browser) {
    exception = "Unknown browser context";
    return;
  }
  const BrowserInfo* info = GetBrowserInfo(browser, false);
  if (!info) {
    exception = "Cannot obtain browser info";
    return;
  }
  retval = info->FeatureFlagsObject();
}

// The natives answered in the helper; false for a name that is forwarded.
bool AnswerLocal(const std::string& name, CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) {
  if (name == "ksDebugTestExecuteException") throw std::runtime_error("test exception");
  if (name == "ksDebugGetRemoteDebuggingPort") {
    retval = CefV8Value::CreateInt(StartupValues().remoteDebuggingPort);
  } else if (name == "ibUiGetScaleFactorProp") {
    retval = CefV8Value::CreateDouble(StartupValues().scaleFactor);
  } else if (name == "ksGetVersion") {
    retval = VersionObject();
  } else if (name == "osGetMouseLocation") {
    MouseLocation(context, retval, exception);
  } else if (name == "ksGetFeatureFlags") {
    FeatureFlags(context, retval, exception);
  } else {
    return false;
  }
  return true;
}

std::string CurrentStackText() {
  std::ostringstream stack;
  std::string fileName;
  int line = -1, column = -1;
  zel::WriteStackTrace(stack, fileName, line, column);
  return stack.str();
}

// The innermost frames of the call's stack, kept with its callback while the answer is awaited: enough to
// name the page's line, few enough that a flood of requests keeps little.
std::string CallStackText() {
  constexpr int kKeptFrames = 8;
  std::string stack = CurrentStackText();
  size_t end = 0;
  for (int k = 0; k < kKeptFrames && end != std::string::npos; ++k) end = stack.find('\n', end ? end + 1 : 0);
  return end == std::string::npos ? stack : stack.substr(0, end);
}

// One forwarded call in progress.
struct Request {
  CefRefPtr<ClientApp> app;
  CefRefPtr<CefV8Context> context;
  int browserId = 0;
  CefRefPtr<CefProcessMessage> message;
  CefRefPtr<CefV8Value> callback;
  int requestId = 0;
  bool registered = false;
  std::string notifierGroup;  // set when this call installed a notifier
  ErrorDetail error;
  std::string thrown;  // what the page's own code threw while its arguments were read

  void Register(CefRefPtr<CefV8Value>& retval) {
    requestId = app->RegisterCallback(context, callback, browserId, CallStackText());
    registered = true;
    message->GetArgumentList()->SetInt(0, requestId);
    retval = CefV8Value::CreateInt(requestId);
  }
};

// "ksSetNotifier": [id or -1, options, group, has callback], and the group's notifier for this browser.
void SetNotifier(Request& r, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) {
  size_t n = arguments.size();
  if (n != 2 && n != 3) {
    exception = "setNotifier invoked with an incorrect number of arguments";
    return;
  }
  if (n == 3 && !arguments[2]->IsUndefined()) {
    if (!arguments[2]->IsFunction()) {
      exception = "setNotifier does not have a callback or undefined as its last argument";
      return;
    }
    r.callback = arguments[2];
  }
  if (!arguments[0]->IsString()) {
    exception = "The first argument to setNotifier is not a string";
    r.error.code = kst::kErrorIncorrectArguments;
    return;
  }
  if (!arguments[1]->IsObject()) {
    exception = "The second argument to setNotifier is not an object";
    r.error.code = kst::kErrorIncorrectArguments;
    return;
  }
  std::string group = arguments[0]->GetStringValue().ToString();
  CefRefPtr<CefListValue> list = r.message->GetArgumentList();
  list->SetDictionary(1, V8ObjectToCefDictionary(arguments[1]));
  list->SetString(2, group);
  list->SetBool(3, r.callback != nullptr);
  if (r.callback) {
    r.app->SetNotifierCallback(r.browserId, group, r.context, r.callback);
    r.notifierGroup = group;
    // The same function first receives the answer to the subscription, then the notifications.
    r.Register(retval);
  } else {
    r.app->RemoveNotifierCallback(r.browserId, group);
    retval = CefV8Value::CreateInt(r.app->NextRequestId());
    list->SetInt(0, -1);
  }
}

// Every other forwarded native: the callback last, the arguments before it converted from element 1.
void Forward(Request& r, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
             CefString& exception) {
  if (!arguments.back()->IsFunction()) {
    r.error.code = kst::kErrorMissingNotifier;
    exception = "Async native function invoked without a notifier as the last argument. Location: " +
                CurrentStackText();
    return;
  }
  r.callback = arguments.back();
  r.Register(retval);
  CefRefPtr<CefListValue> list = r.message->GetArgumentList();
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    try {
      V8ArgumentToCefList(arguments, i, list, i + 1);
    } catch (const norvik::cef::ScriptException& e) {
      r.thrown = e.what();
      return;
    } catch (const norvik::cef::ConversionError& e) {
      std::string text = e.what();
      r.error.code = kst::kErrorConversionFailed;
      r.error.detail = "Argument " + std::to_string(i + 1) + " could not be converted. Error: " +
                       (text.empty() ? "error message not available" : text);
      return;
    } catch (const norvik::Exception& e) {
      // A failed check on the page's input ends this call, not the process.
      r.error.code = kst::kErrorUnknown;
      r.error.detail = e.what();
      return;
    }
  }
}

// Hands a renderer-found failure to the callback on a later turn of the render thread.
void Report(Request& r, CefString& exception) {
  if (r.callback && r.context) {
    CefRefPtr<CefTaskRunner> runner = r.context->GetTaskRunner();
    zel::CaptureStack(r.error);
    if (runner && runner->PostTask(new AsyncErrorTask(r.context, r.callback, r.error))) return;
    exception = kProcessingFailed;
    return;
  }
  if (exception.empty()) exception = kNotifierless;
}

}  // namespace

bool V8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval, CefString& exception) {
  const std::string function = name.ToString();
  try {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context) {
      exception = "CefV8Context::GetCurrentContext failed";
      return true;
    }
    // The frame's context is released once it is removed; its script may still be running.
    if (!context->IsValid()) {
      exception = std::string(kRemovedFrameText) + ". Location: " + CurrentStackText();
      return true;
    }
    if (!IsOwnPage(context)) {
      exception = kForeignPageText;
      return true;
    }
    if (AnswerLocal(function, context, retval, exception)) return true;

    CefRefPtr<CefBrowser> browser = context->GetBrowser();
    if (!browser) {
      exception = "context->GetBrowser failed";
      return true;
    }
    Request r;
    r.app = app_;
    r.context = context;
    r.browserId = browser->GetIdentifier();
    r.message = CefProcessMessage::Create(function);
    if (arguments.empty()) {
      exception = kNotifierless;
      return true;
    }
    if (function == "ksSetNotifier") {
      try {
        SetNotifier(r, arguments, retval, exception);
      } catch (const norvik::cef::ScriptException& e) {
        r.thrown = e.what();
      }
    } else {
      Forward(r, arguments, retval, exception);
    }
    if (!r.thrown.empty()) {
      // The page's code threw while its arguments were read, and nothing is played: the reads rethrow, so
      // the call throws the page's own value, which an exception text here would replace.
      if (r.registered) r.app->RemoveCallback(r.requestId);
      retval = nullptr;
      return true;
    }
    if (!exception.empty() && r.error.code == 0) return true;
    if (r.error.code == 0 && !browser->SendProcessMessage(PID_BROWSER, r.message)) {
      r.error.code = kst::kErrorCannotDispatch;
      r.error.detail = NotSentDetail(function, r.message);
    }
    if (r.error.code == 0) return true;
    // No reply will come for a request that was never sent: its callback hears of the failure only once.
    if (r.registered) r.app->RemoveCallback(r.requestId);
    if (!r.notifierGroup.empty()) r.app->RemoveNotifierCallback(r.browserId, r.notifierGroup);
    Report(r, exception);
  } catch (const norvik::cef::ConversionError&) {
    if (exception.empty()) exception = kUnhandled;
  } catch (const norvik::Exception& e) {
    // A failed check on the page's input: the call fails with its text.
    if (exception.empty()) exception = e.what();
  } catch (...) {
    if (exception.empty()) exception = kUnhandled;
  }
  return true;
}

}  // namespace zel::Kestrane::RendererSide
