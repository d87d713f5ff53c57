// The test harness: layer environment and the per-test offscreen context.
#include "vexa_ogl/ogl/tests/GLTestContext.h"

#include "core/CoreLibrary.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

namespace Vexa::OGL::testing {

namespace {
class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Vexa::Core::Library::Initialize();
    Vexa::OGL::Library::Initialize(Vexa::OGL::Library::InitOptions());
  }
  void TearDown() override {
    Vexa::OGL::Library::Terminate();
    Vexa::Core::Library::Terminate();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
}  // namespace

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
