// Key specifications read into keyboard values, and the modifier and event-kind conversions.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "command_input.h"
#include "key_specification.h"

namespace command_test {
namespace {

// keyChar and keyCode each win over key. Codes 48, 57, 65 and 90 become characters, codes such as
// 13 and 112 stay virtual keys, and 0, 32 and 97 are accepted but yield virtual key 0. Text is
// held to seven bytes, so ten letters keep their first seven.
TEST(KeySpecification, ReadsKeyCharKeyCodeOrKeyInThatOrder) {
  constexpr auto vk = norvik::KeyboardValue::virtualKey;
  constexpr auto utf8 = norvik::KeyboardValue::utf8;
  struct Case {
    const char* spec;
    norvik::KeyboardValue::Kind kind;
    int virtualKey;
    const char* text;
  } cases[] = {
      {R"({"keyChar": "a"})", utf8, 0, "a"},
      {R"({"keyCode": 65})", utf8, 0, "A"},
      {R"({"keyCode": 48})", utf8, 0, "0"},
      {R"({"keyCode": 57})", utf8, 0, "9"},
      {R"({"keyCode": 90})", utf8, 0, "Z"},
      {R"({"keyCode": 112})", vk, 112, ""},
      {R"({"keyCode": 123})", vk, 123, ""},
      {R"({"keyCode": 13.9})", vk, 13, ""},
      {R"({"keyCode": 33})", vk, 33, ""},
      {R"({"keyCode": 40})", vk, 40, ""},
      {R"({"keyCode": 32})", vk, 0, ""},
      {R"({"keyCode": 0})", vk, 0, ""},
      {R"({"keyCode": 97})", vk, 0, ""},
      {R"({"key": "x"})", utf8, 0, "x"},
      {R"({"keyCode": 9, "key": "x"})", vk, 9, ""},
      {R"({"keyChar": "b", "key": "x"})", utf8, 0, "b"},
      {R"({"keyChar": "abcdefghij"})", utf8, 0, "abcdefg"},
      // Seven bytes would end inside the euro sign: it is left out whole.
      {"{\"keyChar\": \"abcdef\xE2\x82\xAC\"}", utf8, 0, "abcdef"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.spec);
    norvik::KeyboardValue key =
        kst::ParseKeySpecification(CheckedCefDictionary(Json(c.spec)->GetDictionary()));
    // A value fills one side and leaves the other empty: 112 gives virtual key 112 with no text,
    // 65 gives "A" with virtual key 0.
    EXPECT_EQ(key.GetKind(), c.kind);
    EXPECT_EQ(key.GetVirtualKey(), c.virtualKey);
    EXPECT_EQ(key.GetUtf8(), c.text);
  }
}

// Names are case-sensitive, so "keychar" counts as absent. A value of the wrong JSON type gives
// code 1, and its text is not compared.
TEST(KeySpecification, RefusesAmbiguousMissingAndMistypedKeys) {
  struct Case {
    const char* spec;
    int code;
    const char* message;
  } cases[] = {
      {R"({"keyChar": "a", "keyCode": 65})", 1000, "Both keyCode and keyChar was specified"},
      {R"({})", 1000, "Neither keyCode nor keyChar was specified"},
      {R"({"keychar": "a"})", 1000, "Neither keyCode nor keyChar was specified"},
      {R"({"keyChar": 5})", 1, nullptr},
      {R"({"keyCode": "A"})", 1, nullptr},
      {R"({"key": true})", 1, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.spec);
    // Stays 0 when parsing does not throw. No row expects 0, so a specification accepted by
    // mistake fails the comparison below.
    int code = 0;
    std::string text;
    try {
      kst::ParseKeySpecification(CheckedCefDictionary(Json(c.spec)->GetDictionary()));
    } catch (...) {
      // Has to run inside the handler, while there is a current exception to read.
      GetCurrentExceptionInfo(code, text);
    }
    EXPECT_EQ(code, c.code);
    if (c.message) {
      EXPECT_EQ(text, c.message);
    }
  }
}

// Codes 32 and 97 both parse to virtual key 0 with no text. If such a value could match, two
// different unknown keys would count as the same one.
TEST(KeySpecification, AnUnknownKeyCodeIsKeptButMatchesNothing) {
  auto parse = [](const char* spec) {
    return kst::ParseKeySpecification(CheckedCefDictionary(Json(spec)->GetDictionary()));
  };
  EXPECT_FALSE(kst::IsMatchableKey(parse(R"({"keyCode": 32})")));
  EXPECT_FALSE(kst::IsMatchableKey(norvik::KeyboardValue()));
  EXPECT_TRUE(kst::IsMatchableKey(parse(R"({"keyCode": 112})")));
  EXPECT_TRUE(kst::IsMatchableKey(parse(R"({"keyChar": "a"})")));
}

// 15 is 8 + 4 + 2 + 1; dropping the 8 leaves 7, and 8 alone leaves 0.
TEST(WireConversions, KeepShiftControlAndAltAndTheKnownKinds) {
  EXPECT_EQ(kst::ToWireModifiers(15), 7);
  EXPECT_EQ(kst::ToWireModifiers(8), 0);
  EXPECT_EQ(kst::ToWireModifiers(5), 5);
  // The loop goes two past each end of the known kinds: -1, 0, 8 and 9 must give 0.
  for (int kind = -1; kind <= 9; ++kind)
    EXPECT_EQ(kst::ToWireEventKind(kind), kind >= 1 && kind <= 7 ? kind : 0);
}

}  // namespace
}  // namespace command_test
