// Key specifications.
#include "key_specification.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "command_input.h"
#include "error_codes.h"

namespace kst {
namespace {

// Reads a page's key specification into a norvik::KeyboardValue, either as text or as a virtual
// key, and tells whether the result can match an event. Key codes go through the table here, where
// a miss gives the same 0 as the entry for code 0.
struct KeyCodePair {
  int32_t keyCode;
  int32_t virtualKey;
};

// Key codes of the page-side table and the Windows virtual keys they stand for.
constexpr KeyCodePair kKeySpecKeyCodeTable[] = {
    {0, 0},     {8, 8},     {9, 9},     {13, 13},   {27, 27},   {33, 33},   {34, 34},   {35, 35},
    {36, 36},   {37, 37},   {38, 38},   {39, 39},   {40, 40},   {45, 45},   {46, 46},   {91, 91},
    {92, 92},   {93, 93},   {112, 112}, {113, 113}, {114, 114}, {115, 115}, {116, 116}, {117, 117},
    {118, 118}, {119, 119}, {120, 120}, {121, 121}, {122, 122}, {123, 123},
};

int32_t VirtualKeyOf(int32_t keyCode) {
  auto found = std::find_if(std::begin(kKeySpecKeyCodeTable), std::end(kKeySpecKeyCodeTable),
                            [&](const KeyCodePair& p) { return p.keyCode == keyCode; });
  return found == std::end(kKeySpecKeyCodeTable) ? 0 : found->virtualKey;
}

}  // namespace

norvik::KeyboardValue ParseKeySpecification(const CheckedCefDictionary& specification) {
  std::string text;
  if (TryGetString(specification, "keyChar", text)) {
    // Presence alone is enough for the conflict, whatever type "keyCode" has. A "key" beside
    // "keyChar" is ignored without an error.
    if (specification.HasKey("keyCode"))
      ThrowError("Both keyCode and keyChar was specified", kErrorIncorrectArguments);
    return norvik::KeyboardValue(text);
  }
  int32_t code = 0;
  if (TryGetInt(specification, "keyCode", code)) {
    // Code 65 becomes the text "A" and not a virtual key, while 112 is found in the table and 200
    // ends as virtual key 0.
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
      return norvik::KeyboardValue(std::string(1, static_cast<char>(code)));
    return norvik::KeyboardValue(static_cast<int>(VirtualKeyOf(code)));
  }
  if (TryGetString(specification, "key", text)) return norvik::KeyboardValue(text);
  ThrowError("Neither keyCode nor keyChar was specified", kErrorIncorrectArguments);
}

bool IsMatchableKey(const norvik::KeyboardValue& key) {
  switch (key.GetKind()) {
    case norvik::KeyboardValue::virtualKey:
      // Text keys have an empty state of their own, so each kind is tested by its own rule.
      return key.GetVirtualKey() != 0;
    case norvik::KeyboardValue::utf8:
      return !key.GetUtf8().empty();
    default:
      return false;
  }
}

}  // namespace kst
