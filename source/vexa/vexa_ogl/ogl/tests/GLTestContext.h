// The harness of the object layer's tests: the core and the OpenGL layer initialised for the
// program, and a library context on Mesa made current for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/ExceptionOGL.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/ogl/ContextOffscreen.h"

// Raw OpenGL beside the chain, to set up and read back state.
extern "C" {
void glBindTexture(GLenum target, GLuint texture);
void glDisable(GLenum cap);
void glEnable(GLenum cap);
void glGenTextures(GLsizei n, GLuint* textures);
void glDeleteTextures(GLsizei n, const GLuint* textures);
GLenum glGetError(void);
void glGetBooleanv(GLenum pname, GLboolean* data);
void glGetFloatv(GLenum pname, GLfloat* data);
void glGetIntegerv(GLenum pname, GLint* data);
void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params);
void glPixelStorei(GLenum pname, GLint param);
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
void glBlendFunc(GLenum sfactor, GLenum dfactor);
void glLineWidth(GLfloat width);
void glLineStipple(GLint factor, GLushort pattern);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void glClear(GLbitfield mask);
void glMatrixMode(GLenum mode);
void glLoadIdentity(void);
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void glFinish(void);
void glGetTexEnviv(GLenum target, GLenum pname, GLint* params);
GLboolean glIsBuffer(GLuint buffer);
void glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname, GLint* params);
void glBindFramebuffer(GLenum target, GLuint framebuffer);
void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
void glBindBuffer(GLenum target, GLuint buffer);
void glGenBuffers(GLsizei n, GLuint* buffers);
void glDeleteBuffers(GLsizei n, const GLuint* buffers);
}

namespace Vexa::OGL::testing {

struct IgnoreCalls {
  void operator()(unsigned int, const char*, unsigned int) const {}
};
// A link that passes every call on; tests override the operations they watch or fake.
using Forwarder = ForwardingDecorator<IgnoreCalls>;

// An offscreen library context, current for the test; the test fails when it leaves an OpenGL
// error pending.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ExtensionManager& manager() const { return *ExtensionManager::Instance(); }
  static int Integer(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
  }

  std::unique_ptr<ContextOffscreen> context_;
};

// The message of the InternalException the call throws; "" (and a test failure) when none.
template <class Call>
std::string InternalMessage(Call call) {
  try {
    call();
  } catch (const Vexa::InternalException& e) {
    return e.message();
  }
  ADD_FAILURE() << "no InternalException";
  return "";
}

// The error code of the ExceptionOGL the call throws; 0 (and a test failure) when none.
template <class Call>
unsigned int GLErrorOf(Call call) {
  try {
    call();
  } catch (const Vexa::OGL::ExceptionOGL& e) {
    return e.errorNumber();
  }
  ADD_FAILURE() << "no ExceptionOGL";
  return 0;
}

}  // namespace Vexa::OGL::testing
