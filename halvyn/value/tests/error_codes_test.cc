// Error codes, kst::Exception, classification of caught exceptions, error values and argument checks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "conversion_error.h"
#include "error_codes.h"
#include "jsonx_markers.h"

namespace {

// Checks how failures turn into codes and texts, from the table lookup through caught exceptions
// to the CEF values that carry an error back. Classify throws its argument and asks
// GetCurrentExceptionInfo from inside the handler, because that function takes no exception and
// works on the one being handled. The later tests place errors and arguments in CEF lists by
// offset, so the start index given to CefArgumentList decides which slot is used.
TEST(ErrorCodes, TextsComeFromTheTableAndUnknownCodesAreNotAvailable) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "no error"},
               {1100, "fernwick error"},
               {1101, "target for extended eventSet no found"},
               {1051, "Unknown method"},
               {2, "<n.a.>"},
               {-1, "<n.a.>"},
               {1003, "<n.a.>"}};
  for (auto& c : cases) EXPECT_STREQ(ErrorCodeText(c.code), c.text) << c.code;
}

template <class E>
std::pair<int, std::string> Classify(E e) {
  try {
    throw e;
  } catch (...) {
    // No case expects -1, so a code that was never written shows up as a mismatch.
    int code = -1;
    std::string text;
    GetCurrentExceptionInfo(code, text);
    return {code, text};
  }
}

// kst::Exception brings its own code, ConversionError maps to 1050 and a plain norvik::Exception
// to 1, all with their message kept. Other types, std::runtime_error and a bare number among them,
// also give 1 but lose their text to a fixed one.
TEST(ErrorCodes, CaughtExceptionsAreClassifiedFirstMatchFirst) {
  EXPECT_EQ(Classify(kst::Exception("bad value", 1000)), std::make_pair(1000, std::string("bad value")));
  EXPECT_EQ(Classify(norvik::cef::ConversionError(std::string("no form"))),
            std::make_pair(1050, std::string("no form")));
  EXPECT_EQ(Classify(norvik::Exception(std::string("plain"))), std::make_pair(1, std::string("plain")));
  EXPECT_EQ(Classify(std::runtime_error("std")), std::make_pair(1, std::string("unknown exception type")));
  EXPECT_EQ(Classify(int16_t(-108)), std::make_pair(1, std::string("unknown exception type")));
  try {
    norvik::require(false);
  } catch (...) {
    int code = 0;
    std::string text;
    GetCurrentExceptionInfo(code, text);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text, "require failed");
  }
}

TEST(ErrorCodes, ContextGoesInFrontOfTheMessage) {
  kst::Exception e("bad value", 1000);
  e.AppendContext("step 3");
  // The newest context comes first, split from the message by a bar, and the code stays as it was.
  EXPECT_STREQ(e.what(), "step 3 | bad value");
  EXPECT_EQ(e.code(), 1000);
}

// A zero code never becomes an error object, even with a text. Any other code tried here gives a
// dictionary of class Error, whose message falls back to a standard text when none is passed.
TEST(ErrorCodes, CodeZeroIsTheUndefinedMarkerWhateverTheText) {
  EXPECT_TRUE(IsJsonxUndefined(MakeErrorValue(0)));
  EXPECT_TRUE(IsJsonxUndefined(MakeErrorValueWithText(0, "ignored")));
  CefRefPtr<CefDictionaryValue> e = MakeErrorValue(1050);
  std::string cls;
  ASSERT_TRUE(GetJsonxClassName(e, cls));
  EXPECT_EQ(cls, "Error");
  EXPECT_EQ(e->GetInt("number"), 1050);
  EXPECT_EQ(e->GetString("message").ToString(), "value conversion failed");
}

TEST(ErrorCodes, ReplyErrorGoesIntoTheSlotBeforeTheResults) {
  CheckedCefList list = CheckedCefList::New();
  list.SetInt(0, 7);
  // The results start at slot 2, so the error belongs in slot 1, directly before them.
  CefArgumentList results(list, 2);
  SetReplyError(results, 1000, "nope");
  CefRefPtr<CefDictionaryValue> error = list.Get()->GetDictionary(1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetString("message").ToString(), "nope");
}

// An expected integer also accepts a double, which is why 1.5 passes. The count is compared before
// the types.
TEST(ErrorCodes, ArgumentChecksNameTheFirstMismatch) {
  const int expected[] = {VTYPE_INT, VTYPE_STRING};
  auto check = [&](std::initializer_list<CefValueType> types) -> std::string {
    CheckedCefList list = CheckedCefList::New();
    list.SetInt(0, 1);  // the request id
    // Arguments start after the request id, so argument #1 sits in list slot 1, and a list of two
    // entries counts as one argument.
    size_t i = 1;
    for (CefValueType t : types) {
      if (t == VTYPE_DOUBLE)
        list.SetDouble(i++, 1.5);
      else
        list.SetString(i++, "s");
    }
    try {
      CheckArgumentTypes(CefArgumentList(list, 1), expected, 2);
      return "";
    } catch (const kst::Exception& e) {
      EXPECT_EQ(e.code(), 1000);
      return e.what();
    }
  };
  EXPECT_EQ(check({VTYPE_DOUBLE, VTYPE_STRING}), "");
  EXPECT_EQ(check({VTYPE_DOUBLE}), "Incorrect number of arguments. Expected: 2 found: 1");
  EXPECT_EQ(check({VTYPE_STRING, VTYPE_STRING}),
            "Incorrect type of argument #1. Expected type: integer actual type:string");
}

}  // namespace
