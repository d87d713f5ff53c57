// Conversions through the system's code-page functions, and case mapping through LCMapStringEx.
#include "norvik/strings.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace norvik {
namespace {

// The system calls take int lengths; longer input is converted in pieces cut at character starts.
constexpr size_t kPiece = 1u << 30;

// Appends to out without a NUL. A first call measures each piece and a second fills the space
// added for it; a piece that measures 0 adds nothing.
void AppendUtf8AsUtf16(const char* text, size_t bytes, Utf16Buffer& out) {
  while (bytes > 0) {
    size_t piece = std::min(bytes, kPiece);
    // text[piece] would open the next piece. While it is a continuation byte (10xxxxxx) the cut
    // moves back, so a character's bytes stay together.
    if (piece < bytes) {
      while (piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) --piece;
      // Nothing but continuation bytes before the cut: the full piece is taken, since a piece of 0
      // would loop forever.
      if (piece == 0) piece = std::min(bytes, kPiece);
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), nullptr, 0);
    if (n > 0) {
      size_t at = out.size();
      out.resize(at + n);
      int written = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), out.data() + at, n);
      out.resize(at + std::max(written, 0));
    }
    text += piece;
    bytes -= piece;
  }
}

// The UTF-16 counterpart, also without a NUL. The last two arguments stay null because CP_UTF8
// doesn't accept a default character or a used-default flag.
void AppendUtf16AsBytes(UINT codePage, const WCHAR* text, size_t units, std::string& out) {
  while (units > 0) {
    size_t piece = std::min(units, kPiece);
    if (piece < units && text[piece] >= 0xDC00 && text[piece] <= 0xDFFF) --piece;  // keep pairs whole
    int n = WideCharToMultiByte(codePage, 0, text, static_cast<int>(piece), nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      size_t at = out.size();
      out.resize(at + n);
      int written = WideCharToMultiByte(codePage, 0, text, static_cast<int>(piece), out.data() + at, n,
                                        nullptr, nullptr);
      out.resize(at + std::max(written, 0));
    }
    text += piece;
    units -= piece;
  }
}

// Unlike the public conversions this adds no NUL, so the caller passes on the whole size().
Utf16Buffer Windows1252ToUtf16(const char* text, size_t bytes) {
  Utf16Buffer out;
  if (text && bytes > 0) {
    size_t n = std::min<size_t>(bytes, INT_MAX);
    int units = MultiByteToWideChar(1252, 0, text, static_cast<int>(n), nullptr, 0);
    if (units > 0) {
      out.resize(units);
      out.resize(std::max(MultiByteToWideChar(1252, 0, text, static_cast<int>(n), out.data(), units), 0));
    }
  }
  return out;
}

Utf16Buffer MapCaseUtf16(const WCHAR* text, size_t units, bool upper) {
  // LCMapStringEx rejects a source length of 0. The result here has size 0, without even a NUL,
  // which Utf16Length and Utf16ToUtf8 accept.
  if (!text || units == 0) return {};
  int count = static_cast<int>(std::min<size_t>(units, INT_MAX));
  DWORD flags = upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE;
  int length = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text, count, nullptr, 0, nullptr, nullptr, 0);
  if (length < 1) return {};
  // The extra unit leaves room for the NUL pushed at the end; LCMapStringEx adds none when given
  // an explicit source length.
  Utf16Buffer out(static_cast<size_t>(length) + 1, 0);
  int written =
      LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text, count, out.data(), length, nullptr, nullptr, 0);
  if (written > 0) {
    out.resize(static_cast<size_t>(std::min(length, written)));
  } else {
    // If the mapping call fails after the size was found, the text comes back with its case
    // unchanged.
    out.assign(text, text + count);
  }
  out.push_back(0);
  return out;
}

// Utf16Length stops at the first NUL, so what follows an embedded NUL is dropped: the three bytes
// A, NUL, B lower to "a".
Utf16Buffer MapCaseUtf8(const char* text, size_t bytes, bool upper) {
  Utf16Buffer wide = Utf8ToUtf16(text, bytes);
  return MapCaseUtf16(wide.data(), Utf16Length(wide), upper);
}

}  // namespace

Utf16Buffer Utf8ToUtf16(const char* text, size_t bytes) {
  Utf16Buffer out;
  if (text && bytes > 0) AppendUtf8AsUtf16(text, bytes, out);
  out.push_back(0);
  return out;
}

Utf16Buffer Utf8ToUtf16(const char* text) { return Utf8ToUtf16(text, text ? std::strlen(text) : 0); }

Utf16Buffer Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

std::string Utf16ToUtf8(const WCHAR* text, size_t units) {
  std::string out;
  if (text && units > 0) AppendUtf16AsBytes(CP_UTF8, text, units, out);
  return out;
}

// With SIZE_MAX as the limit the text must end in a NUL, as nothing else stops the scan.
std::string Utf16ToUtf8(const WCHAR* text) { return Utf16ToUtf8(text, Utf16Length(text, SIZE_MAX)); }

std::string Utf16ToUtf8(const Utf16Buffer& text) { return Utf16ToUtf8(text.data(), Utf16Length(text)); }

std::string Windows1252ToUtf8(const char* text, size_t bytes) {
  if (!text) return "";
  size_t n = 0;
  while (n < bytes && text[n]) ++n;
  // n stops before the first NUL, so wide holds text alone and its full size can be converted.
  Utf16Buffer wide = Windows1252ToUtf16(text, n);
  return Utf16ToUtf8(wide.data(), wide.size());
}

std::string Windows1252ToUtf8(const char* text) {
  return Windows1252ToUtf8(text, text ? std::strlen(text) : 0);
}

// Goes through UTF-16, as the system has no direct conversion between two code pages. A null text
// becomes a lone NUL of length 0 and gives an empty string.
std::string Utf8ToWindows1252(const char* text) {
  Utf16Buffer wide = Utf8ToUtf16(text);
  std::string out;
  AppendUtf16AsBytes(1252, wide.data(), Utf16Length(wide), out);
  return out;
}

size_t Utf16Length(const WCHAR* text, size_t maxUnits) {
  if (!text) return 0;
  size_t n = 0;
  while (n < maxUnits && text[n]) ++n;
  return n;
}

size_t Utf16Length(const Utf16Buffer& text) { return Utf16Length(text.data(), text.size()); }

std::string ToLowerUtf8(const std::string& text) {
  if (text.empty()) return "";
  return Utf16ToUtf8(MapCaseUtf8(text.data(), text.size(), false));
}

std::string ToUpperUtf8(const std::string& text) {
  if (text.empty()) return "";
  return Utf16ToUtf8(MapCaseUtf8(text.data(), text.size(), true));
}

// A std::string can't be built from a null pointer, so null is treated as empty text.
std::string ToLowerUtf8(const char* text) { return ToLowerUtf8(std::string(text ? text : "")); }
std::string ToUpperUtf8(const char* text) { return ToUpperUtf8(std::string(text ? text : "")); }

Utf16Buffer ToLowerUtf16(const WCHAR* text, size_t maxUnits) {
  return MapCaseUtf16(text, Utf16Length(text, maxUnits), false);
}

Utf16Buffer ToUpperUtf16(const WCHAR* text, size_t maxUnits) {
  return MapCaseUtf16(text, Utf16Length(text, maxUnits), true);
}

// Null data equals nothing, not even another null span; two empty spans that both have data are
// equal.
bool StringSpan::Equals(const StringSpan& other) const {
  if (!data || !other.data || length != other.length) return false;
  return std::memcmp(data, other.data, length) == 0;
}

// The length comes from strlen, so a span with a NUL among its bytes can't match.
bool StringSpan::Equals(const char* text) const {
  if (!text) return false;
  return Equals(StringSpan{text, std::strlen(text)});
}

std::string StringSpan::ToString() const {
  if (!data || length == 0) return "";
  return std::string(data, length);
}

// GetTickCount64 counts milliseconds since the system started: 1500 gives 1.5. It usually advances
// in steps of 10 to 16 ms, so shorter waits can't be measured with it.
double MonotonicSeconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

double SetDeadline(double& deadline, double seconds) {
  deadline = MonotonicSeconds() + seconds;
  return deadline;
}

bool IsBeforeDeadline(double& deadline, double margin) {
  if (deadline < 0) return false;
  // With a deadline of 12.0 and a margin of 0.5, a clock at 11.25 gives true. At 11.5 the
  // difference is no longer greater than the margin, so the deadline becomes -1 and later calls
  // stop at the check above until it is set again.
  if (deadline - MonotonicSeconds() > margin) return true;
  deadline = -1;
  return false;
}

}  // namespace norvik
