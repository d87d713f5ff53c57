// Reads of a page's script values for the conversions. A read may run page code (a getter, a proxy's
// trap); what that code throws ends the conversion as norvik::cef::ScriptException with the thrown value's
// text, and goes on to the script whose native call is reading (the values rethrow), which throws it when
// the handler returns. A failure without a script exception is left to the caller, as the plain read
// reports it.
#pragma once

#include <vector>

#include "cef_v8.h"
#include "conversion_error.h"

namespace halvyn_value {

bool ReadHas(CefV8Value& object, const CefString& key);
CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, const CefString& key);
CefRefPtr<CefV8Value> ReadValue(CefV8Value& object, int index);
bool ReadKeys(CefV8Value& object, std::vector<CefString>& keys);
int ReadLength(CefV8Value& array);

}  // namespace halvyn_value
