// The JSON value tree: parsing with limits, typed access, the integer and number faults, writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json_provider.h"
#include "json_value.h"

namespace {

using ib::json::JsonKind;
using ib::json::JsonParseError;
using ib::json::JsonValue;

// The defaults suit ordinary documents: up to 500 levels of limit and no check on array length. A
// limit of 0 switches its check off, for depth as well as for arrays, which is why the failure
// tests below can pass 0, 0 and still nest three levels.
bool Parse(const std::string& text, JsonValue& out, JsonParseError& error, size_t depth = 500,
           size_t array = 0) {
  std::istringstream in(text);
  return ib::json::ParseJson(out, in, error, depth, array);
}

std::string Write(const JsonValue& v, bool pretty = false) {
  std::string out;
  v.ToString(out, pretty);
  return out;
}

// A limit of n admits n + 1. With depth 2 the three levels of [[[1]]] pass, with depth 1 they
// fail; with array limit 2 three elements pass and the fourth fails. A bare number or string is
// refused as a root whatever the limits.
TEST(JsonValue, ParseLimitsCountNestingAndArrayLength) {
  struct Case {
    const char* text;
    size_t depth, array;
    bool ok;
    const char* message;
  } cases[] = {
      {"[[[1]]]", 1, 0, false, "The number of nested objects has exceeded the limit."},
      {"[[[1]]]", 2, 0, true, ""},
      {"[1,2,3]", 0, 2, true, ""},
      {"[1,2,3,4]", 0, 2, false, "The number of objects in the array has exceeded the limit."},
      {"42", 0, 0, false, "The document root must be an object or an array"},
      {"\"text\"", 0, 0, false, "The document root must be an object or an array"},
      {"{\"a\":}", 0, 0, false, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue v;
    JsonParseError e;
    EXPECT_EQ(Parse(c.text, v, e, c.depth, c.array), c.ok);
    if (!c.ok && c.message) {
      EXPECT_EQ(e.message, c.message);
    }
    // The row without a message pins the error position instead. In {"a":} the parser stops at the
    // closing brace, where a value should be, and that is offset 5 counted from 0.
    if (!c.ok && !c.message) {
      EXPECT_EQ(e.position, 5u);
    }
  }
}

// This is the same n + 1 rule at the default limit of 500: 501 nested arrays parse, and one more
// pair of brackets makes 502 and fails.
TEST(JsonValue, ADocumentMayNestOneLevelMoreThanItsLimit) {
  std::string deep = std::string(501, '[') + std::string(501, ']');
  JsonValue v;
  JsonParseError e;
  EXPECT_TRUE(Parse(deep, v, e));
  EXPECT_FALSE(Parse("[" + deep + "]", v, e));
}

TEST(JsonValue, DuplicateKeysKeepTheLastAndEmptyNamesAreMembers) {
  JsonValue v;
  JsonParseError e;
  ASSERT_TRUE(Parse(R"({"a":1,"a":2})", v, e));
  // The size is checked before any Member call, because Member on a tree that can be changed adds
  // a key it does not find and could hide a wrong count.
  EXPECT_EQ(v.GetObject().size(), 1u);
  EXPECT_EQ(v.Member("a").GetNumber(), 2);
  ASSERT_TRUE(Parse(R"({"":"x"})", v, e));
  EXPECT_EQ(v.Member("").GetString(), "x");
}

TEST(JsonValue, MembersAreInKeyOrderAtEveryLevelWithTheLastDuplicate) {
  JsonValue v;
  JsonParseError e;
  ASSERT_TRUE(Parse(R"({"b":{"z":1,"y":[{"k":2,"j":3,"k":4}],"z":5},"a":[{"c":6,"b":7}],"\u00e9":8,"B":9})", v,
                    e));
  EXPECT_EQ(Write(v), R"({"B":9,"a":[{"b":7,"c":6}],"b":{"y":[{"j":3,"k":4}],"z":5},"é":8})");
  // The reference gives access to the tree's own members, so the insert and erase made through it
  // show up in the later Write(v). Lookup covers this one level only: "c" exists inside "a" but is
  // not found here.
  JsonValue::Object& o = v.GetObject();
  EXPECT_EQ(o.find("b")->second.Member("z").GetNumber(), 5);
  EXPECT_TRUE(o.find("c") == o.end());
  EXPECT_EQ(o.count("B"), 1u);
  o["aa"] = JsonValue(1.0);  // inserted between "a" and "b"
  EXPECT_EQ(o.erase("a"), 1u);
  EXPECT_EQ(Write(v), R"({"B":9,"aa":1,"b":{"y":[{"j":3,"k":4}],"z":5},"é":8})");
}

// Objects of every size come out as the tree built member by member in the order read would be.
TEST(JsonValue, ObjectsOfAnySizeAreInKeyOrderWithTheLastDuplicate) {
  for (int members : {1, 3, 32, 33, 100}) {
    SCOPED_TRACE(members);
    std::string text = "{";
    JsonValue expected(JsonValue::Object{});
    // Read in descending order, the first key again at the end, and keys that are prefixes of others.
    for (int i = members - 1; i >= -1; --i) {
      // The extra pass with i = -1 repeats the first key with a new value. For 3 members the text
      // holds kxx2:[2], kx1:[1], k0:[0] and then kxx2:[-1], so three members must remain and kxx2
      // must hold [-1].
      const int k = i < 0 ? members - 1 : i;
      const std::string key = "k" + std::string(static_cast<size_t>(k % 3), 'x') + std::to_string(k);
      text += (i == members - 1 ? "\"" : ",\"") + key + "\":[" + std::to_string(i) + "]";
      // Assigning through Member adds a new key or overwrites the old value, so the expected tree
      // follows the last-duplicate rule without going through the parser.
      expected.Member(key) = JsonValue(JsonValue::Array{JsonValue(static_cast<double>(i))});
    }
    text += "}";
    JsonValue v;
    JsonParseError e;
    ASSERT_TRUE(Parse(text, v, e)) << e.message;
    // Equality is tested apart from the text, so a tree that prints correctly but compares wrongly
    // is caught too.
    EXPECT_EQ(v, expected);
    EXPECT_EQ(Write(v), Write(expected));
    EXPECT_EQ(v.GetObject().size(), static_cast<size_t>(members));
  }
}

// Trees own their parts: a part taken out lives on after its document, a tree may be dropped on
// another thread than the one that parsed it, and one may outlive the thread's own block cache.
TEST(JsonValue, TreesLiveIndependentlyOfTheDocumentAndTheThreadThatBuiltThem) {
  const std::string text = R"({"a":{"b":[1,{"c":"a string longer than the short form"}]},"d":[[],{}]})";
  JsonValue part;
  {
    JsonValue root;
    JsonParseError e;
    ASSERT_TRUE(Parse(text, root, e));
    // The subtree is moved out before root goes out of scope. The long string inside must stay
    // readable afterwards, so the part may not lean on memory that is freed with root.
    part = std::move(root.Member("a"));
  }
  EXPECT_EQ(Write(part), R"({"b":[1,{"c":"a string longer than the short form"}]})");

  JsonValue built;
  std::thread([&] {
    JsonParseError e;
    // The parse result is not checked inside the thread; a failure would show up as different text
    // after the join. The join also has to come before built is read, since both threads use it.
    Parse(text, built, e);
  }).join();
  // The source text can serve as the expected output because it has no spaces and its keys are
  // already in order at both object levels.
  EXPECT_EQ(Write(built), text);
  built = JsonValue();  // freed here, into this thread's cache

  std::string written;
  std::thread([&] {
    // Made before the thread's block cache, so destroyed after it at the thread's end.
    thread_local JsonValue held;
    held = JsonValue(JsonValue::Object{});
    for (int round = 0; round < 3; ++round) {
      JsonValue scratch;
      JsonParseError e;
      Parse(text, scratch, e);
      // This is a copy, and scratch is destroyed at the end of each round, so held must own every
      // node it keeps. Round 2 is read back below to confirm it.
      held.Member(std::to_string(round)) = scratch;
    }
    written = Write(held.Member("2"));
  }).join();
  EXPECT_EQ(written, text);
}

// A failed parse leaves what was read up to the failure, each open container with what it holds.
TEST(JsonValue, AFailedParseKeepsWhatWasBuiltSoFar) {
  struct Case {
    const char* text;
    size_t depth, array;
    const char* kept;
  } cases[] = {
      {R"({"a":1,"b":[1,{"c":true,"d":x)", 0, 0, R"({"a":1,"b":[1,{"c":true}]})"},
      {R"({"a":1,"b":[1,2,3,4]})", 0, 2, R"({"a":1,"b":[1,2,3]})"},
      {R"([[1,[2,[3]]]])", 2, 0, R"([[1,[2,[]]]])"},
      {R"({"k":"v","k":)", 0, 0, R"({"k":"v"})"},
  };
  // Row by row: "d" is dropped because its value never parsed. The third element stays although
  // the fourth breaks the limit of 2. The array at the fourth level is already in place, but
  // empty, when depth 2 is exceeded. The old value of "k" survives because its duplicate has no
  // value yet.
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue v;
    JsonParseError e;
    EXPECT_FALSE(Parse(c.text, v, e, c.depth, c.array));
    EXPECT_EQ(Write(v), c.kept);
  }
}

TEST(JsonValue, GetIntegerRoundsHalfAwayAndRefusesWhatDoesNotFit) {
  // Halves move away from zero in both directions, so 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(JsonValue(2.5).GetInteger(), 3);
  EXPECT_EQ(JsonValue(-2.5).GetInteger(), -3);
  EXPECT_EQ(JsonValue(2147483647.0).GetInteger(), 2147483647);
  // The range applies to the rounded value: 2147483647.5 would become 2147483648, one above the
  // largest 32-bit integer. 4294967297 is 2^32 + 1, which would turn into 1 if only its low 32
  // bits were kept.
  for (double bad : {4294967297.0, 2147483647.5, -2147483649.0, 1e300, std::nan(""),
                     std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(JsonValue(bad).GetInteger(), norvik::Exception);
  }
  // A string is not converted even if it spells a number; that is a wrong kind, reported with a
  // different exception type than a number that does not fit.
  EXPECT_THROW(JsonValue("3").GetInteger(), norvik::serialize::MismatchedType);
}

TEST(JsonValue, WrongKindAndOutOfRangeIndexThrow) {
  JsonValue s("text");
  EXPECT_THROW(s.GetNumber(), norvik::serialize::MismatchedType);
  JsonValue a(JsonValue::Array{JsonValue(1.0)});
  EXPECT_THROW(a.At(1), std::out_of_range);
  EXPECT_THROW(a.At(-1), std::out_of_range);
  EXPECT_EQ(a.At(0).GetNumber(), 1.0);
}

TEST(JsonValue, NumbersAreWrittenInTheirShortestRoundTripForm) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {{0.1, "0.1"},   {1e20, "1e+20"}, {1234567, "1234567"},
               {-0.5, "-0.5"}, {3, "3"},        {1.0 / 3, "0.3333333333333333"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The number is wrapped in an array because the text is parsed again below, and the parser
    // refuses a bare number as the document root.
    JsonValue a(JsonValue::Array{JsonValue(c.d)});
    EXPECT_EQ(Write(a), std::string("[") + c.text + "]");
    JsonValue back;
    JsonParseError e;
    ASSERT_TRUE(Parse(Write(a), back, e));
    // Exact equality is intended: the shortest form must still read back as the very same double,
    // even for 1/3.
    EXPECT_EQ(back, a);
  }
  JsonValue nan(JsonValue::Array{JsonValue(std::nan(""))});
  std::string out;
  // JSON has no notation for NaN or infinity, so writing them throws instead of producing text
  // that no parser would accept.
  EXPECT_THROW(nan.ToString(out, false), norvik::Exception);
  EXPECT_THROW(ib::json::JsonEncodeNumber(std::numeric_limits<double>::infinity()), norvik::Exception);
  // The literal is closer to 2.0 than to the next double, so it already is 2.0 before encoding,
  // and whole numbers are written without a fraction.
  EXPECT_EQ(ib::json::JsonEncodeNumber(2.0000000000000001), "2");
  EXPECT_EQ(ib::json::JsonEncodeNumber(-7.0), "-7");
  EXPECT_EQ(ib::json::JsonEncodeNumber(1234567.5), "1234567.5");
}

TEST(JsonValue, StringsEscapeControlCharactersAndPrettyIndentsByFour) {
  JsonValue::Object o;
  o["b"] = JsonValue(std::string("a\x01\n\"\\"));
  o["a"] = JsonValue(true);
  JsonValue v(o);
  EXPECT_EQ(Write(v), R"({"a":true,"b":"a\u0001\n\"\\"})");
  EXPECT_EQ(Write(v, true), "{\n    \"a\": true,\n    \"b\": \"a\\u0001\\n\\\"\\\\\"\n}");
  EXPECT_EQ(ib::json::JsonEncodeString("x\ty"), "\"x\\ty\"");
}

// The compact writer is our own; rapidjson's Writer is the oracle for its bytes.
TEST(JsonValue, CompactTextIsRapidjsonWritersText) {
  // All 256 byte values are used, as key and as value. That covers the control characters, the
  // quote, the backslash, an embedded NUL and bytes that are not valid UTF-8.
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  JsonValue::Object o;
  o[everyByte] = JsonValue(everyByte);
  o["n"] = JsonValue(JsonValue::Array{JsonValue(-0.0), JsonValue(1e-7), JsonValue(123456789012.0),
                                      JsonValue(5e-324), JsonValue(true), JsonValue(false), JsonValue()});
  o["e"] = JsonValue(JsonValue::Object{});
  o["a"] = JsonValue(JsonValue::Array{JsonValue(JsonValue::Array{}), JsonValue("")});
  JsonValue v(o);

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  for (auto& [k, member] : v.GetObject()) {
    // The length is passed explicitly because the key contains a NUL byte, at which a C string
    // would end.
    w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    if (member.GetKind() == JsonKind::String) {
      w.String(member.GetString().data(), static_cast<rapidjson::SizeType>(member.GetString().size()));
    } else {
      // Members other than strings are inserted as the text our own writer made, so rapidjson
      // judges the keys, the top-level string and the punctuation between members. The literal
      // checks after the comparison pin the contents of "n" and "a".
      std::string text = Write(member);
      w.RawValue(text.data(), text.size(), rapidjson::kArrayType);
    }
  }
  w.EndObject();
  EXPECT_EQ(Write(v), std::string(buffer.GetString(), buffer.GetSize()));
  EXPECT_EQ(Write(v.Member("n")), "[-0,1e-07,123456789012,5e-324,true,false,null]");
  EXPECT_EQ(Write(v.Member("a")), R"([[],""])");
}

// A stream that hands out a few bytes per read and cannot seek, as a pipe would.
class TrickleBuffer : public std::streambuf {
 public:
  explicit TrickleBuffer(std::string text) : text_(std::move(text)) {}

 protected:
  // Each call exposes at most three further bytes of text_ and returns the first without consuming
  // it. The get area points straight into text_, so the string must not change while the stream is
  // in use.
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const size_t n = std::min<size_t>(3, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
    at_ += n;
    // The conversion keeps a byte such as 0xFF distinct from the end-of-file value.
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

TEST(JsonValue, ParseReadsTheRestOfAnyStream) {
  // Larger than one read block, so the reader must go on reading.
  std::string big = "[\"";
  big += std::string(200000, 'x');
  big += "\",1]";
  TrickleBuffer trickle(big);
  std::istream piped(&trickle);
  JsonValue v;
  JsonParseError e;
  ASSERT_TRUE(ib::json::ParseJson(v, piped, e, 500, 0)) << e.message;
  EXPECT_EQ(v.At(0).GetString().size(), 200000u);
  EXPECT_EQ(v.At(1).GetNumber(), 1.0);

  // A stream already partly read: the text starts where it stands, positions count from there.
  std::istringstream in("junk{\"a\":}");
  in.ignore(4);
  EXPECT_FALSE(ib::json::ParseJson(v, in, e, 500, 0));
  // The position is 5, not 9: the four skipped bytes of "junk" do not count.
  EXPECT_EQ(e.position, 5u);
  std::istringstream rest("junk[\"\\u00e9\\n\"]");
  rest.ignore(4);
  ASSERT_TRUE(ib::json::ParseJson(v, rest, e, 500, 0)) << e.message;
  EXPECT_EQ(v.At(0).GetString(), "\xC3\xA9\n");
}

TEST(JsonValue, CopiesAreDeepMovesEmptyTheSourceAndNanEqualsNothing) {
  JsonValue a(JsonValue::Object{});
  a.Member("k") = JsonValue(JsonValue::Array{JsonValue(1.0)});
  JsonValue b(a);
  b.Member("k").GetArray().push_back(JsonValue(2.0));
  EXPECT_EQ(a.Member("k").GetArray().size(), 1u);
  EXPECT_NE(a, b);
  JsonValue c(std::move(b));
  // A moved-from value is guaranteed to be Null, not merely valid but unspecified, so callers may
  // test or reuse it.
  EXPECT_EQ(b.GetKind(), JsonKind::Null);
  EXPECT_EQ(c.Member("k").GetArray().size(), 2u);
  a = a;
  EXPECT_EQ(a.Member("k").GetArray().size(), 1u);
  EXPECT_NE(JsonValue(std::nan("")), JsonValue(std::nan("")));
  // The source lives inside the destination, so the assignment must secure the new value before it
  // frees the old tree.
  a = a.Member("k");  // assigning a part of itself
  EXPECT_EQ(a.GetKind(), JsonKind::Array);
}

TEST(JsonProviders, JsonValueProviderTruncatesWhileTheTreeRounds) {
  JsonValue v(-2.7);
  auto p = ib::json::MakeJsonValueProvider(v);
  // The provider cuts toward zero, -2.7 to -2, while the tree rounds to -3. Both refuse 1e10,
  // which exceeds 32 bits in the provider.
  EXPECT_EQ(p->GetInteger(), -2);
  EXPECT_EQ(v.GetInteger(), -3);
  JsonValue big(1e10);
  EXPECT_THROW(ib::json::MakeJsonValueProvider(big)->GetInteger(), norvik::Exception);
}

TEST(JsonProviders, ConsumerOverJsonValueBuildsTheTree) {
  // The value starts as a number to show that the consumer replaces whatever was there with an
  // object.
  JsonValue v(5.0);
  auto consumer = ib::json::MakeJsonValueConsumer(v);
  auto& root = consumer->RootMap();
  root.PutInteger("i", 3);
  root.PutString("s", "one");
  root.PutString("s", "two");
  auto list = root.PutList("l");
  list->PutNull();
  auto inner = list->PutMap();
  inner->PutBool("b", true);
  list->PutString(nullptr);
  // The writes are visible while the consumer still exists, with no closing call. The repeated "s"
  // keeps its last value, and the null string pointer has become an empty string.
  EXPECT_EQ(Write(v), R"({"i":3,"l":[null,{"b":true},""],"s":"two"})");
  auto p = ib::json::MakeJsonValueProvider(v);
  EXPECT_EQ(p->GetKeys(), (std::vector<std::string>{"i", "l", "s"}));
  EXPECT_EQ(p->GetMapItem("l")->GetListItem(1)->GetMapItem("b")->GetBool(), true);
  // A missing key throws here, whereas the CEF dictionary provider in the next test answers with a
  // Null item.
  EXPECT_THROW(p->GetMapItem("missing"), norvik::Exception);
  EXPECT_THROW(p->GetMapItem("l")->GetListItem(3), std::out_of_range);
}

TEST(JsonProviders, CefProvidersMapTypesAndReportAbsentKeysAsNull) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetInt("i", 4);
  d->SetDouble("x", -2.7);
  CefRefPtr<CefListValue> l = CefListValue::Create();
  l->SetString(0, "a");
  d->SetList("l", l);
  auto p = ib::json::MakeCefDictionaryProvider(d);
  EXPECT_EQ(p->GetType(), JsonKind::Object);
  EXPECT_EQ(p->GetMapItem("absent")->GetType(), JsonKind::Null);
  EXPECT_EQ(p->GetMapItem("i")->GetNumber(), 4.0);
  EXPECT_EQ(p->GetMapItem("x")->GetInteger(), -2);
  auto list = p->GetMapItem("l");
  EXPECT_EQ(list->GetType(), JsonKind::Array);
  EXPECT_EQ(list->GetListItem(0)->GetString(), "a");
  EXPECT_THROW(p->GetMapItem("i")->GetString(), norvik::Exception);
  EXPECT_THROW(p->GetSize(), norvik::Exception);

  CheckedCefDictionary out = CheckedCefDictionary::New();
  auto consumer = ib::json::MakeCefConsumer(out);
  consumer->RootMap().PutInteger("n", 3);
  // The method chosen decides the stored type: PutNumber keeps 3 as a double although it is whole,
  // and PutInteger stores an int.
  consumer->RootMap().PutNumber("d", 3);
  auto nested = consumer->RootMap().PutList("list");
  nested->PutInteger(1);
  nested->PutMap()->PutString("k", "v");
  EXPECT_EQ(out.Get()->GetType("n"), VTYPE_INT);
  EXPECT_EQ(out.Get()->GetType("d"), VTYPE_DOUBLE);
  // The list is read back through the dictionary, not through nested, to show that values put into
  // child containers reach the parent.
  CefRefPtr<CefListValue> written = out.Get()->GetList("list");
  ASSERT_EQ(written->GetSize(), 2u);
  EXPECT_EQ(written->GetDictionary(1)->GetString("k").ToString(), "v");
}

}  // namespace
