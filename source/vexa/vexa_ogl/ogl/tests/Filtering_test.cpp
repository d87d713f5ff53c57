// The extension manager's texture filtering test on Mesa: the answers, their cache, and a
// failed test that is kept.
#include <windows.h>
#include <wingdi.h>

#include <cstdlib>

#include "vexa_ogl/ogl/ScopedContextWrapper.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

// Counts the quads the test renders.
struct QuadCounter : Forwarder {
  int quads = 0;
  void cgmBegin(const char* f, unsigned int l, unsigned int mode) override {
    ++quads;
    Forwarder::cgmBegin(f, l, mode);
  }
};

bool FloatTexturesRemoved() {
  const char* overrides = std::getenv("MESA_EXTENSION_OVERRIDE");
  return overrides != nullptr && std::string(overrides).find("-GL_ARB_texture_float") != std::string::npos;
}

using Filtering = GLTest;

TEST_F(Filtering, LinearFilteringOfFloatTextures) {
  if (FloatTexturesRemoved()) GTEST_SKIP() << "run by the entry without float textures";
  ExtensionManager& m = manager();
  QuadCounter counter;
  m.addInterceptor(&counter);
  EXPECT_TRUE(m.supportsFloatFiltering());
  EXPECT_EQ(counter.quads, 2);
  EXPECT_EQ(wglGetCurrentContext(), context_->renderContext());  // the caller's context is back
  EXPECT_TRUE(m.supportsFloatFiltering());
  EXPECT_EQ(counter.quads, 2);  // cached
  ASSERT_TRUE(m.isSupported(GL_EXT_GPU_SHADER4)) << "llvmpipe offers it in a compatibility context";
  {
    EXPECT_TRUE(m.supportsHalfFiltering());
    EXPECT_EQ(counter.quads, 4);
    EXPECT_TRUE(m.supportsHalfFiltering());
    EXPECT_EQ(counter.quads, 4);
  }
  EXPECT_EQ(m.popInterceptor(), &counter);
}

TEST_F(Filtering, WithoutFloatTexturesTheAnswerIsNoWithoutRendering) {
  if (!FloatTexturesRemoved()) GTEST_SKIP() << "needs MESA_EXTENSION_OVERRIDE with -GL_ARB_texture_float";
  ExtensionManager& m = manager();
  ASSERT_FALSE(m.supportsFloatingPointTextures());
  QuadCounter counter;
  m.addInterceptor(&counter);
  EXPECT_FALSE(m.supportsFloatFiltering());
  EXPECT_FALSE(m.supportsFloatFiltering());
  // Half floats are asked about only with GL_EXT_gpu_shader4, which this entry removes as well.
  ASSERT_FALSE(m.isSupported(GL_EXT_GPU_SHADER4));
  EXPECT_FALSE(m.supportsHalfFiltering());
  EXPECT_FALSE(m.supportsHalfFiltering());
  EXPECT_EQ(counter.quads, 0);
  EXPECT_EQ(m.popInterceptor(), &counter);
}

}  // namespace

// A manager whose first test fails (no context to render on) answers no, and keeps that answer: the
// test is not run again. Own test suite name so it runs in a fresh process, before any other test
// filled the cache.
using FilteringFailure = GLTest;

TEST_F(FilteringFailure, AFailedTestIsKept) {
  if (FloatTexturesRemoved()) GTEST_SKIP();
  ExtensionManager& m = manager();
  ReleaseOGLContext();
  EXPECT_FALSE(m.supportsFloatFiltering());
  context_->makeCurrent();
  QuadCounter counter;
  m.addInterceptor(&counter);
  EXPECT_FALSE(m.supportsFloatFiltering());
  EXPECT_EQ(counter.quads, 0);
  EXPECT_EQ(m.popInterceptor(), &counter);
}

}  // namespace Vexa::OGL::testing
