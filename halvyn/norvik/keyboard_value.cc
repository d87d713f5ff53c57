// Keyboard values and their case forms.
#include "norvik/keyboard_value.h"

#include <cstring>

#include "norvik/os_event.h"
#include "norvik/strings.h"

namespace norvik {
namespace {

// Stores, copies, compares and prints a key held as a virtual key number or a short UTF-8 text.
// Text enters through SetUtf8 and is cut to fit the fixed, zero-terminated fields. Lower and Upper
// derive their case forms from that text on first use and keep them until it is replaced. Equality
// goes through Lower, so even comparing const values can write their caches, and no lock guards
// that.
void Store(char (&target)[8], const std::string& text) {
  std::string cut = CutUtf8(text, KeyboardValue::kMaxBytes);
  std::memcpy(target, cut.data(), cut.size());
  target[cut.size()] = 0;
}

}  // namespace

std::string CutUtf8(const std::string& text, size_t max) {
  size_t end = std::min(text.size(), max);
  if (end < text.size()) {
    // A continuation byte at the cut means the character before it would be split: drop it whole.
    size_t back = end;
    while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // For "abcdef" plus a two-byte character and max 7, byte 7 is a continuation byte, so back
    // steps to 6 and the result is "abcdef".
    if (end - back <= 3) end = back;  // a longer run is stray continuation bytes, kept as they are
  }
  // The text also ends at its first NUL. Without one, find returns npos, which is larger than end
  // and so changes nothing.
  size_t nul = text.find('\0');
  return text.substr(0, std::min(end, nul));
}

std::string ModifiersToString(int modifiers) {
  std::string out = "modifiers:";
  // Bits other than these three are ignored, so a value of 8 still reads as "none".
  if ((modifiers & (modifierShift | modifierControl | modifierAlt)) == 0) return out + "none";
  const char* separator = "";
  for (auto [bit, name] :
       {std::pair{modifierShift, "shift"}, {modifierControl, "control"}, {modifierAlt, "alt"}}) {
    if (modifiers & bit) {
      out += separator;
      out += name;
      separator = "|";
    }
  }
  return out;
}

KeyboardValue& KeyboardValue::operator=(const KeyboardValue& other) {
  if (this == &other) return *this;
  kind_ = other.kind_;
  // The text fields keep their old contents here. That is harmless because readers check the kind
  // first, and becoming a text again refills them.
  if (kind_ == virtualKey) {
    virtualKey_ = other.virtualKey_;
    return *this;
  }
  virtualKey_ = 0;
  std::memcpy(text_, other.text_, sizeof text_);
  std::memcpy(lower_, other.lower_, sizeof lower_);
  std::memcpy(upper_, other.upper_, sizeof upper_);
  lowerCached_ = other.lowerCached_;
  upperCached_ = other.upperCached_;
  return *this;
}

void KeyboardValue::SetUtf8(const std::string& text) {
  kind_ = utf8;
  virtualKey_ = 0;
  Store(text_, text);
  // Without this, Lower and Upper would go on returning the forms of the previous text.
  lowerCached_ = upperCached_ = false;
}

const char* KeyboardValue::Lower() const {
  if (!lowerCached_) {
    // A case form can be longer than its source, so it is cut to the field size as well.
    Store(lower_, ToLowerUtf8(text_));
    lowerCached_ = true;
  }
  return lower_;
}

const char* KeyboardValue::Upper() const {
  if (!upperCached_) {
    Store(upper_, ToUpperUtf8(text_));
    upperCached_ = true;
  }
  return upper_;
}

std::string KeyboardValue::GetLowercaseUtf8() const { return kind_ == utf8 ? Lower() : ""; }
std::string KeyboardValue::GetUppercaseUtf8() const { return kind_ == utf8 ? Upper() : ""; }

// Always the lower-case forms: choosing the forms by what happens to be cached made equality depend
// on earlier calls and not symmetric.
bool KeyboardValue::operator==(const KeyboardValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case virtualKey:
      return virtualKey_ == other.virtualKey_;
    case utf8:
      return std::strcmp(Lower(), other.Lower()) == 0;
    default:
      // Two values without a key are equal.
      return true;
  }
}

std::string KeyboardValue::ToString() const {
  std::string out = "{kind:";
  switch (kind_) {
    case none:
      out += "unknown";
      break;
    case virtualKey:
      out += "virtual-key [" + VirtualKeyName(virtualKey_) + "]";
      break;
    case utf8:
      out += std::string("utf8 [") + text_ + "]";
      break;
    default:
      out += "unrecognized KeyboardValue::Kind: " + std::to_string(static_cast<int>(kind_));
      break;
  }
  return out + "}";
}

}  // namespace norvik
