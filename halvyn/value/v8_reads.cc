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

}  // namespace

bool ReadHas(CefV8Value& object, const CefString& key) {
  bool has = object.HasValue(key);
  if (!has) CheckNoException(object);
  return has;
}

CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, const CefString& key) {
  CefRefPtr<CefV8Value> value = object.GetValue(key);
  if (!value) CheckNoException(object);
  return value;
}

CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, int index) {
  CefRefPtr<CefV8Value> value = object.GetValue(index);
  if (!value) CheckNoException(object);
  return value;
}

bool ReadKeys(CefV8Value& object, std::vector<CefString>& keys) {
  bool ok = object.GetKeys(keys);
  if (!ok) CheckNoException(object);
  return ok;
}

int ReadLength(CefV8Value& array) {
  int length = array.GetArrayLength();
  if (length == 0) CheckNoException(array);
  return length;
}

}  // namespace halvyn_value
