// Shared input helpers of the commands.
#include "command_input.h"

#include "cef_argument_list.h"
#include "error_codes.h"

namespace kst {

// Reads command arguments and options out of CEF dictionaries and turns bad input into exceptions.
// The TryGet readers test for the key first, so an absent option keeps the caller's default and is
// told apart from a present false, 0 or empty string. A wrong type fails in the checked read
// there, but with the incorrect-arguments code in ReadOptionalBool and the argument checks.
bool TryGetBool(const CheckedCefDictionary& dictionary, const char* key, bool& out) {
  if (!dictionary.HasKey(key)) return false;
  out = dictionary.GetBool(key);
  return true;
}

bool TryGetInt(const CheckedCefDictionary& dictionary, const char* key, int32_t& out) {
  if (!dictionary.HasKey(key)) return false;
  out = dictionary.GetInt(key);
  return true;
}

bool TryGetString(const CheckedCefDictionary& dictionary, const char* key, std::string& out) {
  if (!dictionary.HasKey(key)) return false;
  out = dictionary.GetString(key).ToString();
  return true;
}

bool TryGetDictionary(const CheckedCefDictionary& dictionary, const char* key, CheckedCefDictionary& out) {
  if (!dictionary.HasKey(key)) return false;
  out = dictionary.GetDictionary(key);
  return true;
}

bool TryGetList(const CheckedCefDictionary& dictionary, const char* key, CheckedCefList& out) {
  if (!dictionary.HasKey(key)) return false;
  out = dictionary.GetList(key);
  return true;
}

// Has no presence test, unlike TryGetString: an absent key goes straight to the checked read.
std::string GetUtf8String(const CheckedCefDictionary& dictionary, const char* key) {
  return dictionary.GetString(key).ToString();
}

void CheckSoleDictionaryArgument(const CefArgumentList& arguments) {
  static const int kTypes[] = {VTYPE_DICTIONARY};
  CheckArgumentTypes(arguments, kTypes, 1);
}

CheckedCefDictionary SoleDictionaryArgument(const CefArgumentList& arguments) {
  CheckSoleDictionaryArgument(arguments);
  return arguments.GetDictionary(0);
}

void RequireArgument(bool condition, const std::string& message) {
  if (!condition) ThrowError(message, kErrorIncorrectArguments);
}

std::string TypeNameOf(const CheckedCefDictionary& dictionary, const char* key) {
  if (!dictionary.HasKey(key)) return CefValueTypeName(VTYPE_INVALID);
  return CefValueTypeName(dictionary.Get()->GetType(key));
}

bool ReadOptionalBool(const CheckedCefDictionary& dictionary, const char* key, bool& out) {
  if (!dictionary.HasKey(key)) return false;
  // The raw type is tested before GetBool, since the checked read would otherwise throw first with
  // its own code and text.
  if (dictionary.Get()->GetType(key) != VTYPE_BOOL)
    ThrowError(std::string("Incorrect type for: ") + key +
                   " Expected type is bool. Actual type is: " + TypeNameOf(dictionary, key),
               kErrorIncorrectArguments);
  out = dictionary.GetBool(key);
  return true;
}

// For example, 13 (8 + 4 + 1) becomes 5: alt and shift stay, the 8 goes.
int32_t ToWireModifiers(int32_t modifiers) { return modifiers & 7; }

// Both ends are included: 7 stays 7, while 8 and -1 become 0.
int32_t ToWireEventKind(int32_t kind) { return kind >= 1 && kind <= 7 ? kind : 0; }

}  // namespace kst
