// The test harness: the per-test offscreen context; the programs also link the layer environment.
#include "vexa_ogl/ogl/tests/GLTestContext.h"

#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

namespace Vexa::OGL::testing {

void GLTest::SetUp() {
  context_ = std::make_unique<ContextOffscreen>();
  context_->makeCurrent();
}

void GLTest::TearDown() {
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "an OpenGL error was left pending";
  while (glGetError() != GL_NO_ERROR) {
  }
  while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) {
  }
  ReleaseOGLContext();
  context_.reset();
}

}  // namespace Vexa::OGL::testing
