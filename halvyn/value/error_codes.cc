// Error-code table, kst::Exception, exception classification, error values and argument checks.
#include "error_codes.h"

#include "conversion_error.h"
#include "jsonx_markers.h"

namespace kst {

// Turns numeric failure codes into fixed texts, C++ exceptions and CEF values that fit into a
// reply. A failure is thrown as kst::Exception with its code; a catch block can recover code and
// text through GetCurrentExceptionInfo and hand them to SetReplyError. Code 0 takes the same path
// but yields the undefined marker instead of an Error value. The argument check reports through
// the same exception type, so a bad argument reaches the reply like other coded failures. Calls
// share no changing state, as the code table is constant.
Exception::Exception(std::string message, int code)
    : norvik::Exception(std::string()), message_(std::move(message)), code_(code) {}
Exception::~Exception() = default;

// what() reads message_, so the context shows there as well, and a pointer obtained from what()
// earlier may dangle. The latest context stands leftmost: adding "b" and then "a" to "x" gives "a
// | b | x".
void Exception::AppendContext(const std::string& context) { message_ = context + " | " + message_; }

}  // namespace kst

const char* ErrorCodeText(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  static const Entry kTable[] = {
      {0, "no error"},
      {1, "unknown error"},
      {100, "browser not found"},
      {101, "cannot dispatch message to host"},
      {102, "the scripting process received an invalid message from the host"},
      {103, "callback notifier could not be found"},
      {104, "result code missing from message"},
      {1000, "incorrect arguments"},
      {1001, "asynchronous request is missing a notifier"},
      {1002, "the host rejected the command"},
      {1050, "value conversion failed"},
      {1051, "Unknown method"},
      {1100, "fernwick error"},
      {1101, "target for extended eventSet no found"},
      {1500, "re-entrant message rejected"},
  };
  for (const Entry& e : kTable)
    if (e.code == code) return e.text;
  return "<n.a.>";
}

void ThrowError(const std::string& message, int code) { throw kst::Exception(message, code); }

void GetCurrentExceptionInfo(int& code, std::string& text) {
  try {
    // With no exception in flight, this rethrow ends the program through std::terminate.
    throw;
  } catch (const kst::Exception& e) {
    // This handler must come before the one for norvik::Exception, its base class, which would
    // otherwise catch it and replace its own code with 1.
    code = e.code();
    text = e.what();
  } catch (const norvik::cef::ConversionError& e) {
    code = kst::kErrorConversionFailed;
    text = e.what();
  } catch (const norvik::Exception& e) {
    code = kst::kErrorUnknown;
    text = e.what();
  } catch (...) {
    code = kst::kErrorUnknown;
    text = "unknown exception type";
  }
}

CefRefPtr<CefDictionaryValue> MakeUndefinedValue() { return MakeJsonxUndefined(); }

CefRefPtr<CefDictionaryValue> MakeJsonxError() { return MakeJsonxClassName("Error"); }

CefRefPtr<CefDictionaryValue> MakeErrorValueWithText(int code, const std::string& text) {
  // The text is dropped for code 0, so a caller can pass its status on without testing for success
  // first.
  if (code == 0) return MakeUndefinedValue();
  CefRefPtr<CefDictionaryValue> error = MakeJsonxError();
  error->SetInt("number", code);
  error->SetString("message", text);
  return error;
}

CefRefPtr<CefDictionaryValue> MakeErrorValue(int code) {
  return MakeErrorValueWithText(code, ErrorCodeText(code));
}

void SetReplyError(CefArgumentList& results, int code, const std::string& text) {
  results.SetDictionary(CefArgumentList::kPrecedingIndex, MakeErrorValueWithText(code, text));
}

void SetReplyErrorCode(CefArgumentList& results, int code) {
  results.SetDictionary(CefArgumentList::kPrecedingIndex, MakeErrorValue(code));
}

void CheckArgumentTypes(const CefArgumentList& arguments, const int* expectedTypes, size_t count) {
  size_t actual = arguments.GetSize();
  if (actual != count)
    ThrowError("Incorrect number of arguments. Expected: " + std::to_string(count) +
                   " found: " + std::to_string(actual),
               kst::kErrorIncorrectArguments);
  // The sizes matched above, so i is valid for the arguments; expectedTypes must hold count
  // entries.
  for (size_t i = 0; i < count; ++i) {
    int expected = expectedTypes[i];
    if (expected == 0) continue;
    int type = static_cast<int>(arguments.GetType(i));
    // A handler that expects an integer may therefore receive a double, and must read the argument
    // accordingly.
    bool numeric =
        (expected == VTYPE_INT || expected == VTYPE_DOUBLE) && (type == VTYPE_INT || type == VTYPE_DOUBLE);
    if (type == expected || numeric) continue;
    ThrowError("Incorrect type of argument #" + std::to_string(i + 1) + ". Expected type: " +
                   CefValueTypeName(expected) + " actual type:" + CefValueTypeName(type),
               kst::kErrorIncorrectArguments);
  }
}
