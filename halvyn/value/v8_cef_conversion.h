// Conversion between V8 values and CEF values, with the marker dictionaries and the "_actionStream" hand-off.
// Every failure is a norvik::cef::ConversionError (broken invariants: require failures). Nesting is bounded by
// norvik::cef::kMaxConversionDepth, so an object that contains itself fails cleanly. Render thread only.
#pragma once

#include <string>

#include "cef_v8.h"
#include "cef_values.h"
#include "conversion_error.h"
#include "jsonx_markers.h"

// V8 to CEF: stores the converted value under |key| or at |index|.
void V8ToCefDictionaryEntry(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key,
                            CefRefPtr<CefV8Value> value);
void V8ToCefListElement(CefRefPtr<CefListValue> list, size_t index, CefRefPtr<CefV8Value> value);
// Argument |argumentIndex| of |arguments| (std::out_of_range past the end) into |list| at |listIndex|.
void V8ArgumentToCefList(const CefV8ValueList& arguments, size_t argumentIndex, CefRefPtr<CefListValue> list,
                         size_t listIndex);
CefRefPtr<CefDictionaryValue> V8ObjectToCefDictionary(CefRefPtr<CefV8Value> object);
CefRefPtr<CefListValue> V8ArrayToCefList(CefRefPtr<CefV8Value> array);

// CEF to V8, in the current context. |context| (optional) is where class instances are made; without one a
// class-name marker gives a plain object.
CefRefPtr<CefV8Value> CefDictionaryEntryToV8(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key,
                                             CefRefPtr<CefV8Context> context = nullptr);
CefRefPtr<CefV8Value> CefListElementToV8(CefRefPtr<CefListValue> list, size_t index,
                                         CefRefPtr<CefV8Context> context = nullptr);
CefRefPtr<CefV8Value> CefDictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary,
                                        CefRefPtr<CefV8Context> context = nullptr);
CefRefPtr<CefV8Value> CefListToV8Array(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Context> context = nullptr);

// A new object of the class |className| made by |context|'s own constructor, looked up on its global object.
// Only the classes the plug-in sends ("Error") are made; any other name, or a constructor that fails, gives a
// plain object. Never evaluates script text.
CefRefPtr<CefV8Value> NewV8ObjectOfClass(CefRefPtr<CefV8Context> context, const std::string& className);

// Copies every property of |source| onto |target|; false when either is not a valid object or a set fails.
bool CopyV8ObjectProperties(CefRefPtr<CefV8Value> source, CefRefPtr<CefV8Value> target);

namespace halvyn_value {
// The same conversions at a given nesting depth, for the action stream that runs inside them.
CefRefPtr<CefDictionaryValue> V8ObjectToCefDictionary(CefRefPtr<CefV8Value> object, int depth);
CefRefPtr<CefV8Value> CefDictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary, CefRefPtr<CefV8Context> context,
                                        int depth);
}  // namespace halvyn_value
