// The stand-ins' text codec: well-formed text round-trips, malformed input becomes U+FFFD.
#include "standin/utf_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case is checked by converting forward, by DecodeUtf8's verdict and, for clean rows, by
// converting back. Malformed rows skip the way back because their bytes are lost: "\xC0\x80"
// becomes two U+FFFD, which encode to six bytes.
TEST(UtfCodec, Utf8ToUtf16) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    // The value DecodeUtf8 must return for the row; it also decides whether the round trip is
    // checked.
    bool clean;
  };
  // A cut-off but valid prefix counts once, so E2 82 gives one replacement, while F4 90 80 80
  // gives four because 90 may not follow F4. Some literals are split because a hex escape swallows
  // every hex digit after it: "\xA9" directly followed by 12345678 would be one oversized escape.
  // Texts with a nul pass their length, since the pointer constructor would stop at it.
  const Case cases[] = {
      {"ascii and multi-byte", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00e9\u20ac\U0001F600", true},
      {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
      {"truncated sequence is one replacement", "\xE2\x82x", u"\ufffdx", false},
      {"overlong form, byte by byte", "\xC0\x80", u"\ufffd\ufffd", false},
      {"encoded surrogate", "\xED\xA0\x80", u"\ufffd\ufffd\ufffd", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", false},
      {"stray continuation byte", "a\x80z", u"a\ufffdz", false},
      {"sequence cut by the end", "\xF0\x9F\x98", u"\ufffd", false},
      {"long ascii runs between sequences", "abcdefghi\xC3\xA9" "12345678\xF0\x9F\x98\x80" "ABCDEFGHIJKLMNOP",
       u"abcdefghi\u00e9" "12345678\U0001F600" "ABCDEFGHIJKLMNOP", true},
      {"malformed byte after an ascii block", "12345678\x80" "abcdefg\xE2\x82", u"12345678\ufffd" "abcdefg\ufffd",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standin::Utf8ToUtf16(c.utf8), c.utf16);
    std::u32string points;
    EXPECT_EQ(standin::DecodeUtf8(c.utf8, points), c.clean);
    if (c.clean) {
      EXPECT_EQ(standin::Utf16ToUtf8(c.utf16), c.utf8);
    }
  }
}

TEST(UtfCodec, UnpairedSurrogatesBecomeReplacements) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  // Order matters for surrogates: D83D DE00 is one code point, while DE00 D83D is two unpaired
  // units and so two replacements of three bytes each.
  const Case cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at the end", std::u16string(1, char16_t{0xD83D}), "\xEF\xBF\xBD"},
      {"lone low", std::u16string{u'a', char16_t{0xDE00}, u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"low before high", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standin::Utf16ToUtf8(c.utf16), c.utf8);
  }
  // Another 16-bit unit type decodes the same way.
  const unsigned short units[] = {0xD83D, 0xDE00, 'x'};
  // The array has no terminator, so the length is passed: three units give four bytes for the pair
  // and one for the x.
  EXPECT_EQ(standin::Utf16ToUtf8(units, 3), "\xF0\x9F\x98\x80x");
}

// The block-wise ASCII paths hand over to the code-point loop wherever the first non-ASCII unit lies,
// and give what one code point at a time would give.
TEST(UtfCodec, AsciiBlocksEndAtAnyOffset) {
  // The lone "\x80" keeps malformed input in the mix, and the nul needs its explicit length or the
  // string would be empty.
  const std::string tails[] = {"\xC2\x80", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80", std::string("\0", 1)};
  // Lengths on and beside multiples of 8 and 16 put the tail at the start, at the end and just
  // past a block.
  for (size_t prefix : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
    for (const std::string& tail : tails) {
      SCOPED_TRACE(testing::Message() << prefix << " ascii bytes before " << tail.size() << " others");
      const std::string utf8 = std::string(prefix, 'a') + tail + std::string(prefix, 'z');
      std::u32string points;
      // The verdict is ignored because the "\x80" tail is malformed; the decoded points serve as
      // the reference for both directions.
      standin::DecodeUtf8(utf8, points);
      std::u16string expected;
      for (char32_t c : points) standin::AppendUtf16(c, expected);
      const std::u16string utf16 = standin::Utf8ToUtf16(utf8);
      EXPECT_EQ(utf16, expected);
      std::string back;
      for (char32_t c : points) standin::AppendUtf8(c, back);
      // Compared with the re-encoded points rather than with utf8: after the "\x80" tail the text
      // is two bytes longer, one bad byte having become a three-byte U+FFFD.
      EXPECT_EQ(standin::Utf16ToUtf8(utf16), back);
    }
  }
  // Index 16 is the first unit after sixteen good ones, and 23 remain behind it: 16 + 1 + 23 = 40.
  std::u16string lone(40, u'q');
  lone[16] = char16_t{0xDC00};
  EXPECT_EQ(standin::Utf16ToUtf8(lone), std::string(16, 'q') + "\xEF\xBF\xBD" + std::string(23, 'q'));
}

}  // namespace

namespace {

// What one code point at a time gives: the reference the block-wise converters must match.
std::string Utf8OneByOne(const std::u16string& text) {
  std::u32string points;
  standin::DecodeUtf16(text.data(), text.size(), points);
  std::string out;
  for (char32_t c : points) standin::AppendUtf8(c, out);
  return out;
}

// Texts of |length| units drawn from a palette that puts every kind of unit, surrogate pairs and
// unpaired surrogates among them, at every offset of the sixteen-unit blocks and near the end.
std::vector<std::u16string> MixedTexts(size_t length, unsigned seed) {
  // Neighbouring picks can combine: a lone D83D followed by a lone DE00 forms a valid pair. The
  // expected bytes must therefore come from the finished text, not from the entries one by one.
  const std::u16string palette[] = {u"a",
                                    u"0123456789abcdef",
                                    u"\u00e9",
                                    u"\u07ff",
                                    u"\u0800",
                                    u"\u4e16",
                                    u"\uffff",
                                    u"\U0001F600",
                                    std::u16string(1, char16_t{0xD83D}),
                                    std::u16string(1, char16_t{0xDE00}),
                                    std::u16string(1, u'\0')};
  std::vector<std::u16string> texts;
  unsigned state = seed;
  for (int t = 0; t < 200; ++t) {
    std::u16string text;
    // The length is a minimum: at 15 of 16 units, the sixteen-unit entry brings the text to 31.
    // Length 0 yields empty texts.
    while (text.size() < length) {
      // Unsigned arithmetic wraps by definition, so a seed gives the same texts on each run and a
      // failure can be repeated.
      state = state * 1103515245u + 12345u;
      text += palette[(state >> 16) % (sizeof palette / sizeof palette[0])];
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

TEST(UtfCodec, Utf16ToUtf8MatchesOneCodePointAtATime) {
  for (size_t length : {0u, 1u, 3u, 15u, 16u, 17u, 33u, 200u}) {
    for (const std::u16string& text : MixedTexts(length, static_cast<unsigned>(length) + 7)) {
      const std::string expected = Utf8OneByOne(text);
      // The length computed beforehand must count three bytes for each replaced surrogate too, or
      // it would disagree with the converter's output.
      ASSERT_EQ(standin::Utf8Length(text.data(), text.size()), expected.size()) << "length " << length;
      ASSERT_EQ(standin::Utf16ToUtf8(text), expected) << "length " << length;
    }
  }
}

TEST(UtfCodec, Latin1ToUtf8) {
  struct Case {
    const char* name;
    std::string latin1;
    std::string utf8;
  };
  std::string all, allUtf8;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    // A Latin-1 byte is its own code point, so 256 bytes become 128 + 2 * 128 = 384.
    standin::AppendUtf8(static_cast<char32_t>(b), allUtf8);
  }
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "plain text", "plain text"},
      {"embedded nul", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"high bytes take two", "caf\xE9 \xFF\x80", "caf\xC3\xA9 \xC3\xBF\xC2\x80"},
      {"every byte", all, allUtf8},
      {"one high byte deep in a long text", std::string(100, 'a') + "\xE9" + std::string(99, 'b'),
       std::string(100, 'a') + "\xC3\xA9" + std::string(99, 'b')},
      {"high byte last", std::string(64, 'z') + "\xE9", std::string(64, 'z') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standin::Latin1ToUtf8(reinterpret_cast<const unsigned char*>(c.latin1.data()), c.latin1.size()),
              c.utf8);
  }
}
