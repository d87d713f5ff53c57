// Error objects, stack text and the delivery of an error to a page callback.
#include "script_errors.h"

#include <algorithm>
#include <sstream>

#include "error_codes.h"
#include "scoped_v8_context.h"
#include "v8_cef_conversion.h"

namespace zel {

// Turns failures found in the helper into script Error objects and hands them to page callbacks.
// CaptureStack uses this function to record the running script's stack in an ErrorDetail while the
// failing call is still active; DeliverDetailedError can later enter the page's context, build the
// object from that record and call the callback. GiveCallStack instead adds a stack to an error
// object that already exists.
void WriteStackTrace(std::ostream& out, std::string& fileName, int& line, int& column) {
  CefRefPtr<CefV8StackTrace> trace = CefV8StackTrace::GetCurrent(kStackFrameLimit);
  if (!trace || !trace->IsValid()) return;
  int count = std::min(trace->GetFrameCount(), kStackFrameLimit);
  for (int i = 0; i < count; ++i) {
    CefRefPtr<CefV8StackFrame> frame = trace->GetFrame(i);
    if (!frame) continue;
    std::string function = frame->GetFunctionName().ToString();
    if (i == 0) {
      fileName = function;
      line = frame->GetLineNumber();
      column = frame->GetColumn();
    }
    if (i > 0) out << '\n';
    out << function << '@' << frame->GetScriptNameOrSourceURL().ToString() << ':' << frame->GetLineNumber()
        << ':' << frame->GetColumn();
  }
}

// The error's own fields are passed as outputs, so without any frames line and column keep their
// earlier values (-1 by default) and the stack becomes empty.
void CaptureStack(ErrorDetail& error) {
  std::ostringstream stack;
  WriteStackTrace(stack, error.fileName, error.line, error.column);
  error.stack = stack.str();
}

CefRefPtr<CefV8Value> CreateErrorObject(CefRefPtr<CefV8Context> context) {
  return NewV8ObjectOfClass(context, "Error");
}

CefRefPtr<CefV8Value> MakeErrorObject(CefRefPtr<CefV8Context> context, int code, const std::string& message) {
  CefRefPtr<CefV8Value> error = CreateErrorObject(context);
  error->SetValue("number", CefV8Value::CreateInt(code), V8_PROPERTY_ATTRIBUTE_NONE);
  error->SetValue("message", CefV8Value::CreateString(message), V8_PROPERTY_ATTRIBUTE_NONE);
  return error;
}

CefRefPtr<CefV8Value> MakeDetailedErrorObject(CefRefPtr<CefV8Context> context, const ErrorDetail& error) {
  CefRefPtr<CefV8Value> object =
      MakeErrorObject(context, error.code, std::string(ErrorCodeText(error.code)) + ": " + error.detail);
  object->SetValue("stack", CefV8Value::CreateString(error.stack), V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("fileName", CefV8Value::CreateString(error.fileName), V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("lineNumber", CefV8Value::CreateInt(error.line), V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("columnNumber", CefV8Value::CreateInt(error.column), V8_PROPERTY_ATTRIBUTE_NONE);
  return object;
}

void GiveCallStack(CefRefPtr<CefV8Value> error, const std::string& stack) {
  if (stack.empty() || !error || !error->IsObject() || error->IsArray() || error->IsFunction()) return;
  CefRefPtr<CefV8Value> number = error->GetValue("number");
  CefRefPtr<CefV8Value> message = error->GetValue("message");
  // An integer "number" with a string "message" is the shape MakeErrorObject produces; errors
  // thrown by page code normally lack the number and are left alone.
  if (!number || !number->IsInt() || !message || !message->IsString()) return;
  CefRefPtr<CefV8Value> own = error->GetValue("stack");
  // An empty stack string counts as having none and is replaced.
  if (own && own->IsString() && !own->GetStringValue().empty()) return;
  error->SetValue("stack", CefV8Value::CreateString(stack), V8_PROPERTY_ATTRIBUTE_NONE);
}

void DeliverDetailedError(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> callback,
                          const ErrorDetail& error) {
  if (!context || !callback || !context->IsValid()) return;
  try {
    // The object is created and the callback run while the context is entered. The scope ends with
    // the try block, so the context is exited even when something throws.
    ScopedV8Context entered(context);
    if (!entered.IsEntered()) return;
    CefRefPtr<CefV8Value> object = MakeDetailedErrorObject(context, error);
    // With a null receiver the callback runs with the context's global object as "this".
    callback->ExecuteFunction(nullptr, {object});
    // An exception thrown by the page's callback stays recorded on the function value until it is
    // cleared.
    callback->ClearException();
  } catch (...) {
    // A failing page callback must not unwind into the task runner.
  }
}

}  // namespace zel
