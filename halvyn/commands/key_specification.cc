// Key specifications.
#include "key_specification.h"

#include <algorithm>
#include <iterator>

#include "command_input.h"
#include "error_codes.h"

namespace kst {
namespace {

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

constexpr size_t kMaxKeyBytes = 7;

int32_t VirtualKeyOf(int32_t keyCode) {
  auto found = std::find_if(std::begin(kKeySpecKeyCodeTable), std::end(kKeySpecKeyCodeTable),
                            [&](const KeyCodePair& p) { return p.keyCode == keyCode; });
  return found == std::end(kKeySpecKeyCodeTable) ? 0 : found->virtualKey;
}

KeySpecification Text(const std::string& text) {
  return {KeySpecification::kUtf8, 0, CutUtf8AtCharacter(text, kMaxKeyBytes)};
}

}  // namespace

std::string CutUtf8AtCharacter(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  // Step back over continuation bytes to the start of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

KeySpecification ParseKeySpecification(const CheckedCefDictionary& specification) {
  std::string text;
  if (TryGetString(specification, "keyChar", text)) {
    if (specification.HasKey("keyCode"))
      ThrowError("Both keyCode and keyChar was specified", kErrorIncorrectArguments);
    return Text(text);
  }
  int32_t code = 0;
  if (TryGetInt(specification, "keyCode", code)) {
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
      return Text(std::string(1, static_cast<char>(code)));
    return {KeySpecification::kVirtualKey, VirtualKeyOf(code), std::string()};
  }
  if (TryGetString(specification, "key", text)) return Text(text);
  ThrowError("Neither keyCode nor keyChar was specified", kErrorIncorrectArguments);
}

bool IsMatchableKey(const KeySpecification& key) {
  switch (key.kind) {
    case KeySpecification::kVirtualKey:
      return key.virtualKey != 0;
    case KeySpecification::kUtf8:
      return !key.text.empty();
    default:
      return false;
  }
}

}  // namespace kst
