// Marker dictionaries: CEF dictionaries that stand for what plain CEF values cannot carry.
#pragma once

#include <string>

#include "cef_values.h"

inline constexpr const char* kJsonxUndefinedKey = "norvik.cef.jsonx.undefined";
inline constexpr const char* kJsonxClassNameKey = "norvik.cef.jsonx.className";
inline constexpr const char* kJsonxLowercaseStringKey = "norvik.cef.jsonx.lowercaseString";

// JavaScript undefined: {kJsonxUndefinedKey: null}.
CefRefPtr<CefDictionaryValue> MakeJsonxUndefined();
// An instance of |className| in the page: {kJsonxClassNameKey: className}; the caller adds the properties.
CefRefPtr<CefDictionaryValue> MakeJsonxClassName(const std::string& className);
// |text| lower-cased by the receiver.
CefRefPtr<CefDictionaryValue> MakeJsonxLowercaseString(const std::string& text);

bool IsJsonxUndefined(CefRefPtr<CefDictionaryValue> dictionary);
bool IsJsonxLowercaseString(CefRefPtr<CefDictionaryValue> dictionary);
bool GetJsonxClassName(CefRefPtr<CefDictionaryValue> dictionary, std::string& className);
