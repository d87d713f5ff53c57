// The error checker against Mesa: OpenGL errors become ExceptionOGL with the caller's place,
// begin/end pairs defer the test to glEnd, extension calls reach the current context's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/ExceptionOGL.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"
#include "vexa_ogl/extensionator/tests/WGLRecorder.h"

// Raw OpenGL, to raise and read errors beside the chain.
extern "C" {
// Runs OpenGL calls through the head of the chain in a real window and compares the exceptions,
// results and forwarded calls with what OpenGL itself defines. The two raw functions declared here
// go round the chain: one plants an error, the other shows what is still pending. Each test gets
// its own window and context, and ends with decorators popped, the chain destroyed and the error
// flags drained. Later tests count on that, because the chain is shared by the whole process.
void glEnable(GLenum cap);
GLenum glGetError(void);
}

namespace {

using Vexa::OGL::ExceptionOGL;
using Vexa::OGL::OpenGLErrorChecker;
using Vexa::OGL::OpenGLInterceptor;
using Vexa::OGL::testing::GLWindow;

// Not accepted by any of the enum parameters it is passed to below, so each such call raises
// GL_INVALID_ENUM.
constexpr GLenum kBadEnum = 0xFFFF;

template <class Call>
ExceptionOGL CatchGL(Call call) {
  try {
    call();
  } catch (const ExceptionOGL& e) {
    return e;
  }
  ADD_FAILURE() << "no ExceptionOGL";
  return ExceptionOGL(nullptr, 0, nullptr, 0xDEAD);
}

class ErrorChecker : public ::testing::Test {
 protected:
  void SetUp() override { window_ = std::make_unique<GLWindow>(); }
  // The order matters: Destroy() throws while a decorator is pushed, so popping comes first, and
  // glGetError needs the context, so the window goes last.
  void TearDown() override {
    // The condition does all the work. On an empty chain Instance() first makes a checker, and the
    // pop then returns null and ends the loop.
    while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) {
    }
    OpenGLInterceptor::Destroy();
    while (glGetError() != GL_NO_ERROR) {
    }
    window_.reset();
  }
  // Fetches the head anew for each call, as a push or pop changes it. Being static, it can be used
  // in lambdas that capture nothing.
  static OpenGLInterceptor* gl() { return OpenGLInterceptor::Instance(); }

  std::unique_ptr<GLWindow> window_;
};

TEST_F(ErrorChecker, InvalidEnumThrowsWithTheCallersPlace) {
  const ExceptionOGL e = CatchGL([] { gl()->cgmEnable("caller.cpp", 42, kBadEnum); });
  EXPECT_EQ(e.errorNumber(), static_cast<unsigned>(GL_INVALID_ENUM));
  EXPECT_STREQ(e.message(), "invalid enumerant");
  EXPECT_STREQ(e.file(), "caller.cpp");
  EXPECT_EQ(e.line(), 42);
  // what() is the general text of the exception family; the OpenGL error is in message().
  EXPECT_STREQ(e.what(), "Vexa logical exception");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // the checker consumed the code

  // The caller owns the clone. The cast from the base pointer shows that cloning keeps the dynamic
  // type.
  std::unique_ptr<Vexa::ExceptionBase> copy(e.clone());
  auto* typed = dynamic_cast<ExceptionOGL*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->errorNumber(), e.errorNumber());
  EXPECT_STREQ(typed->file(), "caller.cpp");
  EXPECT_STREQ(typed->message(), "invalid enumerant");
}

TEST_F(ErrorChecker, ResultsPassThroughUnchanged) {
  const unsigned char* vendor = gl()->cgmGetString("t", 1, GL_VENDOR);
  ASSERT_NE(vendor, nullptr);
  EXPECT_GT(std::strlen(reinterpret_cast<const char*>(vendor)), 0u);
  const unsigned int list = gl()->cgmGenLists("t", 2, 1);
  EXPECT_NE(list, 0u);
  EXPECT_EQ(gl()->cgmIsList("t", 3, list), GL_TRUE);
  gl()->cgmDeleteLists("t", 4, list, 1);
  gl()->cgmEnable("t", 5, GL_DEPTH_TEST);
  EXPECT_EQ(gl()->cgmIsEnabled("t", 6, GL_DEPTH_TEST), GL_TRUE);
  // glRenderMode returns 0 when the mode being left is GL_RENDER, which is the initial mode.
  EXPECT_EQ(gl()->cgmRenderMode("t", 7, GL_RENDER), 0);
}

TEST_F(ErrorChecker, GetErrorReturnsAPendingCodeInsteadOfThrowing) {
  EXPECT_EQ(gl()->cgmGetError("t", 1), static_cast<unsigned>(GL_NO_ERROR));
  // Raised outside the chain, so no checker has consumed the code and it is still pending for the
  // next line.
  glEnable(kBadEnum);
  EXPECT_EQ(gl()->cgmGetError("t", 2), static_cast<unsigned>(GL_INVALID_ENUM));
}

TEST_F(ErrorChecker, ErrorsInsideBeginEndSurfaceAtEnd) {
  // The context's table is loaded on its first extension call, which must not fall inside the pair.
  gl()->cgmVertexAttrib3f("t", 1, 0, 0.0f, 0.0f, 0.0f);
  gl()->cgmBegin("t", 1, GL_TRIANGLES);
  // A bad parameter that is allowed between glBegin and glEnd.
  EXPECT_NO_THROW(gl()->cgmMaterialf("t", 2, GL_FRONT, kBadEnum, 1.0f));
  // An index far beyond the attribute limit, a second error of another kind (GL_INVALID_VALUE).
  // OpenGL keeps the first code until it is read, so glEnd below must report GL_INVALID_ENUM from
  // the material call.
  EXPECT_NO_THROW(gl()->cgmVertexAttrib3f("t", 3, 100000, 0.0f, 0.0f, 0.0f));
  const ExceptionOGL e = CatchGL([] { gl()->cgmEnd("end.cpp", 4); });
  EXPECT_EQ(e.errorNumber(), static_cast<unsigned>(GL_INVALID_ENUM));
  // The exception names the place of glEnd, where the test was made, and not that of the call at
  // fault.
  EXPECT_STREQ(e.file(), "end.cpp");
  EXPECT_EQ(e.line(), 4);
  // The pair counts as closed although cgmEnd threw.
  EXPECT_FALSE(dynamic_cast<OpenGLErrorChecker*>(gl())->insideBeginEnd());
}

TEST_F(ErrorChecker, UnbalancedBeginAndEndAreRefused) {
  const ExceptionOGL end = CatchGL([] { gl()->cgmEnd("t", 1); });
  EXPECT_STREQ(end.message(), "Unbalanced glEnd()!");
  // Number 0 tells that the checker refused the call by its own record of the pair, not because of
  // a code from OpenGL.
  EXPECT_EQ(end.errorNumber(), 0u);

  gl()->cgmBegin("t", 2, GL_POINTS);
  const ExceptionOGL begin = CatchGL([] { gl()->cgmBegin("t", 3, GL_POINTS); });
  EXPECT_STREQ(begin.message(), "Unbalanced glBegin()!");
  EXPECT_EQ(begin.errorNumber(), 0u);
  // The refused second begin leaves the first pair open, so one cgmEnd still balances it.
  EXPECT_TRUE(dynamic_cast<OpenGLErrorChecker*>(gl())->insideBeginEnd());
  EXPECT_NO_THROW(gl()->cgmEnd("t", 4));
}

// A pair open on one thread leaves the error test of another thread's context in place.
TEST_F(ErrorChecker, BeginEndBelongsToTheCallingThread) {
  gl()->cgmBegin("t", 1, GL_POINTS);
  std::string other;
  // The worker needs a window of its own, as a context is current on one thread at a time. The
  // main thread's pair stays open all the while.
  std::thread worker([&other] {
    GLWindow window;
    try {
      OpenGLInterceptor::Instance()->cgmEnable("worker.cpp", 9, kBadEnum);
      other = "no exception";
    } catch (const ExceptionOGL& e) {
      other = e.message();
    }
    // With a begin/end state shared between threads this cgmBegin would be refused and its message
    // added after " / ". The exact comparison below rules that out.
    try {
      OpenGLInterceptor::Instance()->cgmBegin("worker.cpp", 10, GL_POINTS);
      OpenGLInterceptor::Instance()->cgmEnd("worker.cpp", 11);
    } catch (const ExceptionOGL& e) {
      other += std::string(" / ") + e.message();
    }
  });
  // Joining before the read makes the worker's writes to `other` visible here.
  worker.join();
  EXPECT_EQ(other, "invalid enumerant");
  EXPECT_NO_THROW(gl()->cgmEnd("t", 2));
}

TEST_F(ErrorChecker, ExtensionCallsReachTheCurrentContextsTable) {
  const unsigned char* first = gl()->cgmGetStringi("t", 1, GL_EXTENSIONS, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(first), "GL_", 3), 0);

  GLuint buffer = 0;
  gl()->cgmGenBuffers("t", 2, 1, &buffer);
  EXPECT_NE(buffer, 0u);
  gl()->cgmBindBuffer("t", 3, GL_ARRAY_BUFFER, buffer);
  EXPECT_EQ(gl()->cgmIsBuffer("t", 4, buffer), GL_TRUE);
  const ExceptionOGL e = CatchGL([buffer] { gl()->cgmBindBuffer("bind.cpp", 5, kBadEnum, buffer); });
  EXPECT_EQ(e.errorNumber(), static_cast<unsigned>(GL_INVALID_ENUM));
  EXPECT_STREQ(e.file(), "bind.cpp");
  gl()->cgmDeleteBuffers("t", 6, 1, &buffer);

  GLuint framebuffer = 0;
  gl()->cgmGenFramebuffers("t", 7, 1, &framebuffer);
  gl()->cgmBindFramebuffer("t", 8, GL_FRAMEBUFFER, framebuffer);
  // A new framebuffer has no images attached, which gives exactly this status.
  EXPECT_EQ(gl()->cgmCheckFramebufferStatus("t", 9, GL_FRAMEBUFFER),
            static_cast<unsigned>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
  gl()->cgmBindFramebuffer("t", 10, GL_FRAMEBUFFER, 0);
  gl()->cgmDeleteFramebuffers("t", 11, 1, &framebuffer);
  EXPECT_THROW(gl()->cgmCheckFramebufferStatus("t", 12, kBadEnum), ExceptionOGL);

  const char* source = "void main() {}";
  const GLuint shader = gl()->cgmCreateShader("t", 13, GL_VERTEX_SHADER);
  // Null lengths mean that the source string ends at its NUL. The 14 characters and the terminator
  // fit the 64-byte buffer used to read them back.
  gl()->cgmShaderSource("t", 14, shader, 1, &source, nullptr);
  char back[64] = {};
  GLsizei length = 0;
  gl()->cgmGetShaderSource("t", 15, static_cast<int>(shader), sizeof(back), &length, back);
  EXPECT_STREQ(back, source);
  gl()->cgmDeleteShader("t", 16, shader);
}

// The WGL chain names the context whose table an extension call reaches: a decorator on it is asked
// on every call and its answer counts, and a checker made anew is found again.
TEST_F(ErrorChecker, ExtensionCallsAskTheWglChainForTheCurrentContext) {
  using Vexa::OGL::WGLInterceptor;
  // Logs the query as its base does, then claims that no context is current, although the window's
  // context still is.
  struct NoContext : Vexa::OGL::testing::WGLRecorder {
    HGLRC wcgmGetCurrentContext(const char* f, unsigned int l) override {
      WGLRecorder::wcgmGetCurrentContext(f, l);
      return nullptr;
    }
  };
  auto currentContextQueries = [](const Vexa::OGL::testing::WGLRecorder& r) {
    return std::count_if(r.calls.begin(), r.calls.end(),
                         [](const auto& c) { return c.operation == "GetCurrentContext"; });
  };
  GLuint buffer = 0;
  // Comes before the recorder is pushed, so that the queries made while the context's table is
  // loaded are not counted.
  gl()->cgmGenBuffers("t", 1, 1, &buffer);
  Vexa::OGL::testing::WGLRecorder recorder;
  WGLInterceptor::Instance()->addInterceptor(&recorder);
  // False is right here: a name from glGenBuffers becomes a buffer object only when it is first
  // bound. The two calls must cost one context query each, so an answer kept from the first would
  // fail the count of 2.
  EXPECT_EQ(gl()->cgmIsBuffer("t", 2, buffer), GL_FALSE);
  EXPECT_EQ(gl()->cgmIsBuffer("t", 3, buffer), GL_FALSE);
  EXPECT_EQ(currentContextQueries(recorder), 2);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &recorder);
  gl()->cgmIsBuffer("t", 4, buffer);
  // Still 2, since the popped recorder is no longer asked.
  EXPECT_EQ(currentContextQueries(recorder), 2);

  NoContext none;
  WGLInterceptor::Instance()->addInterceptor(&none);
  // The throw can come only from the decorator's null answer, as the real context has not changed.
  EXPECT_THROW(gl()->cgmIsBuffer("t", 5, buffer), Vexa::InternalException);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &none);

  // The next extension call has to work with a newly made WGL checker. Binding the buffer then
  // creates the object, and so cgmIsBuffer now gives GL_TRUE.
  WGLInterceptor::Destroy();
  gl()->cgmBindBuffer("t", 6, GL_ARRAY_BUFFER, buffer);
  EXPECT_EQ(gl()->cgmIsBuffer("t", 7, buffer), GL_TRUE);
  gl()->cgmDeleteBuffers("t", 8, 1, &buffer);
}

TEST_F(ErrorChecker, AMissingEntryPointIsNamed) {
  // The registry does not know this function, so no driver offers it.
  try {
    gl()->cgmFlushRenderAPPLE("flush.cpp", 3);
    ADD_FAILURE() << "no exception";
  } catch (const Vexa::InternalException& e) {
    EXPECT_NE(std::string(e.message()).find("glFlushRenderAPPLE"), std::string::npos) << e.message();
    EXPECT_STREQ(e.file(), "flush.cpp");
    EXPECT_EQ(e.line(), 3);
  }
  // With no context on this thread there is no table to call through, so even an ordinary
  // extension function throws.
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_THROW(gl()->cgmUniform1f("t", 4, 0, 1.0f), Vexa::InternalException);
  // TearDown calls glGetError, which needs the context to be current again.
  window_->makeCurrent();
}

TEST_F(ErrorChecker, DecoratorsSeeEveryCallAndForwardIt) {
  struct Seen {
    // A pointer, so that the observer held inside the decorator writes to the test's own vector.
    // It has to be set before the decorator is pushed.
    std::vector<unsigned int>* operations;
    void operator()(unsigned int operation, const char*, unsigned int) { operations->push_back(operation); }
  };
  std::vector<unsigned int> seen;
  Vexa::OGL::testing::ForwardingDecorator<Seen> decorator;
  decorator.observer.operations = &seen;
  // The context's manager asks the driver through the chain when it is built: build it first.
  Vexa::OGL::ExtensionManager::CurrentTable();
  gl()->addInterceptor(&decorator);
  // Calls the checker behind the decorator directly, so this call does not appear in `seen`.
  const unsigned char* direct =
      dynamic_cast<OpenGLErrorChecker*>(decorator.interceptor())->cgmGetString("t", 1, GL_RENDERER);
  EXPECT_EQ(gl()->cgmGetString("t", 2, GL_RENDERER), direct);
  gl()->cgmDrawRangeElements("t", 3, GL_POINTS, 0, 0, 0, GL_UNSIGNED_INT, nullptr);
  EXPECT_THROW(gl()->cgmEnable("t", 4, kBadEnum), ExceptionOGL);
  // The operation numbers of GetString, DrawRangeElements and Enable, in call order. 72 is there
  // although cgmEnable threw, so a failing call is observed too.
  EXPECT_EQ(seen, (std::vector<unsigned int>{117, 336, 72}));
  // The decorator is a local object and must leave the chain before it goes out of scope.
  EXPECT_EQ(gl()->popInterceptor(), &decorator);
}

}  // namespace
