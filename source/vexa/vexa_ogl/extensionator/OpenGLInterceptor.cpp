// The process-wide OpenGL call chain: its head, the creation of its error checker, push, pop
// and destruction.
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"

#include "vexa_ogl/extensionator/InterceptorChain.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/OpenGLInterceptorDecorator.h"

namespace Vexa::OGL {

OpenGLInterceptor* OpenGLInterceptor::sInterceptor_ = nullptr;

namespace {

constexpr internal::ChainSite kSite{
    VEXA_SOURCE_FILE, 81, 92, 93, 100, "Enforce dynamic_cast<OpenGLErrorChecker *>(sInterceptor_) != NULL"};

}  // namespace

// The chain lives in a function so that it is ready whenever its first caller comes.
static internal::InterceptorChain<OpenGLInterceptor, OpenGLInterceptorDecorator, OpenGLErrorChecker>& Chain(
    OpenGLInterceptor*& head) {
  static internal::InterceptorChain<OpenGLInterceptor, OpenGLInterceptorDecorator, OpenGLErrorChecker> chain(
      head, kSite);
  return chain;
}

OpenGLInterceptor::~OpenGLInterceptor() = default;
OpenGLInterceptorDecorator::~OpenGLInterceptorDecorator() = default;

OpenGLInterceptor* OpenGLInterceptor::CreateInstance() { return Chain(sInterceptor_).instance(); }

void OpenGLInterceptor::Destroy() { Chain(sInterceptor_).destroy(); }

void OpenGLInterceptor::addInterceptor(OpenGLInterceptorDecorator* decorator) {
  Chain(sInterceptor_).add(decorator);
}

OpenGLInterceptorDecorator* OpenGLInterceptor::popInterceptor() { return Chain(sInterceptor_).pop(); }

}  // namespace Vexa::OGL
