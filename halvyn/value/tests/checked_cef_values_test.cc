// Checked CEF dictionaries and lists: failure texts, accepted conversions, read-only values, companions.
#include <gtest/gtest.h>

#include <sstream>

#include "cef_app.h"
#include "cef_process_message.h"
#include "checked_cef_values.h"
#include "error_text.h"
#include "standin/cef_message_loop.h"
#include "standin/cef_message_wire.h"

namespace {

// Passes the arguments through the wire format because a received message's list is read-only,
// while a newly created one can still be filled. The dictionary in slot 1 lets callers check that
// nested values are read-only as well.
CefRefPtr<CefListValue> ReceivedList() {
  auto m = CefProcessMessage::Create("m");
  m->GetArgumentList()->SetInt(0, 1);
  m->GetArgumentList()->SetDictionary(1, CefDictionaryValue::Create());
  std::vector<uint8_t> bytes;
  cef_standin::WriteProcessMessage(m, bytes);
  return cef_standin::ReadProcessMessage(bytes.data(), bytes.size())->GetArgumentList();
}

}  // namespace

TEST(CheckedCefDictionary, TypedReadsAcceptOrNameTheMismatch) {
  CheckedCefDictionary d;
  d.SetDouble("pos", 2.9);
  d.SetDouble("neg", -2.9);
  d.SetDouble("huge", 1e20);
  d.SetInt("seven", 7);
  d.SetInt("flag", 1);
  // Reading a double as an integer truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(d.GetInt("pos"), 2);
  EXPECT_EQ(d.GetInt("neg"), -2);
  EXPECT_EQ(d.GetInt("huge"), 2147483647);  // saturates instead of overflowing
  EXPECT_EQ(d.GetDouble("seven"), 7.0);
  // Numbers convert between integer and double, but an integer 1 is not accepted as a boolean.
  EXPECT_EQ(ErrorOf([&] { d.GetBool("flag"); }),
            "Attempt to extract key: flag as: boolean actual type is: integer");
  EXPECT_FALSE(d.HasKey("absent"));
  // An absent key is reported as missing whichever type was asked for, not as a type mismatch.
  for (auto read :
       std::vector<std::function<void()>>{[&] { d.GetBool("absent"); }, [&] { d.GetString("absent"); },
                                          [&] { d.GetDictionary("absent"); }}) {
    EXPECT_EQ(ErrorOf(read), "key: absent does not exist");
  }
  EXPECT_EQ(ErrorOf([&] { d.Remove("absent"); }), "key: absent does not exist");
}

TEST(CheckedCefDictionary, RoundedIntReadsWithoutChecks) {
  CheckedCefDictionary d;
  d.SetDouble("a", 2.5);
  d.SetDouble("b", -2.5);
  d.SetInt("c", 7);
  d.SetDouble("d", -1e300);
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3, where GetInt would truncate.
  EXPECT_EQ(d.GetRoundedInt(CefString("a")), 3);
  EXPECT_EQ(d.GetRoundedInt(CefString("b")), -3);
  EXPECT_EQ(d.GetRoundedInt(CefString("c")), 7);
  // Out-of-range values saturate here too. The minimum is spelled as a subtraction because
  // 2147483648 does not fit in an int.
  EXPECT_EQ(d.GetRoundedInt(CefString("d")), -2147483647 - 1);
  // A missing key reads as 0 here instead of throwing.
  EXPECT_EQ(d.GetRoundedInt(CefString("missing")), 0);
}

TEST(CheckedCefValues, WrappingNullOrInvalidIsARequireFailure) {
  EXPECT_EQ(ErrorOf([] { CheckedCefDictionary d(nullptr); }), "require failed");
  auto parent = CefDictionaryValue::Create();
  auto child = CefDictionaryValue::Create();
  parent->SetDictionary("c", child);  // transferred: |child| is now invalid
  // The wrapper checks validity when it is constructed, so a value already handed to a parent is
  // refused before any read or write.
  EXPECT_EQ(ErrorOf([&] { CheckedCefDictionary d(child); }), "require failed");
  EXPECT_EQ(ErrorOf([] { CheckedCefList l(nullptr); }), "require failed");
}

TEST(CheckedCefList, IndexChecksComeBeforeTypedTexts) {
  CheckedCefList l;
  l.SetInt(0, 1);
  l.SetString(1, "a");
  l.SetDouble(2, 2.5);
  // Index 3 equals the size, so the range check fails before a type can be compared; index 0
  // exists and gets the typed message.
  EXPECT_EQ(ErrorOf([&] { l.GetString(3); }), "require failed");
  EXPECT_EQ(ErrorOf([&] { l.GetString(0); }),
            "Attempt to extract index: 0 as: string actual type is: integer");
  EXPECT_EQ(l.GetInt(2), 2);
  EXPECT_TRUE(l.SetInt(3, 4));  // a setter may write one past the end
  EXPECT_EQ(l.Get()->GetSize(), 4u);
  // Only indexes from 0 up to the current size, now 4, may be written.
  EXPECT_EQ(ErrorOf([&] { l.SetInt(2147483647, 1); }), "require failed");
  EXPECT_EQ(ErrorOf([&] { l.Remove(9); }), "require failed");
}

TEST(CheckedCefValues, ReadOnlyValuesRefuseEveryWrite) {
  CheckedCefList list(ReceivedList());
  EXPECT_TRUE(list.IsReadOnly());
  // A dictionary taken from a read-only list is itself read-only, and its refusals use the same
  // text, which says "list".
  CheckedCefDictionary dict = list.GetDictionary(1);
  EXPECT_TRUE(dict.IsReadOnly());
  const std::string text = "attempt to modify read-only list";
  EXPECT_EQ(ErrorOf([&] { list.SetInt(0, 2); }), text);
  EXPECT_EQ(ErrorOf([&] { list.Clear(); }), text);
  EXPECT_EQ(ErrorOf([&] { list.SetSize(0); }), text);
  EXPECT_EQ(ErrorOf([&] { dict.SetString("k", "v"); }), text);
  EXPECT_EQ(ErrorOf([&] { dict.Clear(); }), text);
  EXPECT_EQ(list.GetInt(0), 1);
  // Copy returns a writable list even when its source is read-only.
  EXPECT_FALSE(list.Copy().IsReadOnly());
}

// Copying the wrapper does not copy the data: a write through b shows up in a. Code that needs an
// independent value has to ask for one.
TEST(CheckedCefValues, CopiesShareTheCefValue) {
  CheckedCefDictionary a;
  CheckedCefDictionary b = a;
  b.SetInt("x", 1);
  EXPECT_EQ(a.GetInt("x"), 1);
  CheckedCefDictionary nested;
  nested.SetBool("on", true);
  a.SetDictionary("n", nested);
  EXPECT_TRUE(a.GetDictionary("n").GetBool("on"));
}

TEST(CheckedCefValues, TypeNames) {
  // The position in this array is the numeric type value, so the order matters. Numbers outside 0
  // to 8 get the fallback text.
  const char* names[] = {"invalid", "null",   "boolean",    "integer", "double",
                         "string",  "binary", "dictionary", "list"};
  for (int t = 0; t < 9; ++t) EXPECT_EQ(CefValueTypeName(t), names[t]);
  EXPECT_EQ(CefValueTypeName(9), "unknown cef type");
  EXPECT_EQ(CefValueTypeName(-1), "unknown cef type");
}

TEST(CheckedCefValues, RectanglesTruncateAndNeverInvert) {
  CheckedCefDictionary d;
  d.SetDouble("left", 10.7);
  d.SetInt("top", 0);
  d.SetDouble("right", 20.2);
  d.SetInt("bottom", 5);
  auto r = RectFromCefDictionary(d, "left", "top", "right", "bottom");
  EXPECT_EQ(r.origin.x, 10);
  EXPECT_EQ(r.origin.y, 0);
  // The width is truncated after subtracting: 20.2 - 10.7 = 9.5 gives 9, whereas subtracting the
  // truncated edges would give 10.
  EXPECT_EQ(r.size.width, 9);
  EXPECT_EQ(r.size.height, 5);

  d.SetDouble("right", 2);  // right of left: an empty rectangle, not a negative width
  d.SetDouble("bottom", 1e20);
  r = RectFromCefDictionary(d, "left", "top", "right", "bottom");
  EXPECT_EQ(r.size.width, 0);
  // The height saturates at the largest int, as GetInt does for the same 1e20.
  EXPECT_EQ(r.size.height, 2147483647);

  CheckedCefDictionary out;
  RectToCefDictionary(r, out, "left", "top", "right", "bottom");
  EXPECT_EQ(out.GetDouble("left"), 10);
  // The right edge is rebuilt as origin plus width, 10 + 0 = 10, so the earlier inverted value of
  // 2 is not restored.
  EXPECT_EQ(out.GetDouble("right"), 10);
  EXPECT_EQ(ErrorOf([&] { RectFromCefDictionary(CheckedCefDictionary(), "left", "top", "right", "bottom"); }),
            "key: left does not exist");
}

TEST(CheckedCefValues, DumpListsKeysAndTypeNames) {
  CheckedCefDictionary d;
  d.SetInt("a", 1);
  d.SetString("b", "x");
  std::ostringstream out;
  DumpCefDictionaryTypes(out, d.Get());
  EXPECT_EQ(out.str(), "{\"a\":integer, \"b\":string}");
}

// The return value is the number of passes run, and the argument caps them. A call made from
// inside a pass returns 0 at once and makes the outer call run again.
TEST(RunCefMessageLoopWork, NestedCallsAskForOneMorePass) {
  int passes = 0;
  // Starting at -1 tells a nested call that returned 0 from one that never happened.
  int nested_result = -1;
  cef_standin::SetMessageLoopWork([&] {
    if (++passes == 1) nested_result = RunCefMessageLoopWork(10);
  });
  // The first pass makes the nested request, the second makes none, so the loop ends at 2 of the
  // 10 allowed.
  EXPECT_EQ(RunCefMessageLoopWork(10), 2);
  EXPECT_EQ(nested_result, 0);

  passes = 0;
  cef_standin::SetMessageLoopWork([&] {
    ++passes;
    RunCefMessageLoopWork(10);  // asks again on every pass
  });
  // Since each pass asks for another, only the cap ends the loop.
  EXPECT_EQ(RunCefMessageLoopWork(10), 10);
  // A cap of 0 still runs one pass.
  EXPECT_EQ(RunCefMessageLoopWork(0), 1);
  // The hook captures this test's locals by reference, so it must be removed before they go out of
  // scope.
  cef_standin::SetMessageLoopWork(nullptr);
}
