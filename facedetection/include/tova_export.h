// TOVA_EXPORT marks the names that libtova.so exports; everything else in the library is hidden.
#pragma once

#if defined(_WIN32)
#  if defined(TOVA_BUILDING)
#    define TOVA_EXPORT __declspec(dllexport)
#  else
#    define TOVA_EXPORT __declspec(dllimport)
#  endif
#else
#  define TOVA_EXPORT __attribute__((visibility("default")))
#endif
