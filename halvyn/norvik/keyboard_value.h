// A key as a value: a Windows virtual key or a short UTF-8 character, compared without regard to case.
#pragma once

#include <string>

namespace norvik {

// Modifier bits, everywhere in the plug-in.
constexpr int modifierShift = 1;
constexpr int modifierControl = 2;
constexpr int modifierAlt = 4;

// "modifiers:none" or the names of the set bits joined by "|", e.g. "modifiers:shift|alt".
std::string ModifiersToString(int modifiers);

class KeyboardValue {
 public:
  enum Kind { none = 0, virtualKey = 1, utf8 = 2 };
  static constexpr size_t kMaxBytes = 7;

  KeyboardValue() = default;
  explicit KeyboardValue(int virtualKeyCode) : kind_(virtualKey), virtualKey_(virtualKeyCode) {}
  // Keeps at most 7 bytes, never part of a character.
  explicit KeyboardValue(const std::string& text) { SetUtf8(text); }
  explicit KeyboardValue(const char* text) { SetUtf8(text ? text : ""); }
  KeyboardValue(const KeyboardValue& other) { *this = other; }
  KeyboardValue& operator=(const KeyboardValue& other);

  void SetUtf8(const std::string& text);

  Kind GetKind() const { return kind_; }
  int GetVirtualKey() const { return kind_ == virtualKey ? virtualKey_ : 0; }
  std::string GetUtf8() const { return kind_ == utf8 ? std::string(text_) : std::string(); }
  // Made on first use and cached (also on a const value); "" for other kinds.
  std::string GetLowercaseUtf8() const;
  std::string GetUppercaseUtf8() const;

  // Kinds must match; virtual keys by number, texts by their lower-case forms.
  bool operator==(const KeyboardValue& other) const;
  bool operator!=(const KeyboardValue& other) const { return !(*this == other); }

  // "{kind:unknown}", "{kind:virtual-key [vKey_F5]}", "{kind:utf8 [a]}".
  std::string ToString() const;

 private:
  const char* Lower() const;
  const char* Upper() const;

  Kind kind_ = none;
  int virtualKey_ = 0;
  char text_[8] = {};
  mutable char lower_[8] = {};
  mutable char upper_[8] = {};
  mutable bool lowerCached_ = false;
  mutable bool upperCached_ = false;
};

// The first bytes of a UTF-8 text, at most max, cut before a character that would not fit whole.
std::string CutUtf8(const std::string& text, size_t max);

}  // namespace norvik
