// The base of a link that passes WGL calls on to the next link of the chain.
#pragma once

#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL {

// Implements no operation; the next link is not owned.
class VEXA_EXPORT WGLInterceptorDecorator : public WGLInterceptor {
 public:
  explicit WGLInterceptorDecorator(WGLInterceptor* next = nullptr) : interceptor_(next) {}
  virtual ~WGLInterceptorDecorator();

  WGLInterceptor* interceptor() { return interceptor_; }
  const WGLInterceptor* interceptor() const { return interceptor_; }
  void setInterceptor(WGLInterceptor* next) { interceptor_ = next; }

 private:
  WGLInterceptor* interceptor_;
};

}  // namespace Vexa::OGL
