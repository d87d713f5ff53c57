// Checked reads of script values: a kept script exception becomes a ScriptException.
#include "v8_reads.h"

#include <string>
#include <string_view>

namespace halvyn_value {
namespace {

[[noreturn]] void ThrowKeptException(CefV8Value& value) {
  CefRefPtr<CefV8Exception> exception = value.GetException();
  std::string text = exception ? exception->GetMessage().ToString() : std::string();
  value.ClearException();
  // The page threw a value; "Uncaught" is the engine's word for one nobody caught, which is not yet so.
  constexpr std::string_view kUncaught = "Uncaught ";
  if (text.starts_with(kUncaught)) text.erase(0, kUncaught.size());
  throw norvik::cef::ScriptException(text.empty() ? std::string("script exception") : text);
}

void CheckNoException(CefV8Value& value) {
  if (value.HasException()) ThrowKeptException(value);
}

// What the page's code throws in a read goes on to the page's call, which the page may catch; it is not
// reported here as uncaught.
CefV8Value& Rethrowing(CefV8Value& value) {
  value.SetRethrowExceptions(true);
  return value;
}

}  // namespace

bool ReadHas(CefV8Value& object, const CefString& key) {
  bool has = Rethrowing(object).HasValue(key);
  if (!has) CheckNoException(object);
  return has;
}

CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, const CefString& key) {
  CefRefPtr<CefV8Value> value = Rethrowing(object).GetValue(key);
  if (!value) CheckNoException(object);
  return value;
}

CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, int index) {
  CefRefPtr<CefV8Value> value = Rethrowing(object).GetValue(index);
  if (!value) CheckNoException(object);
  return value;
}

bool ReadKeys(CefV8Value& object, std::vector<CefString>& keys) {
  bool ok = Rethrowing(object).GetKeys(keys);
  if (!ok) CheckNoException(object);
  return ok;
}

int ReadLength(CefV8Value& array) {
  int length = Rethrowing(array).GetArrayLength();
  if (length == 0) CheckNoException(array);
  return length;
}

}  // namespace halvyn_value
