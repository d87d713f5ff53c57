// The object layer's way of making an OpenGL call: through the head of the interception chain,
// fetched anew for every call, with the calling file and line. Internal to the library.
#pragma once

#include <string>

#include "core/InternalCheck.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/OpenGLTokenNames.h"
#include "vexa_ogl/extensionator/VexaGL.h"

// VEXA_GL(BindTexture, target, name) calls cgmBindTexture on the chain's head.
#define VEXA_GL(op, ...) \
  (::Vexa::OGL::OpenGLInterceptor::Instance()->cgm##op(VEXA_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__))

// Throws InternalException with this file, this line and a message (const char* or std::string).
#define VEXA_THROW(text) ::Vexa::OGL::internal::Throw(VEXA_SOURCE_FILE, __LINE__, (text))

namespace Vexa::OGL::internal {

[[noreturn]] inline void Throw(const char* file, int line, const char* text) {
  Vexa_private::ThrowInternalException(file, line, text);
}
[[noreturn]] inline void Throw(const char* file, int line, const std::string& text) {
  Vexa_private::ThrowInternalException(file, line, text.c_str());
}

// The manager of the calling thread's current context (the null manager when none is current).
inline ExtensionManager& CurrentManager() { return *ExtensionManager::Instance(); }

// One integer of glGetIntegerv through the chain.
#define VEXA_GL_INTEGER(pname)              \
  ([&] {                                    \
    int value_ = 0;                         \
    VEXA_GL(GetIntegerv, (pname), &value_); \
    return value_;                          \
  }())

}  // namespace Vexa::OGL::internal
