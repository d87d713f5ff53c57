// Internal checks of the library: a failed condition throws Vexa::InternalException carrying
// the checking file, a fixed line and the condition's text.
#pragma once

#include <cstddef>

#include "core/VexaExport.h"

namespace Vexa_private {

// The project-relative part of a source path ("source/vexa/..."), whatever directory the build
// ran from; the whole path when it lies elsewhere.
consteval const char* RelativeSourcePath(const char* path) {
  constexpr char kRoot[] = "source/vexa/";
  for (const char* p = path; *p != '\0'; ++p) {
    std::size_t i = 0;
    while (kRoot[i] != '\0' && p[i] == kRoot[i]) ++i;
    if (kRoot[i] == '\0') return p;
  }
  return path;
}

// Throws Vexa::InternalException(file, line, text) by value.
[[noreturn]] VEXA_EXPORT void ThrowInternalException(const char* file, int line, const char* text);

}  // namespace Vexa_private

// The calling source file as exceptions and hook calls carry it.
#define VEXA_SOURCE_FILE (::Vexa_private::RelativeSourcePath(__FILE__))

// Checks that `condition` holds; the message is the condition as written. `line` is a named
// constant of the caller, so messages stay stable when the source moves.
#define VEXA_CHECK(condition, line) VEXA_CHECK_TEXT(condition, line, #condition)

// As VEXA_CHECK with "Enforce " before the condition's text.
#define VEXA_ENFORCE(condition, line) VEXA_CHECK_TEXT(condition, line, "Enforce " #condition)

// As VEXA_CHECK with an explicit message, for conditions whose published text differs from the
// C++ spelling (NULL for nullptr) or for fixed sentences.
#define VEXA_CHECK_TEXT(condition, line, text)                                \
  do {                                                                        \
    if (!(condition)) {                                                       \
      ::Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, (line), text); \
    }                                                                         \
  } while (false)
