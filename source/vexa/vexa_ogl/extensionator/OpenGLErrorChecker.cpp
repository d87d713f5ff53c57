// The error checker's own parts: its begin/end state, glBegin, glEnd, glGetError and the
// exceptions it throws. The other operations are generated.
#include <atomic>
#include <string>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/ExceptionOGL.h"
#include "vexa_ogl/extensionator/ExtensionLoaders.h"
#include "vexa_ogl/extensionator/OpenGLErrorCheckerSupport.h"

extern "C" {
void glBegin(unsigned int mode);
void glEnd(void);
const unsigned char* gluErrorString(unsigned int code);
}

namespace Vexa::OGL {

namespace {
// The first checker gets generation 1, so the 0 in a fresh BeginEndState matches no checker.
std::atomic<std::uint64_t> gGenerations{0};
}  // namespace

constinit thread_local BeginEndState tBeginEnd __attribute__((tls_model("initial-exec")));

void ThrowOpenGLError(const char* file, unsigned int line, unsigned int code) {
  throw ExceptionOGL(file, line, reinterpret_cast<const char*>(gluErrorString(code)), code);
}

void ThrowMissingEntryPoint(const char* file, unsigned int line, unsigned int entry) {
  const std::string message =
      std::string(FunctionTableEntryName(entry)) + " is not loaded for the current rendering context";
  throw InternalException(file, static_cast<int>(line), message.c_str());
}

// A new number for each checker keeps a glBegin left open under an earlier one from counting as
// open here.
OpenGLErrorChecker::OpenGLErrorChecker() : generation_(++gGenerations) {}

OpenGLErrorChecker::~OpenGLErrorChecker() = default;

bool OpenGLErrorChecker::insideBeginEnd() const { return ErrorCheckerAccess::inside(*this); }

void OpenGLErrorChecker::cgmBegin(const char* file, unsigned int line, unsigned int mode) {
  if (insideBeginEnd()) throw ExceptionOGL(file, line, "Unbalanced glBegin()!", 0);
  // No error test follows, since glGetError is not allowed between glBegin and glEnd; an error
  // from a bad mode surfaces in cgmEnd.
  tBeginEnd = BeginEndState{generation_, true};
  ::glBegin(mode);
}

void OpenGLErrorChecker::cgmEnd(const char* file, unsigned int line) {
  if (!insideBeginEnd()) throw ExceptionOGL(file, line, "Unbalanced glEnd()!", 0);
  // Cleared before TestError, which returns without asking OpenGL while the thread counts as
  // inside a pair.
  tBeginEnd.inside = false;
  ::glEnd();
  TestError(*this, file, line);
}

unsigned int OpenGLErrorChecker::cgmGetError(const char* file, unsigned int line) {
  // Reading an error also clears it. OpenGL may hold more than one, so TestError throws if another
  // is pending; otherwise the first code is returned.
  const unsigned int code = ::glGetError();
  TestError(*this, file, line);
  return code;
}

}  // namespace Vexa::OGL
