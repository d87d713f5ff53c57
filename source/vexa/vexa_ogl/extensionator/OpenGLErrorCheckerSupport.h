// What the error checker's generated operations share: the calling thread's begin/end state,
// the error test and the look-up of a table entry. Internal to the library.
#pragma once

#include <cstdint>

#include "vexa_ogl/extensionator/CurrentFunctionTable.h"
#include "vexa_ogl/extensionator/FunctionTable.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"

extern "C" unsigned int glGetError(void);

namespace Vexa::OGL {

struct BeginEndState {
  std::uint64_t generation = 0;  // the checker whose glBegin is open on this thread
  bool inside = false;
};

// One per thread: OpenGL's begin/end pairs belong to the thread's current context.
extern constinit thread_local BeginEndState tBeginEnd __attribute__((tls_model("initial-exec")));

[[noreturn]] void ThrowOpenGLError(const char* file, unsigned int line, unsigned int code);
[[noreturn]] void ThrowMissingEntryPoint(const char* file, unsigned int line, unsigned int entry);

struct ErrorCheckerAccess {
  static bool inside(const OpenGLErrorChecker& checker) {
    return tBeginEnd.inside && tBeginEnd.generation == checker.generation_;
  }
};

// After the call: outside begin/end, a pending OpenGL error becomes ExceptionOGL.
inline void TestError(const OpenGLErrorChecker& checker, const char* file, unsigned int line) {
  if (ErrorCheckerAccess::inside(checker)) return;
  const unsigned int code = ::glGetError();
  if (code != 0) ThrowOpenGLError(file, line, code);
}

// Entry n of the current context's table, never null.
inline FunctionTable::EntryPoint CurrentEntry(const char* file, unsigned int line, unsigned int n) {
  const FunctionTable::EntryPoint p = internal::CurrentFunctionTable().entries[n];
  if (p == nullptr) ThrowMissingEntryPoint(file, line, n);
  return p;
}

}  // namespace Vexa::OGL
