// The key specification pages use in keyboard rules and menu shortcuts: {"keyChar": text},
// {"keyCode": code} or {"key": text}, read into a norvik::KeyboardValue. Host main thread only.
#pragma once

#include "checked_cef_values.h"
#include "norvik/keyboard_value.h"

namespace kst {

// "keyChar" (text, at most 7 bytes, never part of a character), else "keyCode" (digits and capital
// letters become their character, other codes the virtual key of the key-code table, 0 when not in
// it), else "key" (text). Both "keyChar" and "keyCode", or none of the three: kst::Exception 1000;
// a key of the wrong type fails the checked read (code 1).
norvik::KeyboardValue ParseKeySpecification(const CheckedCefDictionary& specification);

// A key code outside the table reads as virtual key 0, which stands for no key: rules and shortcuts
// holding it are kept but match no event.
bool IsMatchableKey(const norvik::KeyboardValue& key);

}  // namespace kst
