// The key specification pages use in keyboard rules and menu shortcuts: {"keyChar": text},
// {"keyCode": code} or {"key": text}. Host main thread only.
#pragma once

#include <string>

#include "checked_cef_values.h"

namespace kst {

// A parsed key: a Windows virtual key or a short UTF-8 text, as a keyboard value is made from it.
struct KeySpecification {
  enum Kind { kNone = 0, kVirtualKey = 1, kUtf8 = 2 };
  Kind kind = kNone;
  int virtualKey = 0;
  std::string text;  // at most 7 bytes, never part of a character
};

// "keyChar" (text), else "keyCode" (digits and capital letters become their character, other codes
// the virtual key of the key-code table, 0 when not in it), else "key" (text). Both "keyChar" and
// "keyCode", or none of the three: kst::Exception 1000; a key of the wrong type fails the checked
// read (code 1).
KeySpecification ParseKeySpecification(const CheckedCefDictionary& specification);

// A key code outside the table reads as virtual key 0, which stands for no key: rules and shortcuts
// holding it are kept but match no event.
bool IsMatchableKey(const KeySpecification& key);

// The first bytes of a UTF-8 text, at most max, cut before a character that would not fit whole.
std::string CutUtf8AtCharacter(const std::string& text, size_t max);

}  // namespace kst
