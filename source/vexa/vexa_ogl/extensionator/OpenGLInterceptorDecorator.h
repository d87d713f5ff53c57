// The base of a link that passes OpenGL calls on to the next link of the chain.
#pragma once

#include "vexa_ogl/extensionator/OpenGLInterceptor.h"

namespace Vexa::OGL {

// Implements no operation: a concrete decorator implements all of them, as a rule doing its
// own work and then calling the same operation on interceptor() with the same arguments. The
// next link is not owned; whoever pushed the decorator frees it after popping it.
class VEXA_EXPORT OpenGLInterceptorDecorator : public OpenGLInterceptor {
 public:
  explicit OpenGLInterceptorDecorator(OpenGLInterceptor* next = nullptr) : interceptor_(next) {}
  ~OpenGLInterceptorDecorator() override;

  OpenGLInterceptor* interceptor() { return interceptor_; }
  const OpenGLInterceptor* interceptor() const { return interceptor_; }
  void setInterceptor(OpenGLInterceptor* next) { interceptor_ = next; }

 private:
  OpenGLInterceptor* interceptor_;
};

}  // namespace Vexa::OGL
