// Code-page conversions (UTF-8 and Windows-1252) and case mapping independent of the process locale.
#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "internal.h"
#include "standin/utf_codec.h"

namespace {

// Bytes 0x80-0x9F of code page 1252; the five undefined ones map to the C1 controls, as Windows does.
constexpr char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Best-fit letters for U+0100-U+017F (Latin Extended-A); '?' where there is none.
constexpr char kLatinExtABestFit[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKk?LlLlLlLlLlNnNnNn???OoOoOo??RrRrRr"
    "SsSsSsSsTtTtTtUuUuUuUuUuUuWwYy?ZzZzZz?";
// 128 letters plus the terminating NUL make 129. A letter lost or added while editing would shift
// the mappings after it, so the build stops instead.
static_assert(sizeof(kLatinExtABestFit) == 129, "one letter per code point of U+0100-U+017F");

enum class Page { kUtf8, k1252, kBad };

// Both CP_ACP and CP_OEMCP count as 1252, in step with GetACP. The conversion functions turn kBad
// into ERROR_INVALID_PARAMETER.
Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_UTF8:
      return Page::kUtf8;
    case CP_ACP:
    case CP_OEMCP:
    case 1252:
      return Page::k1252;
    default:
      return Page::kBad;
  }
}

// Only 0x80-0x9F need the table: 0x80 gives U+20AC from entry 0, while 0xE9 is already U+00E9.
char16_t Decode1252(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : b; }

// Exact 1252 byte for a code point, or -1.
int Encode1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // The reverse of Decode1252 by linear search: U+2122 sits at index 25, so it becomes 0x99.
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

// Tried only after Encode1252 has failed. The result is an approximation, such as U+0141 to 'L',
// or -1 when the default character has to be used.
int BestFit1252(char32_t c) {
  if (c >= 0x100 && c <= 0x17F && kLatinExtABestFit[c - 0x100] != '?') return kLatinExtABestFit[c - 0x100];
  // U+FF21 is 0x20 past the start of the range, which gives 0x41, 'A'.
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<int>(c - 0xFF01 + 0x21);  // full-width ASCII
  switch (c) {
    case 0x2212:
      return '-';
    case 0x2010:
    case 0x2011:
      return '-';
    case 0x2032:
      return '\'';
    case 0x2033:
      return '"';
    case 0x00A0:
      return ' ';
    default:
      return -1;
  }
}

using standin::AppendUtf16;
using standin::AppendUtf8;
using standin::DecodeUtf16;
using standin::IsSurrogate;
using standin::NextUtf16;

// Follows the Win32 size convention: a capacity of 0 asks for the needed length and leaves target
// alone, and a buffer that is too small receives nothing at all.
template <typename T>
int CopyOut(const T& result, typename T::value_type* target, int capacity) {
  // The length is returned as an int, so a larger result has to fail before the cast.
  if (result.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int needed = static_cast<int>(result.size());
  if (capacity == 0) return needed;
  if (capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, result.data(), result.size() * sizeof(typename T::value_type));
  return needed;
}

// A conversion's result, written straight into the caller's buffer as it is made, or only counted
// when the caller passes none. Past the buffer's end it goes on counting, so a too small buffer and
// malformed input are told apart as they would be with a buffer large enough.
template <typename Unit>
class Output {
 public:
  // The capacity must already be checked as non-negative, because a negative one would turn into a
  // huge size_t and switch off the bounds test in Put.
  Output(Unit* target, int capacity) : target_(target), capacity_(static_cast<size_t>(capacity)) {}
  void Put(Unit unit) {
    if (size_ < capacity_) target_[size_] = unit;
    ++size_;
  }
  // Gives the final count or the error. Five units put into a buffer of three leave the first
  // three written and return 0 with ERROR_INSUFFICIENT_BUFFER; with capacity 0 the same input
  // returns 5.
  int Finish() const {
    if (size_ > 0x7FFFFFFF) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (capacity_ != 0 && capacity_ < size_) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return static_cast<int>(size_);
  }

 private:
  Unit* target_;
  size_t capacity_;
  size_t size_ = 0;
};

// Returns the number of bytes written, so out needs room for four. U+20AC becomes E2 82 AC.
// Surrogates are not rejected here, so the caller replaces them first.
int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Created on the first call and kept for the life of the process. It is null if newlocale fails,
// which MapCase has to allow for.
locale_t CaseLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t MapCase(char32_t c, bool upper) {
  locale_t locale = CaseLocale();
  // Without the locale only the ASCII letters are mapped, 32 apart, and everything else is
  // returned as it came.
  if (!locale) {
    if (upper && c >= 'a' && c <= 'z') return c - 32;
    if (!upper && c >= 'A' && c <= 'Z') return c + 32;
    return c;
  }
  return static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), locale)
                                     : towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

namespace w32 {

std::u16string WideOrEmpty(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// Decodes as code page 1252. Null gives an empty string, so a caller that must tell null from
// empty has to test the pointer itself.
std::u16string AnsiToWide(const char* text) {
  std::u16string out;
  if (!text) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    out.push_back(Decode1252(*p));
  return out;
}

std::string WideToUtf8(const std::u16string& text) { return standin::Utf16ToUtf8(text); }

std::u16string Utf8ToWide(const std::string& text) { return standin::Utf8ToUtf16(text); }

// Folds only a-z, so the result does not depend on a locale and keeps its length. Atom and class
// lookups use it for their keys, and there "é" and "É" remain different.
std::u16string UpperAscii(std::u16string text) {
  for (auto& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return text;
}

}  // namespace w32

UINT WINAPI GetACP(void) { return 1252; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR target,
                               int targetUnits) {
  Page page = PageOf(codePage);
  if (page == Page::kBad || !source || sourceBytes == 0 || sourceBytes < -1 || targetUnits < 0 ||
      (targetUnits > 0 && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The flag check applies to UTF-8 alone; for 1252 the flags are ignored.
  if (page == Page::kUtf8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is part of the input and is converted too, so "ab" gives 3. With an
  // explicit length no terminator is added.
  size_t n = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  auto bytes = reinterpret_cast<const unsigned char*>(source);
  Output<char16_t> out(reinterpret_cast<char16_t*>(target), targetUnits);
  if (page == Page::kUtf8) {
    bool clean = true;
    for (size_t i = 0; i < n;) {
      if (bytes[i] < 0x80) {
        out.Put(bytes[i++]);
        continue;
      }
      bool ok;
      // NextUtf8 moves i forward, which the loop depends on to end. Malformed input still yields a
      // character, and only the clean flag remembers it.
      char32_t c = standin::NextUtf8(bytes, n, i, ok);
      clean = clean && ok;
      // Above the BMP a surrogate pair is needed: U+1F600 leaves 0xF600 after the subtraction,
      // giving D83D and DE00.
      if (c >= 0x10000) {
        out.Put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.Put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        out.Put(static_cast<char16_t>(c));
      }
    }
    // Tested before Finish, so malformed input is reported even when the buffer is also too small.
    // The target may already hold converted text at this point.
    if (!clean && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    for (size_t i = 0; i < n; ++i) out.Put(Decode1252(bytes[i]));
  }
  return out.Finish();
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR target,
                               int targetBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  Page page = PageOf(codePage);
  if (page == Page::kBad || !source || sourceUnits == 0 || sourceUnits < -1 || targetBytes < 0 ||
      (targetBytes > 0 && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 can encode every character, so the default character arguments have no meaning there and
  // are refused.
  if (page == Page::kUtf8 && (defaultChar || usedDefaultChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceUnits;
  if (sourceUnits == -1) n = std::char_traits<char16_t>::length(source) + 1;
  Output<char> out(target, targetBytes);
  if (page == Page::kUtf8) {
    bool clean = true;
    for (size_t i = 0; i < n;) {
      if (source[i] < 0x80) {
        out.Put(static_cast<char>(source[i++]));
        continue;
      }
      char32_t c = NextUtf16(source, n, i);
      // A lone surrogate has no UTF-8 form. It is written as U+FFFD, three bytes, and makes the
      // call fail only under WC_ERR_INVALID_CHARS.
      if (IsSurrogate(c)) {
        c = 0xFFFD;
        clean = false;
      }
      char utf8[4];
      const int length = EncodeUtf8(c, utf8);
      for (int k = 0; k < length; ++k) out.Put(utf8[k]);
    }
    if (!clean && (flags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    char fallback = defaultChar ? *defaultChar : '?';
    bool usedDefault = false;
    for (size_t i = 0; i < n;) {
      if (source[i] < 0x80) {
        out.Put(static_cast<char>(source[i++]));
        continue;
      }
      char32_t c = NextUtf16(source, n, i);
      // U+FFFD has neither an exact nor a best-fit byte, so a lone surrogate ends up as the
      // default character and is counted as such.
      if (IsSurrogate(c)) c = 0xFFFD;
      int b = Encode1252(c);
      // A best-fit letter does not count as use of the default character. WC_NO_BEST_FIT_CHARS
      // skips this step, so U+0141 then gives the fallback instead of 'L'.
      if (b < 0 && !(flags & WC_NO_BEST_FIT_CHARS)) b = BestFit1252(c);
      if (b < 0) {
        b = static_cast<unsigned char>(fallback);
        usedDefault = true;
      }
      out.Put(static_cast<char>(b));
    }
    // Set before the size check in Finish, so the caller gets it even when the buffer is too small
    // or only the length was asked for.
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  }
  return out.Finish();
}

// Only plain lower or upper casing is accepted, with no other flag combined. The locale name is
// ignored, as CaseLocale serves all callers.
int WINAPI LCMapStringEx(LPCWSTR, DWORD mapFlags, LPCWSTR source, int sourceUnits, LPWSTR target,
                         int targetUnits, void*, LPVOID, LPARAM) {
  if (mapFlags != LCMAP_LOWERCASE && mapFlags != LCMAP_UPPERCASE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!source || sourceUnits == 0 || sourceUnits < -1 || targetUnits < 0 || (targetUnits > 0 && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceUnits;
  if (sourceUnits == -1) n = std::char_traits<char16_t>::length(source) + 1;
  bool upper = mapFlags == LCMAP_UPPERCASE;
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    size_t start = i;
    char32_t c = NextUtf16(source, n, i);
    // An unpaired surrogate stays as it is, and the length of the text never changes.
    char32_t m = IsSurrogate(c) ? c : MapCase(c, upper);
    // A mapping that would turn one unit into two, two into one, or give a surrogate is dropped in
    // favour of the original character.
    if (IsSurrogate(m) || (m >= 0x10000) != (i - start == 2)) m = c;
    AppendUtf16(m, out);
  }
  // The text was built in a separate string, so target may be the same buffer as source.
  return CopyOut(out, target, targetUnits);
}
