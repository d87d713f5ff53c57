// Makers and tests of the marker dictionaries, and the conversion error.
#include "jsonx_markers.h"

#include "conversion_error.h"

namespace norvik::cef {

// Raises conversion errors, limits nesting depth, and makes and recognises the marker
// dictionaries. A maker starts from a fresh dictionary and sets one marker key; the matching test
// looks at the type stored under that same key, so the two must agree on key and type.
void ThrowConversionError(std::string message) { throw ConversionError(std::move(message)); }

void CheckConversionDepth(int depth) {
  // A depth equal to the limit still passes; the first one refused is kMaxConversionDepth + 1.
  if (depth > kMaxConversionDepth) {
    ThrowConversionError("Value nested deeper than " + std::to_string(kMaxConversionDepth) + " levels");
  }
}

}  // namespace norvik::cef

namespace {

CefRefPtr<CefDictionaryValue> NewDictionary() {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  halvyn_value::Require(d != nullptr);
  return d;
}

}  // namespace

CefRefPtr<CefDictionaryValue> MakeJsonxUndefined() {
  auto d = NewDictionary();
  d->SetNull(kJsonxUndefinedKey);
  return d;
}

CefRefPtr<CefDictionaryValue> MakeJsonxClassName(const std::string& className) {
  auto d = NewDictionary();
  d->SetString(kJsonxClassNameKey, className);
  return d;
}

CefRefPtr<CefDictionaryValue> MakeJsonxLowercaseString(const std::string& text) {
  auto d = NewDictionary();
  d->SetString(kJsonxLowercaseStringKey, text);
  return d;
}

bool IsJsonxUndefined(CefRefPtr<CefDictionaryValue> dictionary) {
  // A missing key reports VTYPE_INVALID, not VTYPE_NULL, so an ordinary dictionary is not taken
  // for undefined.
  return dictionary && dictionary->GetType(kJsonxUndefinedKey) == VTYPE_NULL;
}

bool IsJsonxLowercaseString(CefRefPtr<CefDictionaryValue> dictionary) {
  return dictionary && dictionary->GetType(kJsonxLowercaseStringKey) == VTYPE_STRING;
}

bool GetJsonxClassName(CefRefPtr<CefDictionaryValue> dictionary, std::string& className) {
  // On false, |className| keeps its earlier value.
  if (!dictionary || dictionary->GetType(kJsonxClassNameKey) != VTYPE_STRING) return false;
  className = dictionary->GetString(kJsonxClassNameKey).ToString();
  return true;
}
