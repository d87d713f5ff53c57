// The UI group's input propagation commands: modes and rule lists of the calling view.
#include "command_fixture.h"
#include "propagation_rules.h"

namespace command_test {
namespace {

using Propagation = CommandTest;

// Checks how a view's pointer and keyboard propagation modes and rule lists are set, through the
// page commands first and then by calling the two list parsers directly. Options builds a parser's
// input from JSON text, and Failure turns a thrown exception into the code and text a page would
// get. Modes and rules are held apart, as are the pointer and keyboard families, so changing one
// must leave the others alone. A list is taken whole or refused whole, which is why a refused
// request is followed by a look at the rules already held.
CheckedCefDictionary Options(const std::string& json) {
  // The copy stands apart from the temporary parsed value. Passing false keeps empty children, so
  // an empty policyList or an area of {} reaches the parser as written.
  return CheckedCefDictionary(Json(json)->GetDictionary()->Copy(false));
}

// The code and text a failure gives the page; 0 when nothing failed.
template <typename F>
std::pair<int, std::string> Failure(F f) {
  try {
    f();
  } catch (...) {
    int code = 0;
    std::string text;
    // Has to run inside the catch block, where the thrown exception is still the current one.
    GetCurrentExceptionInfo(code, text);
    return {code, text};
  }
  return {0, ""};
}

TEST_F(Propagation, ModesAnswerTheModeWhenTheRequestArrived) {
  EXPECT_EQ(JsonText(Call("ibUiGetPointerPropagationMode", Json("[1]")->GetList()).Result(0)), "0");
  EXPECT_EQ(JsonText(Call("ibUiGetKeyboardPropagationMode", Json("[]")->GetList()).Result(0)), "0");
  Reply reply = Call("ibUiSetPointerPropagationMode", Json(R"([{"defaultMode": 3}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  // A setter answers the mode it replaced, 0 here, and not the new one.
  EXPECT_EQ(JsonText(reply.Result(0)), "0");
  EXPECT_EQ(view_->GetPointerPropagationMode(), 3);
  EXPECT_EQ(JsonText(Call("ibUiGetPointerPropagationMode", Json("[]")->GetList()).Result(0)), "3");
  // {} sets mode 0.
  EXPECT_EQ(JsonText(Call("ibUiSetPointerPropagationMode", Json("[{}]")->GetList()).Result(0)), "3");
  EXPECT_EQ(view_->GetPointerPropagationMode(), 0);

  // The keyboard mode still starts at 0 although the pointer mode was changed above: the two are
  // separate.
  EXPECT_EQ(
      JsonText(Call("ibUiSetKeyboardPropagationMode", Json(R"([{"defaultMode": 2}])")->GetList()).Result(0)),
      "0");
  EXPECT_EQ(view_->GetKeyboardPropagationMode(), 2);

  // Two requests queued before either runs both answer the mode they found.
  Send("ibUiSetPointerPropagationMode", Json(R"([{"defaultMode": 1}])")->GetList(), 901);
  Send("ibUiSetPointerPropagationMode", Json(R"([{"defaultMode": 2}])")->GetList(), 902);
  // The mode was 0 when both requests were queued. Reading the old mode as each one runs would
  // make the second answer 1, so it is captured on arrival; the modes are still applied in order,
  // which leaves 2.
  RunIdleTurns();
  EXPECT_EQ(JsonText(ReplyTo(901).Result(0)), "0");
  EXPECT_EQ(JsonText(ReplyTo(902).Result(0)), "0");
  EXPECT_EQ(view_->GetPointerPropagationMode(), 2);

  // Refused modes leave the view as it was.
  const Refusal cases[] = {
      {"ibUiSetPointerPropagationMode", R"([{"defaultMode": 1.5}])", 1, "require failed"},
      {"ibUiSetPointerPropagationMode", R"([{"defaultMode": 4}])", 1, "require failed"},
      {"ibUiSetPointerPropagationMode", R"([{"defaultMode": -1}])", 1, "require failed"},
      {"ibUiSetKeyboardPropagationMode", R"([{"defaultMode": 3}])", 1, "require failed"},
      {"ibUiSetKeyboardPropagationMode", R"([{"defaultMode": "1"}])", 1, "require failed"},
      {"ibUiSetPointerPropagationMode", "[3]", 1000,
       "Incorrect type of argument #1. Expected type: dictionary actual type:integer"},
      {"ibUiSetKeyboardPropagationMode", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
  };
  ExpectRefusals(cases);
  // Pointer mode 4 and keyboard mode 3 are the first values past the highest ones taken above, 3
  // and 2. A fraction or a numeric string is refused too instead of being converted.
  EXPECT_EQ(view_->GetPointerPropagationMode(), 2);
  EXPECT_EQ(view_->GetKeyboardPropagationMode(), 2);
}

TEST_F(Propagation, PolicyCommandsReplaceTheViewsRulesOnlyWhenTheListIsValid) {
  // A reference to the view's own state, so the later checks see each command's effect without
  // fetching it again.
  const kst::cef::InputPropagation& p = view_->GetInputPropagation();
  Reply r =
      Call("ibUiSetPointerEventPropagationPolicy", Json(R"([{"policyList": [{"eventKind": 7, "action": 1},
                                          {"eventKind": 1, "modifiers": 2, "area": [1, 2, 30, 40], "action": 0}]}])")
                                                       ->GetList());
  ASSERT_EQ(r.error, 0) << r.message;
  ASSERT_EQ(p.GetPointerPolicy().rules.size(), 2u);
  EXPECT_EQ(p.GetPointerPolicy().rules[0].eventKind, 7);
  EXPECT_EQ(p.GetPointerPolicy().rules[0].action, 1);
  EXPECT_TRUE(p.GetPointerPolicy().rules[1].matchModifiers);
  EXPECT_TRUE(p.GetPointerPolicy().rules[1].hasArea);
  // An area is left, top, width, height, so the 40 is a height and not a bottom edge.
  EXPECT_EQ(p.GetPointerPolicy().rules[1].area.GetHeight(), 40);

  r = Call("ibUiSetKeyboardEventPropagationPolicy",
           Json(R"([{"policyList": [{"eventKind": 2, "keyChar": "a", "action": 0}]}])")->GetList());
  ASSERT_EQ(r.error, 0) << r.message;
  ASSERT_EQ(p.GetKeyboardPolicy().rules.size(), 1u);
  EXPECT_EQ(p.GetKeyboardPolicy().rules[0].action, 3);  // by focus

  // A bad rule refuses the whole request and keeps the rules the view has.
  r = Call(
      "ibUiSetPointerEventPropagationPolicy",
      Json(R"([{"policyList": [{"eventKind": 1, "action": 1}, {"eventKind": 2, "action": 1}]}])")->GetList());
  // The first rule of this list is valid. Storing rules as they are read would leave one new rule
  // in place of the two held, so the whole list is parsed before anything is replaced.
  EXPECT_EQ(r.error, 1050);
  EXPECT_EQ(r.message, "unsupported value for pointerEvent('eventKind'):2");
  EXPECT_EQ(p.GetPointerPolicy().rules.size(), 2u);

  // No list removes the family's rules and leaves the mode.
  view_->SetPointerPropagationMode(2);
  // The mode was made 2 just before so that a reset to 0 would show; the keyboard rule must
  // survive as well.
  ASSERT_EQ(Call("ibUiSetPointerEventPropagationPolicy", Json("[{}]")->GetList()).error, 0);
  EXPECT_TRUE(p.GetPointerPolicy().rules.empty());
  EXPECT_EQ(view_->GetPointerPropagationMode(), 2);
  EXPECT_EQ(p.GetKeyboardPolicy().rules.size(), 1u);
}

TEST(PropagationRules, PointerRulesAreReadInOrder) {
  std::vector<kst::cef::PointerRuleSpec> rules = kst::cef::ParsePointerPolicyList(Options(R"({"policyList": [
      {"eventKind": 1, "action": 2, "area": [10, 20.5, 30, 40]},
      {"eventKind": 5, "modifiers": 15, "action": 0},
      {"eventKind": 7, "action": 1}]})"));
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].eventKind, 1);
  EXPECT_TRUE(rules[0].hasArea);
  EXPECT_EQ(rules[0].area.GetLeft(), 10);
  EXPECT_EQ(rules[0].area.GetTop(), 20.5);
  EXPECT_EQ(rules[0].area.GetWidth(), 30);
  EXPECT_EQ(rules[0].area.GetHeight(), 40);
  EXPECT_FALSE(rules[0].hasModifiers);
  EXPECT_EQ(rules[0].action, 2);
  EXPECT_EQ(rules[1].eventKind, 5);
  EXPECT_TRUE(rules[1].hasModifiers);
  // Modifiers keep their three low bits: 15 & 7 = 7.
  EXPECT_EQ(rules[1].modifiers, 7);
  EXPECT_FALSE(rules[1].hasArea);
  EXPECT_EQ(rules[1].action, 0);
  EXPECT_EQ(rules[2].action, 1);
  // No list, an empty list and a dictionary with other keys all mean no rules, not an error.
  EXPECT_TRUE(kst::cef::ParsePointerPolicyList(Options("{}")).empty());
  EXPECT_TRUE(kst::cef::ParsePointerPolicyList(Options(R"({"policyList": []})")).empty());
  EXPECT_TRUE(kst::cef::ParsePointerPolicyList(Options(R"({"other": 1})")).empty());

  struct Case {
    const char* rule;
    int error;
    const char* message;
  } cases[] = {
      {R"({"eventKind": 2, "action": 1})", 1050, "unsupported value for pointerEvent('eventKind'):2"},
      // The event kind is read first.
      {R"({"eventKind": 9, "action": 7})", 1050, "unsupported value for pointerEvent('eventKind'):9"},
      {R"({"eventKind": 1, "action": 3})", 1050, "incorrect action value received: 3"},
      {R"({"eventKind": 1, "action": 1, "area": [10, 20, 30]})", 1050,
       "rect list value did not have 4 values. It had: 3"},
      {R"({"eventKind": 1, "action": 1, "area": [0, "a", 1, 1]})", 1050,
       "format for 'top' in rect list was not of the expected type"},
      {R"({"eventKind": 1, "action": 1, "area": [0, 0, 1, null]})", 1050,
       "format for 'height' in rect list was not of the expected type"},
      {R"({"eventKind": 1, "action": 1, "area": {}})", 1,
       "Attempt to extract key: area as: list actual type is: dictionary"},
      {R"({"action": 1})", 1, "key: eventKind does not exist"},
      {R"({"eventKind": 1})", 1, "key: action does not exist"},
      {R"({"eventKind": 1, "action": 1, "modifiers": "shift"})", 1,
       "Attempt to extract key: modifiers as: integer actual type is: string"},
      {"3", 1, "Attempt to extract index: 1 as: dictionary actual type is: integer"},
  };
  // Each bad rule goes behind a valid one, so a parser that stopped after the first rule would be
  // caught, and the entry that is not a dictionary is reported at index 1. Missing keys and keys
  // of the wrong type give code 1; unsupported values and bad entries within an area give 1050.
  for (auto& c : cases) {
    SCOPED_TRACE(c.rule);
    auto failure = Failure([&] {
      kst::cef::ParsePointerPolicyList(
          Options(std::string(R"({"policyList": [{"eventKind": 7, "action": 2}, )") + c.rule + "]}"));
    });
    EXPECT_EQ(failure.first, c.error);
    EXPECT_EQ(failure.second, c.message);
  }
}

TEST(PropagationRules, KeyboardRulesMapTheirActionsAndKeys) {
  std::vector<kst::cef::KeyboardRuleSpec> rules =
      kst::cef::ParseKeyboardPolicyList(Options(R"({"policyList": [
      {"eventKind": 2, "action": 0, "keyCode": 112},
      {"eventKind": 3, "action": 3, "keyChar": "a", "modifiers": 9},
      {"eventKind": 2, "action": 1, "key": "z"},
      {"eventKind": 2, "action": 2, "keyCode": 65}]})"));
  ASSERT_EQ(rules.size(), 4u);
  // Keyboard actions are renumbered: 0 becomes 3 and 3 becomes 4, while 1 and 2 stay. A stored
  // action must therefore not be compared with the page's number.
  EXPECT_EQ(rules[0].action, 3);
  EXPECT_EQ(rules[0].key, norvik::KeyboardValue(112));
  EXPECT_FALSE(rules[0].hasModifiers);
  EXPECT_EQ(rules[1].action, 4);
  EXPECT_EQ(rules[1].eventKind, 3);
  EXPECT_TRUE(rules[1].hasModifiers);
  // 9 is 8 + 1; the 8 lies outside the bits kept, leaving 1.
  EXPECT_EQ(rules[1].modifiers, 1);
  EXPECT_EQ(rules[1].key, norvik::KeyboardValue("a"));
  EXPECT_EQ(rules[2].action, 1);
  EXPECT_EQ(rules[2].key, norvik::KeyboardValue("z"));
  EXPECT_EQ(rules[3].action, 2);
  // The key code 65 equals the character A, so a rule may name this key either way; the match is
  // with the capital letter.
  EXPECT_EQ(rules[3].key, norvik::KeyboardValue("A"));

  struct Case {
    const char* rule;
    int error;
    const char* message;
  } cases[] = {
      {R"({"eventKind": 1, "action": 1, "key": "a"})", 1050,
       "incorrect value of keyboardEvent('eventKind'): 1"},
      {R"({"eventKind": 5, "action": 9, "key": "a"})", 1050,
       "incorrect value of keyboardEvent('eventKind'): 5"},
      {R"({"eventKind": 2, "action": 4, "key": "a"})", 1050, "incorrect action value received: 4"},
      {R"({"eventKind": 2, "action": 1})", 1000, "Neither keyCode nor keyChar was specified"},
      {R"({"eventKind": 2, "action": 1, "keyChar": "a", "keyCode": 65})", 1000,
       "Both keyCode and keyChar was specified"},
  };
  // An unsupported kind is reported even when the action is bad too, as with kind 5 and action 9.
  // A rule names its key by either a code or a character: neither and both are refused.
  for (auto& c : cases) {
    SCOPED_TRACE(c.rule);
    auto failure = Failure([&] {
      kst::cef::ParseKeyboardPolicyList(Options(std::string(R"({"policyList": [)") + c.rule + "]}"));
    });
    EXPECT_EQ(failure.first, c.error);
    EXPECT_EQ(failure.second, c.message);
  }
}

// The rules run in the input hook for every message: a list beyond the cap is refused whole.
TEST(PropagationRules, RuleListsAreCapped) {
  auto list = [](size_t n, const char* rule) {
    std::string text = R"({"policyList": [)";
    // The comma goes before each rule but the first, so n = 0 would still give a valid empty list.
    for (size_t i = 0; i < n; ++i) text += std::string(i ? "," : "") + rule;
    return text + "]}";
  };
  const size_t cap = kst::cef::kMaxPolicyRules;
  // Exactly the cap is still accepted; one rule more is refused, with both numbers in the text.
  EXPECT_EQ(kst::cef::ParsePointerPolicyList(Options(list(cap, R"({"eventKind": 1, "action": 1})"))).size(),
            cap);
  auto failure = Failure(
      [&] { kst::cef::ParsePointerPolicyList(Options(list(cap + 1, R"({"eventKind": 1, "action": 1})"))); });
  EXPECT_EQ(failure.first, 1050);
  EXPECT_EQ(failure.second, "policyList has " + std::to_string(cap + 1) + " rules; at most " +
                                std::to_string(cap) + " are allowed");
  failure = Failure([&] {
    kst::cef::ParseKeyboardPolicyList(Options(list(cap + 1, R"({"eventKind": 2, "action": 1, "key": "a"})")));
  });
  EXPECT_EQ(failure.first, 1050);
}

}  // namespace
}  // namespace command_test
