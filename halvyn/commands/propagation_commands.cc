// The UI group's input propagation commands: a view's pointer and keyboard modes, and the rule
// lists pages give for the two event families read into plain rule values.
#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "key_specification.h"
#include "norvik/exception.h"
#include "propagation_rules.h"

namespace kst::cef {

// The type is tested before the read, so a string, boolean or null element gives false and lets
// the caller word its own error. On false, out is left as it was.
bool GetListNumber(const CheckedCefList& list, size_t index, double& out) {
  CefValueType type = list.GetType(index);
  if (type != VTYPE_INT && type != VTYPE_DOUBLE) return false;
  out = list.GetDouble(index);
  return true;
}

// The last two numbers are a size, not the right and bottom edges: [10, 20.5, 300, 40] covers 10
// to 310 across and 20.5 to 60.5 down. Fractions are kept, and the signs of width and height are
// not checked.
norvik::Rect<double> ParseRectList(const CheckedCefList& list) {
  if (!list.Get())
    ThrowError("Can't get OSLogical rectangle: unexpected nullptr for list value", kErrorConversionFailed);
  size_t size = list.Get()->GetSize();
  if (size != 4)
    ThrowError("rect list value did not have 4 values. It had: " + std::to_string(size),
               kErrorConversionFailed);
  static const char* const kNames[] = {"left", "top", "width", "height"};
  double values[4] = {};
  // Stops at the first element that is not a number and names it: [0, 0, "5", "6"] reports 'width'
  // and never gets to 'height'.
  for (size_t i = 0; i < 4; ++i)
    if (!GetListNumber(list, i, values[i]))
      ThrowError(std::string("format for '") + kNames[i] + "' in rect list was not of the expected type",
                 kErrorConversionFailed);
  return norvik::Rect<double>(values[0], values[1], values[2], values[3]);
}

// The rule is appended in the last statement, so a throw on the way leaves the list as it was. For
// example, {"eventKind": 1, "action": 2} appends kind 1 without modifiers or area and with action
// 2.
void ParsePointerPolicyRule(const CheckedCefDictionary& rule, std::vector<PointerRuleSpec>& rules) {
  int32_t kind = rule.GetInt("eventKind");
  if (kind != 1 && kind != 5 && kind != 7)
    ThrowError(
        std::string("unsupported value for pointerEvent('") + "eventKind" + "'):" + std::to_string(kind),
        kErrorConversionFailed);
  int32_t modifiers = 0;
  // The flag keeps "no modifiers given" apart from "modifiers given as 0"; both store 0 in the
  // modifiers field, so readers of the rule have to look at hasModifiers first.
  bool hasModifiers = TryGetInt(rule, "modifiers", modifiers);
  CheckedCefList areaList;
  // The zero rectangle is a mere filler when the page gives no area; hasArea tells it from a real
  // one. An area that is present but malformed throws and is not treated as absent.
  norvik::Rect<double> area(0, 0, 0, 0);
  bool hasArea = TryGetList(rule, "area", areaList);
  if (hasArea) area = ParseRectList(areaList);
  int32_t action = rule.GetInt("action");
  if (action < 0 || action > 2)
    ThrowError("incorrect action value received: " + std::to_string(action), kErrorConversionFailed);
  rules.push_back({kind, hasModifiers, hasModifiers ? ToWireModifiers(modifiers) : 0, hasArea, area, action});
}

// Works like the pointer parser, with a key in place of the area and with the page's action
// translated through a table rather than stored as it came.
void ParseKeyboardPolicyRule(const CheckedCefDictionary& rule, std::vector<KeyboardRuleSpec>& rules) {
  int32_t kind = rule.GetInt("eventKind");
  if (kind != 2 && kind != 3)
    ThrowError(
        std::string("incorrect value of keyboardEvent('") + "eventKind" + "'): " + std::to_string(kind),
        kErrorConversionFailed);
  int32_t modifiers = 0;
  bool hasModifiers = TryGetInt(rule, "modifiers", modifiers);
  int32_t action = rule.GetInt("action");
  // Keyboard actions of pages are shifted: 0 (by focus) decides by focus, whatever the mode.
  static const int32_t kActions[] = {3, 1, 2, 4};
  // This check also guards the table index below. Page action 0 becomes 3 and 3 becomes 4, while 1
  // and 2 keep their values; -1 and 4 are refused.
  if (action < 0 || action > 3)
    ThrowError("incorrect action value received: " + std::to_string(action), kErrorConversionFailed);
  // The whole rule is passed on, because the key is described by fields of the same dictionary
  // that holds eventKind and action.
  norvik::KeyboardValue key = ParseKeySpecification(rule);
  rules.push_back({kind, hasModifiers, hasModifiers ? ToWireModifiers(modifiers) : 0, key, kActions[action]});
}

namespace {

// Reads "policyList" rule by rule; the list runs in the input hook for every message, so its
// length is bounded.
template <typename Rule>
std::vector<Rule> ParsePolicyList(const CheckedCefDictionary& options,
                                  void (*parse)(const CheckedCefDictionary&, std::vector<Rule>&)) {
  std::vector<Rule> rules;
  CheckedCefList list;
  // Empty options and options without "policyList" both give an empty result and no error. For the
  // policy commands that means removing the rules the view has.
  if (options.Get()->GetSize() == 0 || !TryGetList(options, "policyList", list)) return rules;
  size_t count = list.Get()->GetSize();
  // The length is judged before any rule is parsed: 256 rules are accepted, 257 are refused
  // outright and not cut down to the limit.
  if (count > kMaxPolicyRules)
    ThrowError("policyList has " + std::to_string(count) + " rules; at most " +
                   std::to_string(kMaxPolicyRules) + " are allowed",
               kErrorConversionFailed);
  // The first bad rule throws out of the loop and the local vector goes with it, so callers get
  // either the complete list or an exception.
  for (size_t i = 0; i < count; ++i) parse(list.GetDictionary(i), rules);
  return rules;
}

}  // namespace

std::vector<PointerRuleSpec> ParsePointerPolicyList(const CheckedCefDictionary& options) {
  return ParsePolicyList<PointerRuleSpec>(options, ParsePointerPolicyRule);
}

std::vector<KeyboardRuleSpec> ParseKeyboardPolicyList(const CheckedCefDictionary& options) {
  return ParsePolicyList<KeyboardRuleSpec>(options, ParseKeyboardPolicyRule);
}

namespace {

// Pointer modes 0 to 3, keyboard modes 0 to 2.
struct PointerFamily {
  // The highest valid mode, inclusive. It bounds both what a page may set and what the getter
  // agrees to report, so a new mode has to be allowed here first.
  static constexpr int32_t kLastMode = 3;
  static int32_t Mode(BrowserView& view) { return view.GetPointerPropagationMode(); }
  static void SetMode(BrowserView& view, int32_t mode) { view.SetPointerPropagationMode(mode); }
};

struct KeyboardFamily {
  static constexpr int32_t kLastMode = 2;
  static int32_t Mode(BrowserView& view) { return view.GetKeyboardPropagationMode(); }
  static void SetMode(BrowserView& view, int32_t mode) { view.SetKeyboardPropagationMode(mode); }
};

// The family supplies the accessors and the range, and the name is a template argument, so one
// body serves both input families. The name must be an array with static storage, as a string
// literal cannot be a template argument.
template <typename Family, const char* name>
class GetPropagationMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      int32_t mode = Family::Mode(view);
      // Checks the view's own state, not page input: a mode outside the family's range fails the
      // command and is not passed on to the page.
      norvik::require(mode >= 0 && mode <= Family::kLastMode);
      results.SetInt(0, mode);
    }
  };

  std::string GetName() override { return name; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// The work is split by time: the old mode is captured and the new one validated when the request
// arrives, and the view changes only when the command runs.
template <typename Family, const char* name>
class SetPropagationMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command(int32_t previous, int32_t mode) : cef::Command(kSynchronous), previous(previous), mode(mode) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      Family::SetMode(view, mode);
      // Reports the captured mode, not the one just replaced. If a view is in mode 1 and requests
      // for 2 and then 3 both arrive before either command runs, both answer 1.
      results.SetInt(0, previous);
    }
    int32_t previous, mode;
  };

  std::string GetName() override { return name; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    // The mode the page sees as "previous" is the one when the request arrives.
    int32_t previous = Family::Mode(view);
    CheckedCefDictionary options = arguments.GetDictionary(0);
    // Without "defaultMode" the mode is 0, so an empty dictionary is a valid request that sets the
    // view to mode 0.
    int32_t mode = 0;
    if (options.HasKey("defaultMode")) {
      // Only an integer value is accepted; a value held as a double fails here even when it is
      // whole.
      norvik::require(options.Get()->GetType("defaultMode") == VTYPE_INT);
      mode = options.GetInt("defaultMode");
    }
    // The limit depends on the family: 3 is accepted for the pointer and refused for the keyboard.
    norvik::require(mode >= 0 && mode <= Family::kLastMode);
    return std::make_shared<Command>(previous, mode);
  }
};

// Pointer and keyboard rule lists: read when the request arrives, handed to the view in one step
// when the command runs (an empty list removes the family's rules; the mode stays).
struct PointerRules {
  using Rule = PointerPolicyRule;
  // The complete list is parsed and checked before the first policy rule is built from it. The
  // fields go to the constructor by position, so their order must follow the PointerPolicyRule
  // constructor.
  static std::vector<Rule> Parse(const CheckedCefDictionary& options) {
    std::vector<Rule> rules;
    for (const PointerRuleSpec& s : ParsePointerPolicyList(options))
      rules.emplace_back(s.eventKind, s.hasModifiers, s.modifiers, s.hasArea, s.area, s.action);
    return rules;
  }
  static void Set(BrowserView& view, std::vector<Rule>& rules) {
    view.SetPointerEventPropagationPolicy(rules);
  }
};

struct KeyboardRules {
  using Rule = KeyboardPolicyRule;
  static std::vector<Rule> Parse(const CheckedCefDictionary& options) {
    std::vector<Rule> rules;
    for (const KeyboardRuleSpec& s : ParseKeyboardPolicyList(options))
      rules.emplace_back(s.eventKind, s.hasModifiers, s.modifiers, s.key, s.action);
    return rules;
  }
  static void Set(BrowserView& view, std::vector<Rule>& rules) {
    view.SetKeyboardEventPropagationPolicy(rules);
  }
};

// Here Family is one of the two rule-list structs, which offer Rule, Parse and Set, and not one of
// the mode structs above.
template <typename Family, const char* name>
class SetPropagationPolicy : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(std::vector<typename Family::Rule> rules)
        : cef::Command(kSynchronous), rules(std::move(rules)) {}
    void Execute(BrowserView& view, CefArgumentList&) override { Family::Set(view, rules); }
    std::vector<typename Family::Rule> rules;
  };

  std::string GetName() override { return name; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    // Parsing happens while the request is handled, so a bad list fails before a command exists
    // and the view keeps its present rules.
    return std::make_shared<Command>(Family::Parse(SoleDictionaryArgument(arguments)));
  }
};

// These arrays serve as template arguments and as the names returned by GetName. They all have the
// same type, so the compiler will not notice one paired with the wrong family in the factories
// below.
constexpr char kSetPointerPolicy[] = "ibUiSetPointerEventPropagationPolicy";
constexpr char kSetKeyboardPolicy[] = "ibUiSetKeyboardEventPropagationPolicy";
constexpr char kGetPointerMode[] = "ibUiGetPointerPropagationMode";
constexpr char kSetPointerMode[] = "ibUiSetPointerPropagationMode";
constexpr char kGetKeyboardMode[] = "ibUiGetKeyboardPropagationMode";
constexpr char kSetKeyboardMode[] = "ibUiSetKeyboardPropagationMode";

}  // namespace

std::shared_ptr<ExtensionManager::RequestHandler> MakeGetPointerPropagationModeHandler() {
  return MakeHandler<GetPropagationMode<PointerFamily, kGetPointerMode>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPointerPropagationModeHandler() {
  return MakeHandler<SetPropagationMode<PointerFamily, kSetPointerMode>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetKeyboardPropagationModeHandler() {
  return MakeHandler<GetPropagationMode<KeyboardFamily, kGetKeyboardMode>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetKeyboardPropagationModeHandler() {
  return MakeHandler<SetPropagationMode<KeyboardFamily, kSetKeyboardMode>>();
}

// The policy handlers take PointerRules and KeyboardRules, while the mode handlers above take
// PointerFamily and KeyboardFamily; the structs are not interchangeable, as their members differ.
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPointerEventPropagationPolicyHandler() {
  return MakeHandler<SetPropagationPolicy<PointerRules, kSetPointerPolicy>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetKeyboardEventPropagationPolicyHandler() {
  return MakeHandler<SetPropagationPolicy<KeyboardRules, kSetKeyboardPolicy>>();
}

}  // namespace kst::cef
