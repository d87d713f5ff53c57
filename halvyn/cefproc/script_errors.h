// Script Error objects for failures found in the helper, and the stack text that goes with them.
// Render thread only.
#pragma once

#include <ostream>
#include <string>

#include "cef_v8.h"

namespace zel {

constexpr int kStackFrameLimit = 60;

// Writes the current script stack, innermost first, one "function@script:line:column" line per frame (at
// most kStackFrameLimit, no newline after the last). The innermost frame's function name, line and column go
// to the outputs; without frames nothing is written and the outputs keep their values.
void WriteStackTrace(std::ostream& out, std::string& fileName, int& line, int& column);

// A new instance of |context|'s own Error (a plain object when that cannot be made).
CefRefPtr<CefV8Value> CreateErrorObject(CefRefPtr<CefV8Context> context);
// An Error with "number" and "message".
CefRefPtr<CefV8Value> MakeErrorObject(CefRefPtr<CefV8Context> context, int code, const std::string& message);

// Where and how a call failed, taken while the failing native call runs.
struct ErrorDetail {
  int code = 0;
  std::string detail;
  std::string stack;
  std::string fileName;
  int line = -1;
  int column = -1;
};
// Fills the stack fields of |error| from the current script stack.
void CaptureStack(ErrorDetail& error);
// An Error whose message is the code's text, ": " and the detail, with "number", "message", "stack",
// "fileName", "lineNumber" and "columnNumber".
CefRefPtr<CefV8Value> MakeDetailedErrorObject(CefRefPtr<CefV8Context> context, const ErrorDetail& error);

// Sets |error|'s "stack" to |stack| when |error| is one of the bridge's errors (an object with a "number"
// and a "message") without a stack of its own; anything else is left as it is.
void GiveCallStack(CefRefPtr<CefV8Value> error, const std::string& stack);

// Calls |callback| with the detailed error as its only argument, inside |context|, when the context is
// still valid. Exceptions, the callback's included, are swallowed.
void DeliverDetailedError(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> callback,
                          const ErrorDetail& error);

}  // namespace zel
