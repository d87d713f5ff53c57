// Text conversions between UTF-8, UTF-16 and code page 1252, case mapping, a non-owning string view,
// and the monotonic clock with deadlines. None of these throws for malformed text (U+FFFD instead).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace norvik {

// A UTF-16 result: the converted units followed by one NUL that belongs to the size.
using Utf16Buffer = std::vector<WCHAR>;

Utf16Buffer Utf8ToUtf16(const char* text, size_t bytes);
// The bytes before the NUL; a null text gives the NUL alone, as every other form does.
Utf16Buffer Utf8ToUtf16(const char* text);
Utf16Buffer Utf8ToUtf16(const std::string& text);

std::string Utf16ToUtf8(const WCHAR* text, size_t units);  // exactly those units, NULs included
std::string Utf16ToUtf8(const WCHAR* text);                // the units before the NUL
std::string Utf16ToUtf8(const Utf16Buffer& text);          // the units before its first NUL

std::string Windows1252ToUtf8(const char* text, size_t bytes);  // the bytes before the first NUL
std::string Windows1252ToUtf8(const char* text);
// Characters the code page lacks become their best fit, else "?".
std::string Utf8ToWindows1252(const char* text);

// Units before the first NUL, never more than maxUnits; reads nothing at or beyond maxUnits.
size_t Utf16Length(const WCHAR* text, size_t maxUnits);
size_t Utf16Length(const Utf16Buffer& text);

std::string ToLowerUtf8(const std::string& text);
std::string ToUpperUtf8(const std::string& text);
std::string ToLowerUtf8(const char* text);
std::string ToUpperUtf8(const char* text);
Utf16Buffer ToLowerUtf16(const WCHAR* text, size_t maxUnits);
Utf16Buffer ToUpperUtf16(const WCHAR* text, size_t maxUnits);

// UTF-8 bytes that are not owned. Null data means no text at all, unlike an empty text.
struct StringSpan {
  const char* data = nullptr;
  size_t length = 0;

  // Both spans have data, equal lengths and equal bytes (all of them, NULs included).
  bool Equals(const StringSpan& other) const;
  // Compares with a NUL-terminated text; a null text never matches.
  bool Equals(const char* text) const;
  std::string ToString() const;
};

// Seconds on the system's tick count (the stand-in's one clock).
double MonotonicSeconds();
// Deadlines are seconds on that clock; a negative value means unset or expired.
double SetDeadline(double& deadline, double seconds);
// True while the deadline lies more than margin seconds ahead; on expiry sets it to -1 and reports
// false from then on.
bool IsBeforeDeadline(double& deadline, double margin);

}  // namespace norvik
