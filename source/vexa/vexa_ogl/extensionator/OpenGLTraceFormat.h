// The text the OpenGL call tracer writes for one argument, by the argument's OpenGL type.
// Internal to the library. Numbers follow the stream's own format flags; nothing is allocated.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include "vexa_ogl/extensionator/OpenGLTokenNames.h"

namespace Vexa::OGL::trace {

// An untyped pointer as the stream writes one; nothing behind it is read.
inline void Address(std::ostream& s, const void* p) { s << p; }

// "file:line: glName(". A null file is written as an address rather than read.
inline void Head(std::ostream& s, const char* file, unsigned int line, const char* nameAndParen) {
  if (file != nullptr) {
    s << file;
  } else {
    Address(s, file);
  }
  s << ':' << line << ": " << nameAndParen;
}

inline void Separator(std::ostream& s) { s << ", "; }
inline void Tail(std::ostream& s) { s << ")\n"; }

// GLenum: the value's one token name.
inline void Enum(std::ostream& s, unsigned int v) { s << VexaOGLTokenName(v); }
inline void Boolean(std::ostream& s, unsigned char v) { s << VexaOGLBoolToString(v); }
// GLuint, GLbitfield, GLushort, GLhalfNV (its bit pattern).
inline void Unsigned(std::ostream& s, unsigned int v) { s << v; }
inline void Handle(std::ostream& s, unsigned int v) { s << "(GLhandleARB)" << v; }
// GLint, GLsizei.
inline void Signed(std::ostream& s, int v) { s << v; }
// GLshort: its own width, which matters only to a stream set to another base.
inline void Short(std::ostream& s, short v) { s << v; }
// GLbyte, GLubyte: the byte itself as one character.
inline void Byte(std::ostream& s, char v) { s << v; }
// The bit pattern as a signed integer, which reads back exactly, and the value for the eye.
inline void Float(std::ostream& s, float v) {
  s << "makeFloat(" << std::bit_cast<std::int32_t>(v) << ") /* " << v << " */";
}
inline void Double(std::ostream& s, double v) { s << v; }
inline void Int64(std::ostream& s, std::int64_t v) { s << static_cast<long long>(v); }
inline void UInt64(std::ostream& s, std::uint64_t v) { s << static_cast<unsigned long long>(v); }
// A NUL-terminated input name, as it stands; a null pointer as an address.
inline void CString(std::ostream& s, const char* p) {
  if (p != nullptr) {
    s << p;
  } else {
    Address(s, p);
  }
}

}  // namespace Vexa::OGL::trace
