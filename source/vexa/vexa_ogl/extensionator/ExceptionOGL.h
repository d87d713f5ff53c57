// The OpenGL error of the call chain: a logical exception with the caller's file and line, GLU's
// text for the error and the OpenGL error code.
#pragma once

#include "core/LogicalException.h"
#include "core/VexaExport.h"

namespace Vexa::OGL {

// errorNumber() is the code that glGetError returned, 0 for an unbalanced glBegin or glEnd.
class VEXA_EXPORT ExceptionOGL : public LogicalException {
 public:
  ExceptionOGL(const char* file, unsigned int line, const char* message, unsigned int errorNumber);
  ExceptionOGL(const ExceptionOGL& other);
  ExceptionOGL& operator=(const ExceptionOGL& other);
  ~ExceptionOGL() override;

  unsigned int errorNumber() const { return errorNumber_; }
  // A heap copy through the allocation hook, owned by the caller; null when the hook gives none.
  ExceptionBase* clone() const override;

 private:
  unsigned int errorNumber_;
};

}  // namespace Vexa::OGL
