// Text conversions, case mapping, string spans and deadlines.
#include "norvik/strings.h"

#include <gtest/gtest.h>
#include <win32_standin.h>

namespace norvik {
namespace {

// Conversions between UTF-8, UTF-16 and code page 1252 are compared with literal bytes, including
// null, empty, malformed and NUL-holding input. The helper here builds the expected UTF-16 buffers
// by appending the terminating NUL, so an expected empty text still has size one. Span comparison
// is checked by length and bytes, and the deadline test runs on a manual clock that it gives back
// at its end.
Utf16Buffer U(std::u16string s) {
  Utf16Buffer b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

TEST(Strings, Utf8ToUtf16EndsWithOneNulInEveryForm) {
  EXPECT_EQ(Utf8ToUtf16(""), U(u""));
  EXPECT_EQ(Utf8ToUtf16(static_cast<const char*>(nullptr)), U(u""));  // mended: also the NUL alone
  EXPECT_EQ(Utf8ToUtf16(nullptr, 5), U(u""));
  EXPECT_EQ(Utf8ToUtf16(std::string()), U(u""));
  // 0xC3 opens a two-byte sequence, but 0x28 cannot continue one: the first byte becomes U+FFFD
  // and the parenthesis survives as its own character.
  EXPECT_EQ(Utf8ToUtf16("\xC3\x28", 2), U(u"\uFFFD("));
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), U(std::u16string(u"a\0b", 3)));
  // The buffer holds four units here, yet the length stops at the first NUL.
  EXPECT_EQ(Utf16Length(Utf8ToUtf16(std::string("a\0b", 3))), 1u);
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82\xAC").size(), 2u);
}

TEST(Strings, Utf16ToUtf8CountsUnitsOrStopsAtNul) {
  const char16_t text[] = u"ab\0cd";
  EXPECT_EQ(Utf16ToUtf8(text, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(Utf16ToUtf8(text), "ab");
  EXPECT_EQ(Utf16ToUtf8(nullptr, 3), "");
  EXPECT_EQ(Utf16ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
  EXPECT_EQ(Utf16ToUtf8(Utf16Buffer{}), "");
  EXPECT_EQ(Utf16ToUtf8(Utf16Buffer{u'x', u'y'}), "xy");  // bounded by the size without a NUL
  // The emoji is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
  // two of three bytes.
  EXPECT_EQ(Utf16ToUtf8(U(u"Gr\u00FCn \U0001F600")), "Gr\xC3\xBCn \xF0\x9F\x98\x80");
}

TEST(Strings, CodePage1252ConversionsPassThroughUtf16) {
  EXPECT_EQ(Utf8ToWindows1252("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Utf8ToWindows1252("\xE4\xB8\xAD"), "?");
  EXPECT_EQ(Utf8ToWindows1252(nullptr), "");
  // The size of 4 covers the NUL and the y behind it, but this conversion still ends at the NUL.
  EXPECT_EQ(Windows1252ToUtf8("\x80x\0y", 4),
            "\xE2\x82\xAC"
            "x");
  EXPECT_EQ(Windows1252ToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Windows1252ToUtf8(nullptr), "");
}

TEST(Strings, Utf16LengthNeverReadsPastTheMaximum) {
  const char16_t text[3] = {u'a', u'b', u'c'};  // no NUL
  EXPECT_EQ(Utf16Length(text, 3), 3u);
  EXPECT_EQ(Utf16Length(text, 0), 0u);
  EXPECT_EQ(Utf16Length(nullptr, 9), 0u);
}

TEST(Strings, CaseMappingIsTheSameInEveryForm) {
  EXPECT_EQ(ToUpperUtf8(std::string("Gr\xC3\xBCn")), "GR\xC3\x9CN");
  EXPECT_EQ(ToUpperUtf8("Gr\xC3\xBCn"), "GR\xC3\x9CN");
  EXPECT_EQ(ToLowerUtf8(std::string("Gr\xC3\xBCn")), "gr\xC3\xBCn");
  EXPECT_EQ(ToLowerUtf8("GR\xC3\x9CN"), "gr\xC3\xBCn");
  EXPECT_EQ(ToLowerUtf8(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(ToUpperUtf16(u"ab\0cd", 5), U(u"AB"));
  // Empty text gives a buffer without even the NUL that Utf8ToUtf16 returns for it.
  EXPECT_EQ(ToLowerUtf16(u"", 3), Utf16Buffer{});
}

TEST(Strings, SpansCompareAllTheirBytes) {
  // Two default spans are unequal, while the next check shows that zero-length spans with non-null
  // data are equal.
  EXPECT_FALSE(StringSpan{}.Equals(StringSpan{}));
  EXPECT_TRUE((StringSpan{"", 0}).Equals(StringSpan{"x", 0}));
  EXPECT_TRUE((StringSpan{"null", 4}).Equals("null"));
  EXPECT_FALSE((StringSpan{"null", 4}).Equals(static_cast<const char*>(nullptr)));
  // Mended: a NUL that both spans hold no longer ends the comparison.
  EXPECT_FALSE((StringSpan{"a\0b", 3}).Equals(StringSpan{"a\0c", 3}));
  EXPECT_TRUE((StringSpan{"a\0b", 3}).Equals(StringSpan{"a\0b", 3}));
  EXPECT_EQ((StringSpan{"abc", 2}).ToString(), "ab");
  EXPECT_EQ(StringSpan{}.ToString(), "");
}

TEST(Strings, DeadlinesExpireOnceAndStayExpired) {
  win32_standin::UseManualClock(10000);
  // -1 means that no deadline is set. Expiry writes it back, which is why later calls keep
  // answering false.
  double deadline = -1;
  EXPECT_FALSE(IsBeforeDeadline(deadline, 0));
  EXPECT_DOUBLE_EQ(MonotonicSeconds(), 10.0);
  EXPECT_DOUBLE_EQ(SetDeadline(deadline, 0.5), 10.5);
  EXPECT_TRUE(IsBeforeDeadline(deadline, 0));
  win32_standin::AdvanceClock(500);
  // The clock now reads exactly 10.5, so a deadline already counts as expired at the moment it is
  // reached.
  EXPECT_FALSE(IsBeforeDeadline(deadline, 0));
  EXPECT_EQ(deadline, -1);
  win32_standin::AdvanceClock(1000);
  EXPECT_FALSE(IsBeforeDeadline(deadline, 0));
  win32_standin::UseSystemClock();
}

}  // namespace
}  // namespace norvik
