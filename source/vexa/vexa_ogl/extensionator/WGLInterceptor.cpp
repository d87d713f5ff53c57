// The process-wide WGL chain: its head, the creation of its checker, push, pop and destruction.
#include "vexa_ogl/extensionator/WGLInterceptor.h"

#include "vexa_ogl/extensionator/CurrentFunctionTable.h"
#include "vexa_ogl/extensionator/InterceptorChain.h"
#include "vexa_ogl/extensionator/WGLErrorChecker.h"
#include "vexa_ogl/extensionator/WGLInterceptorDecorator.h"

namespace Vexa::OGL {

// Ties the generic InterceptorChain to the WGL types. Instance() reads this head itself and comes
// here only when it is null; the other chain operations always go through the one object in
// Chain().
WGLInterceptor* WGLInterceptor::sInterceptor_ = nullptr;

namespace internal {
// Constant-initialised, so no later dynamic initialiser can overwrite what a chain used during
// start-up has stored.
constinit std::atomic<WGLInterceptor*> gWglCheckerAlone{nullptr};
}  // namespace internal

namespace {

// Fixed numbers, not __LINE__: ChainHooks_test.cpp expects 38 for the checker's allocation and 51
// for its release.
constexpr internal::ChainSite kSite{
    VEXA_SOURCE_FILE, 38, 50, 51, 60, "Enforce dynamic_cast<WGLErrorChecker*>(sInterceptor_) != NULL"};

}  // namespace

// The head comes as an argument because this free function cannot name the private member; only
// the first call binds it.
static internal::InterceptorChain<WGLInterceptor, WGLInterceptorDecorator, WGLErrorChecker>& Chain(
    WGLInterceptor*& head) {
  static internal::InterceptorChain<WGLInterceptor, WGLInterceptorDecorator, WGLErrorChecker> chain(
      head, kSite, &internal::gWglCheckerAlone);
  return chain;
}

WGLInterceptorDecorator::~WGLInterceptorDecorator() = default;

WGLInterceptor* WGLInterceptor::CreateInstance() { return Chain(sInterceptor_).instance(); }

void WGLInterceptor::Destroy() { Chain(sInterceptor_).destroy(); }

void WGLInterceptor::addInterceptor(WGLInterceptorDecorator* decorator) {
  Chain(sInterceptor_).add(decorator);
}

WGLInterceptorDecorator* WGLInterceptor::popInterceptor() { return Chain(sInterceptor_).pop(); }

}  // namespace Vexa::OGL
