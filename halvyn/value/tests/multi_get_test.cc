// Multi-get requests, reference paths, filtering and replacing values by path, typed copies.
#include <sstream>

#include "descriptor_json.h"
#include "host_value_fixture.h"
#include "multi_get.h"

namespace halvyn_value::test {
namespace {

using ib::ActionDescriptorFacade;
using ib::ActionListFacade;
using ib::ActionReferenceFacade;
using ib::PathElement;
using ib::json::JsonValue;

// Going through the value tree gives a fixed key order, so expected texts must list keys by byte
// value: "$" before "_" before lower-case letters, whatever order the descriptor holds them in.
std::string Json(const ActionDescriptorFacade& d) {
  JsonValue v;
  ib::DescriptorToJsonValue(d, v);
  std::string out;
  v.ToString(out, false);
  return out;
}

using MultiGet = HostValueTest;

TEST_F(MultiGet, RequestsNameProperties_Range_AndTarget) {
  struct Case {
    const char* request;
    int code;
    const char* text;
  } errors[] = {
      {R"({"_multiGetRef":[{"_propertyList":["name"]}]})", 1000,
       "Invalid form of a multi-getter object. Number of elements is < 2"},
      {R"({"_multiGetRef":{"a":1}})", 1000,
       "Invalid form of a multi-getter object. Value of _multiGetRef is not a list"},
      {R"({"_multiGetRef":[1,{}]})", 1000, "Invalid form of a multi-getter object item 1 is not an object"},
      {R"({"_multiGetRef":[{"_propertyList":["a",2]},{}]})", 1000,
       "Incorrect type of element in _multiGetRef. Item number 1 is not a 'string'"},
      {R"({"_multiGetRef":[{"_propertyList":"a"},{}]})", 1000,
       "Invalid form of _multiGetRef. Expected form is a list."},
      {R"({"_multiGetRef":[{"_propertyList":[]},3]})", 1000,
       "Invalid form of a multi-getter request item 2 is not an object"},
      {R"({"_multiGetRef":[{"_propertyList":[]},{"_range":1}]})", 1000,
       "Incorrect type of _range element. expected type is 'string'"},
      {R"({"_multiGetRef":[{"_propertyList":[]},{"_range":"layer","_count":"2"}]})", 1000,
       "Incorrect type of _count element. expected type is 'number'"},
      {R"({"_multiGetRef":[{},{}]})", 1000, nullptr},
  };
  // Each request gets fresh outputs, so nothing an earlier failure left behind can affect the next
  // row.
  for (auto& c : errors) {
    SCOPED_TRACE(c.request);
    JsonValue v = ParseJsonText(c.request);
    std::vector<IBKey> props;
    ib::MultiGetRange range;
    ActionReferenceFacade ref;
    std::string text;
    // CodeOf answers 0 when nothing is thrown, so a malformed request that was accepted would fail
    // here as well. The row without a text checks the code alone.
    EXPECT_EQ(
        CodeOf([&] { ib::MultiRefParser(*ib::json::MakeJsonValueProvider(v), props, range, ref); }, &text),
        c.code);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }

  std::vector<IBKey> props;
  ib::MultiGetRange range;
  ActionReferenceFacade ref;
  JsonValue none = ParseJsonText(R"({"other":1})");
  // An object without _multiGetRef is not an error: the parser answers false, so a caller can tell
  // an ordinary object from a faulty request.
  EXPECT_FALSE(ib::MultiRefParser(*ib::json::MakeJsonValueProvider(none), props, range, ref));

  JsonValue plain = ParseJsonText(R"({"_multiGetRef":[{"_propertyList":["name","$Vsbl"]},
      {"_ref":"layer","_index":1},{"_ref":"document","_enum":"ordinal","_value":"targetEnum"}]})");
  ASSERT_TRUE(ib::MultiRefParser(*ib::json::MakeJsonValueProvider(plain), props, range, ref));
  // Property names are turned into keys in list order. "name" is looked up as a known name, while
  // "$Vsbl" gives its four characters directly.
  EXPECT_EQ(props, (std::vector<IBKey>{K("Nm  "), K("Vsbl")}));
  EXPECT_EQ(ref.GetIndex(), 1);
  // The items after the property list form one reference, innermost first: the layer by index,
  // then the document as its container.
  EXPECT_EQ(ref.GetContainer().GetDesiredClass(), K("Dcmn"));

  JsonValue ranged = ParseJsonText(R"({"_multiGetRef":[{"_propertyList":["name"]},{"_range":"layer"},
      {"_ref":"document","_enum":"ordinal","_value":"targetEnum"}]})");
  ASSERT_TRUE(ib::MultiRefParser(*ib::json::MakeJsonValueProvider(ranged), props, range, ref));
  EXPECT_EQ(range.cls, K("Lyr "));
  // A range that names only a class leaves the index at 0 and the count at -1.
  EXPECT_EQ(range.index, 0);
  EXPECT_EQ(range.count, -1);
  EXPECT_TRUE(ref.GetContainer().IsEmpty());  // only item 3 is the reference

  // the host answers the parsed request (External UI slot 41)
  ActionDescriptorFacade make =
      ActionDescriptorFacade::FromJsonValue(ParseJsonText(R"({"null":{"_ref":"document"}})"));
  ActionDescriptorFacade result;
  std::string text;
  // The document is made before the layer, because the request targets the current document and
  // lists the layers in it. With one layer made, the answer holds one entry.
  ASSERT_EQ(ib::PlayHostEvent(K("Mk  "), make, 3, result, text), 0);
  ActionDescriptorFacade layer =
      ActionDescriptorFacade::FromJsonValue(ParseJsonText(R"({"null":{"_ref":"layer"}})"));
  ASSERT_EQ(ib::PlayHostEvent(K("Mk  "), layer, 3, result, text), 0);
  IBDescriptor answer = nullptr;
  ASSERT_EQ(ib::gHostExternalUISuite->MultiGet(ref.Get(), props.data(), static_cast<int32_t>(props.size()),
                                               range.cls, range.index, range.count, 0, &answer),
            0);
  // The answer is a host handle that TearDown would count if it stayed alive, so it is handed to
  // FromHandle and not to Wrap, which the filter test uses for handles it only borrows.
  EXPECT_EQ(Json(ActionDescriptorFacade::FromHandle(answer)), R"({"$list":[{"name":"Layer 1"}]})");
}

TEST_F(MultiGet, DeepReferencesSplitIntoTargetAndPath) {
  // property B ('Bbbb') of property A ('Aaaa') of layer 3
  ActionReferenceFacade deep = ActionReferenceFacade::Create();
  // The reference is built from the innermost part outward, while the collected path runs the
  // other way: A first, then B within it.
  deep.PutProperty(K("Prpr"), K("Bbbb"));
  deep.PutProperty(K("Prpr"), K("Aaaa"));
  deep.PutIdentifier(K("Lyr "), 3);
  ActionReferenceFacade target;
  std::vector<PathElement> path;
  EXPECT_TRUE(ib::CollectReferencePath(deep, target, path));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].key, K("Aaaa"));
  EXPECT_EQ(path[1].key, K("Bbbb"));
  // The target stops at the outermost property, A of layer 3. The rest of the path is then applied
  // to the result.
  EXPECT_EQ(target.GetProperty(), K("Aaaa"));
  EXPECT_EQ(target.GetContainer().GetIdentifier(), 3u);

  ActionReferenceFacade single = ActionReferenceFacade::Create();
  single.PutIdentifier(K("Lyr "), 3);
  // A reference without a property yields false and comes back whole as the target. The path still
  // held two elements from the call above, so it has to be cleared.
  EXPECT_FALSE(ib::CollectReferencePath(single, target, path));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(target.GetIdentifier(), 3u);

  ActionReferenceFacade withIndex = ActionReferenceFacade::Create();
  withIndex.PutIndex(K("item"), 2);
  withIndex.PutProperty(K("Prpr"), K("Aaaa"));
  withIndex.PutClass(K("capp"));
  EXPECT_TRUE(ib::CollectReferencePath(withIndex, target, path));
  // An index can follow a property in the path: path[0] is property 'Aaaa', and path[1] selects an
  // item within its value.
  EXPECT_EQ(path[1].form, kIBFormIndex);
  EXPECT_EQ(path[1].index, 2);
}

TEST_F(MultiGet, FilteringCutsTheResultDownToThePath) {
  ActionDescriptorFacade result = ActionDescriptorFacade::FromJsonValue(
      ParseJsonText(R"({"$Aaaa":{"$Bbbb":5,"$Cccc":6},"$Lst ":[{"$Bbbb":1},"second"]})"));
  // A property step keeps its own key in the output, while a list item has none and is stored
  // under "item". Index 2 picks the second entry, so positions count from 1, and index 0 gives the
  // first.
  struct Case {
    std::vector<PathElement> path;
    const char* json;
  } cases[] = {
      {{{kIBFormProperty, K("Aaaa"), 0}, {kIBFormProperty, K("Bbbb"), 0}}, R"({"$Bbbb":5})"},
      {{{kIBFormProperty, K("Lst "), 0}, {kIBFormIndex, 0, 0}}, R"({"item":{"$Bbbb":1}})"},
      {{{kIBFormProperty, K("Lst "), 0}, {kIBFormIndex, 0, 2}}, R"({"item":"second"})"},
  };
  for (auto& c : cases) {
    // A new borrowed wrapper is made for each call because the filter may take it over, while
    // result keeps the handle for the next case.
    ActionDescriptorFacade borrowed = ActionDescriptorFacade::Wrap(result.Get()), out;
    ib::FilterResultByPath(out, borrowed, c.path);
    EXPECT_EQ(Json(out), c.json);
  }
  ActionDescriptorFacade borrowed = ActionDescriptorFacade::Wrap(result.Get()), out;
  std::vector<PathElement> negative = {{kIBFormProperty, K("Lst "), 0}, {kIBFormIndex, 0, -1}};
  // A negative index is refused with code 1000 and not counted from the end of the list.
  EXPECT_EQ(CodeOf([&] { ib::FilterResultByPath(out, borrowed, negative); }), 1000);
  ib::FilterResultByPath(out, borrowed, {});
  EXPECT_EQ(out.Get(), result.Get());  // taken over unchanged
}

TEST_F(MultiGet, ReplacingAValueAtAPathCopiesEverythingElse) {
  ActionDescriptorFacade current = ActionDescriptorFacade::FromJsonValue(
      ParseJsonText(R"({"$Aaaa":{"_obj":"layer","$Bbbb":5,"$Cccc":6},"$Dddd":"keep"})"));
  current.PutData(K("data"), "raw");  // raw data survives the copy
  ActionDescriptorFacade source = ActionDescriptorFacade::Create(kIBClassNull);
  // The key 'T   ' only tells where to read the new value in source. In the output it sits under
  // the last key of the path, so "$Bbbb" changes from the number 5 to the string "new".
  source.PutString(K("T   "), "new");
  ActionDescriptorFacade out;
  bool placed = false;
  ib::ReplaceValueAtPath(out, current, {{kIBFormProperty, K("Aaaa"), 0}, {kIBFormProperty, K("Bbbb"), 0}},
                         source, K("T   "), placed);
  EXPECT_TRUE(placed);
  EXPECT_EQ(Json(out), R"({"$Aaaa":{"$Bbbb":"new","$Cccc":6,"_obj":"layer"},"$Dddd":"keep"})");
  // The raw data does not appear in the JSON text above, so its survival has to be checked
  // directly.
  EXPECT_EQ(out.GetData(K("data")), "raw");

  ib::ReplaceValueAtPath(out, current, {{kIBFormProperty, K("Aaaa"), 0}, {kIBFormProperty, K("Eeee"), 0}},
                         source, K("T   "), placed);
  EXPECT_TRUE(placed);  // an absent last key is added
  // No missing level is created on the way: without 'Zzzz' there is nowhere to put 'Bbbb'. The
  // flag was true after the previous call, so it must be set to false here, not just left alone.
  ib::ReplaceValueAtPath(out, current, {{kIBFormProperty, K("Zzzz"), 0}, {kIBFormProperty, K("Bbbb"), 0}},
                         source, K("T   "), placed);
  EXPECT_FALSE(placed);  // an absent intermediate key is not
}

TEST_F(MultiGet, ATypeTheHostCannotNameIsRefusedNotDropped) {
  ActionDescriptorFacade from = ActionDescriptorFacade::Create(kIBClassNull);
  from.PutData(K("data"), "xyz");
  ActionDescriptorFacade to = ActionDescriptorFacade::Create(kIBClassNull);
  ib::ValueLocation at;
  // The location holds a plain pointer, so from must outlive each copy made through it.
  at.descriptor = &from;
  at.key = K("data");
  ib::CopyValueByType(at, &to, K("copy"), nullptr);
  EXPECT_EQ(to.GetData(K("copy")), "xyz");
  at.key = K("none");
  // With an absent source key the copy throws the host's error, so a caller does not mistake a
  // missing value for one that was copied.
  EXPECT_EQ(CodeOf([&] { ib::CopyValueByType(at, &to, K("copy"), nullptr); }),
            1100);  // the host's no-such-key
}

}  // namespace
}  // namespace halvyn_value::test
