// The one UTF-8/UTF-16 codec of the stand-ins. Malformed input never fails a conversion: each maximal
// malformed UTF-8 subsequence and each unpaired surrogate becomes U+FFFD, as Windows and browsers do,
// and the decoders report whether that happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace standin {

// The code point at s[i], moving i past it; |ok| false (and U+FFFD) for a maximal malformed subsequence.
inline char32_t NextUtf8(const unsigned char* s, size_t n, size_t& i, bool& ok) {
  unsigned char b = s[i];
  if (b < 0x80) {
    ++i;
    ok = true;
    return b;
  }
  int len = 0;
  char32_t c = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range excludes overlongs and surrogates
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  }
  size_t j = i + 1;
  ok = len != 0;
  for (int k = 1; ok && k < len; ++k, ++j) {
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (j >= n || s[j] < min || s[j] > max) {
      ok = false;
      break;
    }
    c = (c << 6) | (s[j] & 0x3F);
  }
  i = j;
  return ok ? c : char32_t{0xFFFD};
}

inline bool DecodeUtf8(std::string_view text, std::u32string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  bool clean = true;
  for (size_t i = 0; i < text.size();) {
    bool ok;
    out.push_back(NextUtf8(s, text.size(), i, ok));
    clean = clean && ok;
  }
  return clean;
}

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point at s[i], moving i past it. An unpaired surrogate comes back as itself, for callers
// that keep it (case mapping) as well as those that replace it.
// Unit is any 16-bit code unit type (char16_t, wchar_t on Windows, a script engine's own).
template <typename Unit>
char32_t NextUtf16(const Unit* s, size_t n, size_t& i) {
  char32_t c = static_cast<char16_t>(s[i++]);
  if (c >= 0xD800 && c <= 0xDBFF && i < n) {
    char32_t next = static_cast<char16_t>(s[i]);
    if (next >= 0xDC00 && next <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
    }
  }
  return c;
}

template <typename Unit>
bool DecodeUtf16(const Unit* s, size_t n, std::u32string& out) {
  bool clean = true;
  for (size_t i = 0; i < n;) {
    char32_t c = NextUtf16(s, n, i);
    if (IsSurrogate(c)) {
      c = 0xFFFD;
      clean = false;
    }
    out.push_back(c);
  }
  return clean;
}

inline void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Writes |text| as UTF-16 to |out|, which has room for text.size() units (never more units than
// bytes: a four-byte sequence is two units), in one pass; returns the units written.
template <typename Unit>
size_t Utf8ToUtf16Units(std::string_view text, Unit* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  Unit* p = out;
  for (size_t i = 0; i < n;) {
    // Runs of ASCII, sixteen bytes at a time through a local copy (the output might alias the input
    // as far as the compiler knows, which would keep it from widening them in one go).
    uint64_t word[2];
    if (n - i >= 16 && (std::memcpy(word, s + i, 16), ((word[0] | word[1]) & 0x8080808080808080ull) == 0)) {
      unsigned char block[16];
      std::memcpy(block, word, 16);
      for (int k = 0; k < 16; ++k) p[k] = static_cast<Unit>(block[k]);
      p += 16;
      i += 16;
      continue;
    }
    bool ok;
    char32_t c = NextUtf8(s, n, i, ok);
    if (c >= 0x10000) {
      c -= 0x10000;
      *p++ = static_cast<Unit>(0xD800 + (c >> 10));
      *p++ = static_cast<Unit>(0xDC00 + (c & 0x3FF));
    } else {
      *p++ = static_cast<Unit>(c);
    }
  }
  return static_cast<size_t>(p - out);
}

// Appends |text| as UTF-16 to |out|, a string or vector of any 16-bit unit type.
template <typename Units>
void AppendUtf8AsUtf16(std::string_view text, Units& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  out.resize(start + Utf8ToUtf16Units(text, out.data() + start));
}

inline std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  AppendUtf8AsUtf16(text, out);
  return out;
}

// Writes |c| as UTF-8 at |o|, returning the end.
inline char* PutUtf8(char32_t c, char* o) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *o++ = static_cast<char>(0xC0 | (c >> 6));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (c >> 12));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (c >> 18));
    *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

// Large texts are measured before they are written into a string of the exact size, taking blocks of
// sixteen units at a time where they are all ASCII (the whole text more often than not): no string is
// grown unit by unit or left oversized.
constexpr size_t kUtfBlock = 16;

template <typename Unit>
bool AsciiBlock(const Unit* s) {
  using U = std::make_unsigned_t<Unit>;
  U any = 0;
  for (size_t k = 0; k < kUtfBlock; ++k) any |= static_cast<U>(s[k]);
  return any < 0x80;
}

// Latin-1 text, as a script engine keeps its eight-bit strings, as UTF-8: bytes from 0x80 take two.
inline std::string Latin1ToUtf8(const unsigned char* s, size_t n) {
  size_t high = 0;
  for (size_t i = 0; i < n;) {
    if (n - i >= 64) {
      unsigned block = 0;
      for (size_t k = 0; k < 64; ++k) block += s[i + k] >> 7;
      high += block;
      i += 64;
    } else {
      high += s[i++] >> 7;
    }
  }
  if (high == 0) return std::string(reinterpret_cast<const char*>(s), n);
  std::string out(n + high, '\0');
  char* o = out.data();
  for (size_t i = 0; i < n;) {
    if (n - i >= kUtfBlock && AsciiBlock(s + i)) {
      std::memcpy(o, s + i, kUtfBlock);
      o += kUtfBlock;
      i += kUtfBlock;
      continue;
    }
    o = PutUtf8(s[i++], o);
  }
  return out;
}

// The UTF-8 bytes of UTF-16 text, each unpaired surrogate counted as the three of U+FFFD: one, two or
// three a unit, less two for each unit that pairs with the one after it.
template <typename Unit>
size_t Utf8Length(const Unit* s, size_t n) {
  // Written without branches, so that the compiler can take a block's units side by side.
  auto bytes = [s](size_t k) -> uint32_t {
    const uint32_t c = static_cast<char16_t>(s[k]);
    const uint32_t next = static_cast<char16_t>(s[k + 1]);
    const uint32_t pairs = ((c & 0xFC00) == 0xD800) & ((next & 0xFC00) == 0xDC00);
    return 1 + (c >= 0x80) + (c >= 0x800) - 2 * pairs;
  };
  size_t total = 0, i = 0;
  // Blocks leave the last unit out, whose "next" would lie past the end.
  for (; n - i > kUtfBlock; i += kUtfBlock) {
    if (AsciiBlock(s + i)) {
      total += kUtfBlock;
      continue;
    }
    uint32_t block = 0;
    for (size_t k = 0; k < kUtfBlock; ++k) block += bytes(i + k);
    total += block;
  }
  for (; i + 1 < n; ++i) total += bytes(i);
  if (i < n) total += static_cast<char16_t>(s[i]) < 0x80 ? 1 : static_cast<char16_t>(s[i]) < 0x800 ? 2 : 3;
  return total;
}

// The UTF-8 of a code point below U+10000 in the low bytes of a word, first byte lowest, and its length.
inline uint32_t Utf8Word(char32_t c, size_t& length) {
  const uint32_t two = (0xC0 | (c >> 6)) | (0x80 | (c & 0x3F)) << 8;
  const uint32_t three = (0xE0 | (c >> 12)) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
  length = 1 + (c >= 0x80) + (c >= 0x800);
  return c < 0x80 ? c : c < 0x800 ? two : three;
}

// Narrows the run of whole ASCII blocks at |s| to |o|; returns the units narrowed, one byte each.
template <typename Unit>
size_t NarrowAsciiBlocks(const Unit* s, size_t n, char* o) {
  size_t i = 0;
  for (; n - i >= kUtfBlock && AsciiBlock(s + i); i += kUtfBlock) {
    // Through a local copy: the output might alias the input as far as the compiler knows, which would
    // keep it from narrowing the block in one go.
    char16_t block[kUtfBlock];
    for (size_t k = 0; k < kUtfBlock; ++k) block[k] = static_cast<char16_t>(s[i + k]);
    for (size_t k = 0; k < kUtfBlock; ++k) o[i + k] = static_cast<char>(block[k]);
  }
  return i;
}

template <typename Unit>
std::string Utf16ToUtf8(const Unit* s, size_t n) {
  // A leading run of ASCII, the whole text more often than not, takes one byte a unit and is narrowed
  // before the rest is measured, so that such a text is read once.
  std::string out(n, '\0');
  size_t i = NarrowAsciiBlocks(s, n, out.data());
  if (i == n) return out;
  out.resize(i + Utf8Length(s + i, n - i));
  char* o = out.data() + i;
  char* const end = out.data() + out.size();
  while (i < n) {
    const char32_t c = static_cast<char16_t>(s[i]);
    if (c < 0x80) {
      const size_t narrowed = NarrowAsciiBlocks(s + i, n - i, o);
      i += narrowed;
      o += narrowed;
      if (i < n && static_cast<char16_t>(s[i]) < 0x80) *o++ = static_cast<char>(s[i++]);
    } else if (IsSurrogate(c) || end - o < 4) {
      const char32_t point = NextUtf16(s, n, i);
      o = PutUtf8(IsSurrogate(point) ? char32_t{0xFFFD} : point, o);
    } else {
      // A whole word is stored and the pointer moved by the bytes that count, which spares the branches
      // mixed scripts would mispredict.
      size_t length;
      const uint32_t word = Utf8Word(c, length);
      std::memcpy(o, &word, 4);
      o += length;
      ++i;
    }
  }
  return out;
}

inline std::string Utf16ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text.data(), text.size()); }

}  // namespace standin
