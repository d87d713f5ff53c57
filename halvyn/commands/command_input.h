// Small helpers the commands share: optional-key readers over CheckedCefDictionary, the argument
// requirement, the bool-option check with its fixed texts, the conversions of modifier bits and
// event kinds. Host main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "checked_cef_values.h"

class CefArgumentList;

namespace kst {

// Each answers whether the key exists; when it does, the value is read with the checked read (so a
// present key of another type throws, code 1) into out. Absent keys leave out untouched.
bool TryGetBool(const CheckedCefDictionary& dictionary, const char* key, bool& out);
bool TryGetInt(const CheckedCefDictionary& dictionary, const char* key, int32_t& out);
bool TryGetString(const CheckedCefDictionary& dictionary, const char* key, std::string& out);
bool TryGetDictionary(const CheckedCefDictionary& dictionary, const char* key, CheckedCefDictionary& out);
bool TryGetList(const CheckedCefDictionary& dictionary, const char* key, CheckedCefList& out);
// The checked string read as UTF-8.
std::string GetUtf8String(const CheckedCefDictionary& dictionary, const char* key);

// The single dictionary argument most commands take, its type checked with the fixed texts (throws 1000).
void CheckSoleDictionaryArgument(const CefArgumentList& arguments);
CheckedCefDictionary SoleDictionaryArgument(const CefArgumentList& arguments);

// kst::Exception 1000 with the message when the condition is false.
void RequireArgument(bool condition, const std::string& message = std::string());

// An optional boolean tested by the command itself: a present key of another type throws 1000
// "Incorrect type for: <key> Expected type is bool. Actual type is: <type>". Answers whether it exists.
bool ReadOptionalBool(const CheckedCefDictionary& dictionary, const char* key, bool& out);
// The CEF type name of the key's value ("invalid" when absent).
std::string TypeNameOf(const CheckedCefDictionary& dictionary, const char* key);

// Shift 1, control 2, alt 4 survive; every other bit is dropped.
int32_t ToWireModifiers(int32_t modifiers);
// 1 to 7 unchanged, anything else 0.
int32_t ToWireEventKind(int32_t kind);

}  // namespace kst
