// The rules pages give for routing pointer and keyboard input, read from their JSON form into plain
// values that the browser view's propagation policy takes. Host main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "checked_cef_values.h"
#include "norvik/geometry.h"
#include "norvik/keyboard_value.h"

namespace kst::cef {

// The input hook tries a view's rules for every message of the thread: longer lists are refused.
inline constexpr size_t kMaxPolicyRules = 256;

struct PointerRuleSpec {
  int32_t eventKind = 0;  // 1 left mouse down, 5 wheel, 7 right mouse down
  bool hasModifiers = false;
  int32_t modifiers = 0;  // shift 1, control 2, alt 4
  bool hasArea = false;
  norvik::Rect<double> area{0, 0, 0, 0};  // left, top, width, height
  int32_t action = 0;                     // 0 no decision, 1 host, 2 browser
};

struct KeyboardRuleSpec {
  int32_t eventKind = 0;  // 2 key down, 3 key up
  bool hasModifiers = false;
  int32_t modifiers = 0;
  norvik::KeyboardValue key;
  int32_t action = 0;  // 1 host, 2 browser, 3 by focus, 4 by focus with notification
};

// True with the element as a double when it is an integer or a double.
bool GetListNumber(const CheckedCefList& list, size_t index, double& out);
// [left, top, width, height]; failures are 1050.
norvik::Rect<double> ParseRectList(const CheckedCefList& list);
// Each appends one rule; failures are 1050 (values), 1 (checked reads) or 1000 (key specification).
void ParsePointerPolicyRule(const CheckedCefDictionary& rule, std::vector<PointerRuleSpec>& rules);
void ParseKeyboardPolicyRule(const CheckedCefDictionary& rule, std::vector<KeyboardRuleSpec>& rules);
// The rules of {"policyList": [...]}, none without the key; more than kMaxPolicyRules is 1050.
std::vector<PointerRuleSpec> ParsePointerPolicyList(const CheckedCefDictionary& options);
std::vector<KeyboardRuleSpec> ParseKeyboardPolicyList(const CheckedCefDictionary& options);

}  // namespace kst::cef
