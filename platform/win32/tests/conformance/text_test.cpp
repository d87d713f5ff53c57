// Code-page conversions and case mapping.
#include <gtest/gtest.h>

#include <string>

#include "conformance.h"

namespace {

// Checks conversions between bytes and UTF-16 text, case mapping and the size rules of the system
// calls behind them. The helpers ToWide, ToBytes and MapCase call the system twice, first without
// a buffer to learn the length and then with one of that size, so tests can compare whole strings.
// They pass explicit lengths, so no terminator is counted. Tests of error codes and buffer limits
// call the system functions directly.
WString ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  WString out(n, 0);
  if (n) MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  return out;
}

// usedDefault must stay null for CP_UTF8, which rejects it; only a code-page test passes one.
std::string ToBytes(UINT codePage, const WString& text, DWORD flags = 0, BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, usedDefault);
  std::string out(n, '\0');
  if (n) {
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        usedDefault);
  }
  return out;
}

// In C3 28 the lead byte lacks its continuation and becomes one U+FFFD, while 28 survives as an
// opening parenthesis. The cut-off pair E2 82 gives a single replacement, not two.
TEST(Text, Utf8RoundTripsAndMalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    WString wide;
  } cases[] = {
      {"abc", W("abc")},
      {"Gr\xC3\xBCn", W("Gr\u00FCn")},
      {"\xE2\x82\xAC", W("\u20AC")},
      {"\xF0\x9F\x98\x80", W("\U0001F600")},
      {"\xC3\x28", W("\uFFFD(")},
      {"\xFF", W("\uFFFD")},
      {"\xE2\x82", W("\uFFFD")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.wide);
  }
  EXPECT_EQ(ToBytes(CP_UTF8, W("Gr\u00FCn \U0001F600")), "Gr\xC3\xBCn \xF0\x9F\x98\x80");
  // A high surrogate without its partner has no UTF-8 form, so EF BF BD, the encoding of U+FFFD,
  // takes its place.
  WString lone(1, static_cast<WCHAR>(0xD800));
  EXPECT_EQ(ToBytes(CP_UTF8, lone), "\xEF\xBF\xBD");
}

TEST(Text, StrictFlagRejectsMalformedInput) {
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\x28", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
}

// A length of -1 means that the input ends at its terminator, which is converted and counted as
// well: "ab" gives 3.
TEST(Text, LengthMinusOneCountsTheTerminator) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  WCHAR out[3];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 3), 3);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W("ab"), -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(Text, SmallBufferFailsWithInsufficientBuffer) {
  WCHAR out[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  // A length of 0 is an invalid argument, not an empty conversion, and is told apart by its error
  // code.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

// U+4E2D has no counterpart in the code page and becomes the default character, which sets
// usedDefault. U+0100 falls back to a plain A unless the flag forbids best fits.
TEST(Text, CodePage1252MapsTheEuroAndFallsBackToBestFitOrDefault) {
  EXPECT_EQ(ToWide(1252, "\x80\xE9"), W("\u20AC\u00E9"));
  EXPECT_EQ(ToBytes(1252, W("\u20AC")), "\x80");
  BOOL usedDefault = FALSE;
  EXPECT_EQ(ToBytes(1252, W("\u4E2D"), 0, &usedDefault), "?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(ToBytes(1252, W("\u0100")), "A");  // best fit
  EXPECT_EQ(ToBytes(1252, W("\u0100"), WC_NO_BEST_FIT_CHARS), "?");
}

WString MapCase(const WString& text, DWORD flags) {
  int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text.data(), static_cast<int>(text.size()), nullptr,
                        0, nullptr, nullptr, 0);
  WString out(n, 0);
  LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text.data(), static_cast<int>(text.size()), &out[0], n,
                nullptr, nullptr, 0);
  return out;
}

// Covers Latin, Greek and Cyrillic letters; a letter already in the wanted case, a digit and a
// hyphen stay unchanged.
TEST(Text, CaseMappingCoversLettersBeyondAscii) {
  EXPECT_EQ(MapCase(W("Gr\u00FCn"), LCMAP_UPPERCASE), W("GR\u00DCN"));
  EXPECT_EQ(MapCase(W("GR\u00DCN"), LCMAP_LOWERCASE), W("gr\u00FCn"));
  EXPECT_EQ(MapCase(W("\u0391\u03B2\u0416"), LCMAP_LOWERCASE), W("\u03B1\u03B2\u0436"));
  EXPECT_EQ(MapCase(W("a1-"), LCMAP_UPPERCASE), W("A1-"));
}

TEST(Text, CaseMappingKeepsSurrogatesAndTheLength) {
  using Unit = WString::value_type;
  // Builds single code units by number, since a universal character name in a literal cannot name
  // a surrogate.
  auto u = [](unsigned v) { return static_cast<Unit>(v); };
  // A pair is one character; an unpaired surrogate stays as it is, wherever it stands.
  EXPECT_EQ(MapCase(WString{u(0xD83D), u(0xDE00), 'a'}, LCMAP_UPPERCASE),
            (WString{u(0xD83D), u(0xDE00), 'A'}));
  EXPECT_EQ(MapCase(WString{u(0xD800), 'a', u(0xDC00), 'b'}, LCMAP_UPPERCASE),
            (WString{u(0xD800), 'A', u(0xDC00), 'B'}));
  EXPECT_EQ(MapCase(WString{'A', u(0xDBFF)}, LCMAP_LOWERCASE), (WString{'a', u(0xDBFF)}));
}

TEST(Text, SystemDirectoryReportsItsSizeFirst) {
  UINT needed = GetSystemDirectoryW(nullptr, 0);
  ASSERT_GT(needed, 1u);
  WString dir(needed, 0);
  // The size query counts the terminator, while a successful call answers the length without it,
  // hence one less.
  EXPECT_EQ(GetSystemDirectoryW(&dir[0], needed), needed - 1);
  EXPECT_EQ(dir[needed - 1], 0);
}

}  // namespace
