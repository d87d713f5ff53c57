// The error codes that reach web panels, the plug-in's coded exception kst::Exception, the classification
// of caught exceptions, the CEF error values of replies and the argument checks of request handlers.
#pragma once

#include <cstddef>
#include <string>

#include "cef_argument_list.h"
#include "cef_values.h"
#include "value_deps.h"

namespace kst {

enum ErrorCode : int {
  kErrorNone = 0,
  kErrorUnknown = 1,
  kErrorBrowserNotFound = 100,
  kErrorCannotDispatch = 101,
  kErrorInvalidMessage = 102,
  kErrorNotifierNotFound = 103,
  kErrorResultCodeMissing = 104,
  kErrorIncorrectArguments = 1000,
  kErrorMissingNotifier = 1001,
  kErrorHostRejected = 1002,
  kErrorConversionFailed = 1050,
  kErrorUnknownMethod = 1051,
  kErrorHost = 1100,
  kErrorExtendedSetTarget = 1101,
  kErrorReentrant = 1500,
};

// A failure with one of the codes above; what() is the full text.
class Exception : public norvik::Exception {
 public:
  Exception(std::string message, int code);
  Exception(const Exception&) = default;
  ~Exception() override;
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  int code() const { return code_; }
  // Puts |context| and " | " in front of the message.
  void AppendContext(const std::string& context);

 private:
  std::string message_;
  int code_;
};

}  // namespace kst

// The fixed English text of a code; "<n.a.>" for a code not in the table.
const char* ErrorCodeText(int code);

[[noreturn]] void ThrowError(const std::string& message, int code);

// Inside a catch-all only: rethrows the current exception and classifies it (kst::Exception: its code
// and text; ConversionError: 1050; other norvik::Exception: 1; anything else: 1, "unknown exception type").
void GetCurrentExceptionInfo(int& code, std::string& text);

CefRefPtr<CefDictionaryValue> MakeUndefinedValue();
CefRefPtr<CefDictionaryValue> MakeJsonxError();
// Code 0: the undefined marker; otherwise an Error value {"number", "message"}.
CefRefPtr<CefDictionaryValue> MakeErrorValue(int code);
CefRefPtr<CefDictionaryValue> MakeErrorValueWithText(int code, const std::string& text);

// Writes the error value into the reply's error slot, the element just before the result view.
void SetReplyError(CefArgumentList& results, int code, const std::string& text);
void SetReplyErrorCode(CefArgumentList& results, int code);

// CEF value-type codes a handler expects; 0 accepts anything, integer and double accept each other.
// Throws kst::Exception 1000 with the fixed texts on the first mismatch.
void CheckArgumentTypes(const CefArgumentList& arguments, const int* expectedTypes, size_t count);
