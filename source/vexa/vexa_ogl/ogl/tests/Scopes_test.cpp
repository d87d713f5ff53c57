// Blend, line width and line stipple scopes on Mesa: what they change and what they put back.
#include <cmath>

#include "vexa_ogl/ogl/BlendScope.h"
#include "vexa_ogl/ogl/LineScope.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

extern "C" {
// C linkage lets the tests call these two entry points directly, so the state they set up does not
// pass through the interceptor chain and is not counted.
void glBlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
void glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha);
}

namespace Vexa::OGL::testing {
namespace {

// Counts the state-changing calls the scopes make.
class ChangeCounter : public Forwarder {
 public:
  // Includes calls from constructors as well as destructors, so a test that cares about one of
  // them resets or reads the count in between.
  int changes = 0;
  int getErrors = 0;
  // Like the other overrides, it counts first and then forwards, so that OpenGL still reaches the
  // state which the scopes and the tests read back.
  void cgmEnable(const char* f, unsigned int l, unsigned int cap) override {
    ++changes;
    Forwarder::cgmEnable(f, l, cap);
  }
  void cgmDisable(const char* f, unsigned int l, unsigned int cap) override {
    ++changes;
    Forwarder::cgmDisable(f, l, cap);
  }
  void cgmBlendFuncSeparate(const char* f, unsigned int l, unsigned int a, unsigned int b, unsigned int c,
                            unsigned int d) override {
    ++changes;
    Forwarder::cgmBlendFuncSeparate(f, l, a, b, c, d);
  }
  void cgmBlendEquationSeparate(const char* f, unsigned int l, unsigned int a, unsigned int b) override {
    ++changes;
    Forwarder::cgmBlendEquationSeparate(f, l, a, b);
  }
  void cgmLineWidth(const char* f, unsigned int l, float w) override {
    ++changes;
    Forwarder::cgmLineWidth(f, l, w);
  }
  void cgmLineStipple(const char* f, unsigned int l, int factor, unsigned short pattern) override {
    ++changes;
    Forwarder::cgmLineStipple(f, l, factor, pattern);
  }
  // Error queries are tallied apart from changes, since a scope may check for errors without
  // altering any state.
  unsigned int cgmGetError(const char* f, unsigned int l) override {
    ++getErrors;
    return Forwarder::cgmGetError(f, l);
  }
};

using Scopes = GLTest;

TEST_F(Scopes, AlphaBlendScopeRestoresDisabledBlendingAndFactors) {
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  // The equation is read instead of assumed, so the last check compares with whatever was in force
  // before the scope.
  const int equation = Integer(GL_BLEND_EQUATION_RGB);
  {
    TemporaryAlphaBlendScope scope;
    GLboolean on = 0;
    glGetBooleanv(GL_BLEND, &on);
    EXPECT_TRUE(on);
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
  }
  // Starts at 1, so a query that wrote nothing would fail the check below instead of passing by
  // accident.
  GLboolean on = 1;
  glGetBooleanv(GL_BLEND, &on);
  EXPECT_FALSE(on);
  EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ZERO);
  EXPECT_EQ(Integer(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_DST_ALPHA), GL_ZERO);
  EXPECT_EQ(Integer(GL_BLEND_EQUATION_RGB), equation);
}

TEST_F(Scopes, AlphaBlendScopeRestoresSeparateAlphaFactorsAndEquations) {
  glEnable(GL_BLEND);
  // Colour and alpha get different factors and equations. A restore that applied the colour pair
  // to both would bring back GL_DST_COLOR as the alpha source in place of GL_ONE_MINUS_DST_ALPHA.
  glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_COLOR);
  glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  { TemporaryAlphaBlendScope scope; }
  const struct {
    GLenum query;
    int expected;
  } state[] = {
      {GL_BLEND_SRC_RGB, GL_DST_COLOR},
      {GL_BLEND_DST_RGB, GL_ZERO},
      {GL_BLEND_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA},
      {GL_BLEND_DST_ALPHA, GL_SRC_COLOR},
      {GL_BLEND_EQUATION_RGB, GL_FUNC_SUBTRACT},
      {GL_BLEND_EQUATION_ALPHA, GL_FUNC_REVERSE_SUBTRACT},
  };
  for (const auto& s : state) EXPECT_EQ(Integer(s.query), s.expected) << std::hex << s.query;
  // Reads the same state through the class, which has to keep the alpha values in fields of their
  // own.
  BlendState read;
  read.setToCurrentGLValues();
  EXPECT_EQ(read.srcAlpha_, GL_ONE_MINUS_DST_ALPHA);
  EXPECT_EQ(read.dstAlpha_, GL_SRC_COLOR);
  EXPECT_EQ(read.equationAlpha_, GL_FUNC_REVERSE_SUBTRACT);
}

TEST_F(Scopes, ScopesThatChangeNothingRestoreNothing) {
  // This is already the state the alpha blend scope asks for, and the width matches the line scope
  // below, so neither has anything to change.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_LINE_STIPPLE);
  glLineWidth(1.0f);
  ChangeCounter counter;
  manager().addInterceptor(&counter);
  {
    TemporaryAlphaBlendScope scope;
    // Resetting inside the block drops what the constructor did, which leaves the destructor's
    // calls to be counted.
    counter.changes = 0;
    counter.getErrors = 0;
  }
  EXPECT_EQ(counter.changes, 0);
  // The destructor makes one error query even when it has nothing to restore.
  EXPECT_EQ(counter.getErrors, 1);
  { TemporaryLineWidthScope width(1.0f); }
  // No reset happens here, so zero covers both the constructor and the destructor of the width
  // scope.
  EXPECT_EQ(counter.changes, 0);
  { TemporaryBlendScope plain; }
  EXPECT_EQ(counter.changes, 0);
  // The counter is a local object, so it has to leave the chain before the test returns.
  EXPECT_EQ(manager().popInterceptor(), &counter);
}

TEST_F(Scopes, LineWidthScopeSetsAndRestores) {
  glLineWidth(1.0f);
  {
    TemporaryLineWidthScope scope(3.0f);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3.0f);
  }
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
  LineWidthState state;
  state.setToCurrentGLValues();
  EXPECT_EQ(state.width_, 1.0f);
}

TEST_F(Scopes, LineStippleScopes) {
  glDisable(GL_LINE_STIPPLE);
  ChangeCounter counter;
  manager().addInterceptor(&counter);
  {
    // With stippling off and not requested, the constructor makes no counted call, and the factor
    // 3 and pattern are not sent.
    TemporaryLineStippleScope off(false, 3, 0xF0F0);
    EXPECT_EQ(counter.changes, 0);
  }
  EXPECT_EQ(counter.changes, 1);  // the glDisable of the destructor
  {
    TemporaryLineStippleScope on(true, 2, 0xAAAA);
    LineStippleState state;
    state.setToCurrentGLValues();
    EXPECT_TRUE(state.enabled_);
    EXPECT_EQ(state.factor_, 2);
    EXPECT_EQ(state.pattern_, 0xAAAA);
  }
  // The second scope has already ended here, so the direct query below sees what its destructor
  // left.
  EXPECT_EQ(manager().popInterceptor(), &counter);
  GLboolean on = 1;
  glGetBooleanv(GL_LINE_STIPPLE, &on);
  EXPECT_FALSE(on);
}

TEST_F(Scopes, BlendStateReadFailsOnAPendingError) {
  glEnable(0xFFFF);  // leaves GL_INVALID_ENUM pending, bypassing the chain
  BlendState state;
  // The first chained read reports the pending error itself.
  EXPECT_EQ(GLErrorOf([&] { state.setToCurrentGLValues(); }), static_cast<unsigned>(GL_INVALID_ENUM));
}

}  // namespace
}  // namespace Vexa::OGL::testing
