// The descriptor JSON form against the simulated host, in both directions, and identifier texts.
#include <sstream>

#include "conversion_error.h"
#include "descriptor_json.h"
#include "host_value_fixture.h"

namespace halvyn_value::test {
namespace {

using ib::ActionDescriptorFacade;
using ib::ActionReferenceFacade;
using ib::json::JsonValue;

// Sends JSON text through host descriptors and references and back, then compares the resulting
// text, so a value has to survive both conversions. RoundTrip makes the full loop for a
// descriptor, while Text prints without indentation to keep expectations on one line. Other tests
// stop halfway to look at the host value, or enter from a CEF dictionary instead of text.
// Conversions that must fail run inside CodeOf, whose result is compared with an error code.
std::string Text(const JsonValue& v) {
  std::string out;
  v.ToString(out, false);
  return out;
}

// The output is built from the descriptor alone, so its spelling and member order may differ from
// the input even when no value is lost.
std::string RoundTrip(const std::string& json) {
  ActionDescriptorFacade d = ActionDescriptorFacade::FromJsonValue(ParseJsonText(json));
  JsonValue back;
  ib::DescriptorToJsonValue(d, back);
  return Text(back);
}

using DescriptorJson = HostValueTest;

// After the dollar an identifier is padded with spaces or cut to four characters: $ab is read as
// 'ab' plus two spaces, and $abcdef as 'abcd'. Writing drops the trailing spaces again.
TEST_F(DescriptorJson, IdentifiersUseTextIdsOrTheDollarForm) {
  EXPECT_EQ(ib::IDToString(K("Lyr ")), "layer");
  EXPECT_EQ(ib::IDToString(IB_FOURCC('a', 'b', ' ', ' ')), "$ab");
  EXPECT_EQ(ib::IDToString(K("Pth ")), "$Pth");
  // A zero byte ends the text, so the 'c' and 'd' behind it are lost and the text no longer leads
  // back to this identifier.
  EXPECT_EQ(ib::IDToString(IB_FOURCC('a', 0, 'c', 'd')), "$a");
  // Length counts characters, not UTF-8 bytes: the single byte E9 is written as C3 A9, and reading
  // turns those two bytes back into one before padding.
  EXPECT_EQ(ib::IDToString(IB_FOURCC('\xE9', 't', 'e', ' ')), "$\xC3\xA9te");
  EXPECT_EQ(ib::StringToID("$ab"), IB_FOURCC('a', 'b', ' ', ' '));
  EXPECT_EQ(ib::StringToID("$abcdef"), K("abcd"));
  EXPECT_EQ(ib::StringToID("$"), K("    "));
  // Empty and null text both give 0, unlike a lone dollar, which gives four spaces.
  EXPECT_EQ(ib::StringToID(""), 0u);
  EXPECT_EQ(ib::StringToID(nullptr), 0u);
  EXPECT_EQ(ib::StringToID("$\xC3\xA9te"), IB_FOURCC('\xE9', 't', 'e', ' '));
  EXPECT_EQ(ib::StringToID("layer"), K("Lyr "));
  // A text that has no identifier yet gets one on first use, and that identifier maps back to the
  // same text.
  IBKey fresh = ib::StringToID("somethingOnlyThisTestSays");
  EXPECT_EQ(ib::IDToString(fresh), "somethingOnlyThisTestSays");
}

// Two cases come back changed. The codes $Ordn and $Trgt return under their text names, and the
// members inside an object's _value move up into the object itself.
TEST_F(DescriptorJson, ReservedKeysBecomeHostValuesAndComeBack) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"_obj":"$abcd","x":{"_obj":"$abcd","y":1}})", R"({"_obj":"$abcd","x":{"_obj":"$abcd","y":1}})"},
      {R"({"e":{"_enum":"$Ordn","_value":"$Trgt"}})", R"({"e":{"_enum":"ordinal","_value":"targetEnum"}})"},
      {R"({"u":{"_unit":"percentUnit","_value":50}})", R"({"u":{"_unit":"percentUnit","_value":50}})"},
      {R"({"c":{"_class":"layer"},"n":null})", R"({"c":{"_class":"layer"},"n":null})"},
      {R"({"l":[1,"a",true,[2]]})", R"({"l":[1,"a",true,[2]]})"},
      {R"({"o":{"_obj":"layer","_value":{"name":"bg"}}})", R"({"o":{"_obj":"layer","name":"bg"}})"},
      {R"({"p":{"_path":"/tmp/a b"}})", R"({"p":{"_path":"/tmp/a b"}})"},
  };
  for (auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

TEST_F(DescriptorJson, NumbersAreStoredAsDoublesAndIntegersReadAsNumbers) {
  ActionDescriptorFacade d = ActionDescriptorFacade::FromJsonValue(ParseJsonText(R"({"n":3})"));
  // A whole number in JSON is still stored as a float, so the integer type has to be put directly
  // below to be tested.
  EXPECT_EQ(d.GetType(ib::StringToID("n")), kIBTypeFloat);
  d.PutInteger(K("int "), 3);
  d.PutData(K("data"), "xy");  // raw data has no JSON form
  JsonValue back;
  ib::DescriptorToJsonValue(d, back);
  // Float and integer both print as a plain 3. The members come out by key and not by insertion: n
  // was put first, yet $int leads.
  EXPECT_EQ(Text(back), R"({"$int":3,"n":3})");
}

TEST_F(DescriptorJson, ReferencesKeepTheirElementOrder) {
  JsonValue v = ParseJsonText(R"({"target":{"_ref":[{"_ref":"layer","_enum":"ordinal","_value":"targetEnum"},
                                            {"_ref":"document","_id":7}]}})");
  ActionDescriptorFacade d = ActionDescriptorFacade::FromJsonValue(v);
  ActionReferenceFacade r = d.GetReference(ib::StringToID("target"));
  // The facade stands on the first array element, and GetContainer steps to the next one, here
  // from the layer to the document.
  EXPECT_EQ(r.GetForm(), kIBFormEnumerated);
  EXPECT_EQ(r.GetContainer().GetIdentifier(), 7u);
  JsonValue back;
  ib::ReferenceToJsonValue(r, back);
  EXPECT_EQ(
      Text(back),
      R"({"_ref":[{"_enum":"ordinal","_ref":"layer","_value":"targetEnum"},{"_id":7,"_ref":"document"}]})");
  ActionReferenceFacade prop =
      ib::ReferenceFromJsonValue(ParseJsonText(R"({"_property":"name","_ref":null})"));
  EXPECT_EQ(prop.GetDesiredClass(), K("Prpr"));
  // 4000000000 is above the signed 32-bit maximum of 2147483647 but fits an unsigned identifier,
  // so it must not turn negative or be refused. The -1 below is refused as a bad argument.
  ActionReferenceFacade big =
      ib::ReferenceFromJsonValue(ParseJsonText(R"({"_ref":"layer","_id":4000000000})"));
  EXPECT_EQ(big.GetIdentifier(), 4000000000u);
  EXPECT_EQ(CodeOf([&] { ib::ReferenceFromJsonValue(ParseJsonText(R"({"_ref":"layer","_id":-1})")); }), 1000);
}

TEST_F(DescriptorJson, CefDictionariesAreReadThroughTheSameForm) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("count", 2);
  CefRefPtr<CefDictionaryValue> e = CefDictionaryValue::Create();
  e->SetString("_enum", "$Ordn");
  dict->SetDictionary("mode", e);
  // Code 1 with the key's name in the text shows that the failure came from reading the
  // dictionary, not from the host.
  std::string text;
  // "_value" is missing: the checked read names the key
  EXPECT_EQ(CodeOf([&] { ib::DeserializeDescriptor(dict); }, &text), 1);
  EXPECT_NE(text.find("_value"), std::string::npos) << text;
  // Without the incomplete enum the same dictionary converts, and its integer 2 is read as the
  // float 2.0, just as a JSON number would be.
  dict->Remove("mode");
  ActionDescriptorFacade d = ib::DeserializeDescriptor(dict);
  EXPECT_EQ(d.GetFloat(ib::StringToID("count")), 2.0);
  ActionReferenceFacade r = ib::ReferenceFromJsonValue(ParseJsonText(R"({"_ref":"layer","_index":2})"));
  CefRefPtr<CefDictionaryValue> out = ib::ReferenceToCefDictionary(r);
  EXPECT_EQ(out->GetInt("_index"), 2);
  EXPECT_EQ(out->GetString("_ref").ToString(), "layer");
}

TEST_F(DescriptorJson, NestingFromTheRendererIsBounded) {
  std::string deep;
  // 600 nested objects lie beyond the limit of 500 that the error text has to mention.
  for (int i = 0; i < 600; ++i) deep += R"({"k":)";
  deep += "1" + std::string(600, '}');
  JsonValue v;
  ib::json::JsonParseError e;
  std::istringstream in(deep);
  // Parsing must succeed first, so that the 1050 below can come only from the conversion.
  ASSERT_TRUE(ib::json::ParseJson(v, in, e, 0, 0));  // the text itself has no limit here
  std::string text;
  EXPECT_EQ(CodeOf([&] { ActionDescriptorFacade::FromJsonValue(v); }, &text), 1050);
  EXPECT_NE(text.find("500"), std::string::npos);
}

TEST_F(DescriptorJson, JsonTextOfADescriptorIsWrittenCompactOrPretty) {
  ActionDescriptorFacade d =
      ActionDescriptorFacade::FromJsonValue(ParseJsonText(R"({"_obj":"layer","name":"bg"})"));
  std::ostringstream compact, pretty;
  ib::WriteDescriptorJsonText(d, compact, false);
  ib::WriteDescriptorJsonText(d, pretty, true);
  EXPECT_EQ(compact.str(), R"({"_obj":"layer","name":"bg"})");
  // Pretty output indents by four spaces and ends at the closing brace without a final newline.
  EXPECT_EQ(pretty.str(), "{\n    \"_obj\": \"layer\",\n    \"name\": \"bg\"\n}");
}

}  // namespace
}  // namespace halvyn_value::test
