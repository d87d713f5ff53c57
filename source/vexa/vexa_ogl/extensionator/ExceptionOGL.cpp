// The OpenGL error of the call chain.
#include "vexa_ogl/extensionator/ExceptionOGL.h"

#include "core/ExceptionClone.h"
#include "core/InternalCheck.h"

namespace Vexa::OGL {

namespace {
// Carries an OpenGL error code beside the file, line and message handed to its base, and copies
// itself through CloneException under a fixed line number.
constexpr int kCloneLine = 47;
}  // namespace

ExceptionOGL::ExceptionOGL(const char* file, unsigned int line, const char* message, unsigned int errorNumber)
    : LogicalException(file, static_cast<int>(line), message), errorNumber_(errorNumber) {}

ExceptionOGL::ExceptionOGL(const ExceptionOGL& other) = default;
ExceptionOGL& ExceptionOGL::operator=(const ExceptionOGL& other) = default;
ExceptionOGL::~ExceptionOGL() = default;

// Overridden here so that a copy made through a base pointer keeps the error code.
ExceptionBase* ExceptionOGL::clone() const {
  return Vexa_private::CloneException(*this, VEXA_SOURCE_FILE, kCloneLine);
}

}  // namespace Vexa::OGL
