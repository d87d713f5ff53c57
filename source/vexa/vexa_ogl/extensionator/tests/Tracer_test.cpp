// The call tracer in the chain on Mesa: golden traces, push order, results and exceptions that
// pass through unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/ExceptionOGL.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/OpenGLTracer.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"
#include "vexa_ogl/extensionator/tests/GoldenTrace.h"

// The tests push tracers and other links onto the call chain over a real GL context, make calls
// through its head, and compare the text written with expected strings or golden files. The
// fixture opens a window and builds the extension manager before anything is traced, then unwinds
// in reverse: links popped, chain destroyed, pending GL errors drained, window closed. The chain
// holds plain pointers to links that the tests own, so each test pops its links before they go out
// of scope. Calls carry made-up file names and line numbers, which the tracer writes and
// exceptions report.
extern "C" GLenum glGetError(void);

namespace {

using Vexa::OGL::ExceptionOGL;
using Vexa::OGL::OpenGLErrorChecker;
using Vexa::OGL::OpenGLInterceptor;
using Vexa::OGL::OpenGLTracer;
using Vexa::OGL::testing::ExpectGolden;
using Vexa::OGL::testing::GLWindow;

// Records which stream wrote each line, to see the order in which links write.
class TaggedBuffer : public std::streambuf {
 public:
  TaggedBuffer(std::string& sink, char tag) : sink_(sink), tag_(tag) {}

 protected:
  // No put area is ever set, so each character written to the stream arrives here one at a time.
  int overflow(int c) override {
    // Any value other than eof tells the stream that the operation succeeded.
    if (c == traits_type::eof()) return 0;
    // The tag goes in before the first character of a line: with tag B, "f:1" and a newline reach
    // the sink as "Bf:1" and a newline.
    if (atLineStart_) sink_ += tag_;
    sink_ += static_cast<char>(c);
    atLineStart_ = c == '\n';
    return c;
  }

 private:
  // Shared by reference between buffers, so the lines of several streams land in one string in the
  // order they were written.
  std::string& sink_;
  char tag_;
  bool atLineStart_ = true;
};

// Holds a pointer because the decorator keeps its own observer object; the count itself stays in
// the test.
struct CountCalls {
  int* calls;
  void operator()(unsigned int, const char*, unsigned int) { ++*calls; }
};

class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context has to exist first, since the extension manager built next queries its driver.
    window_ = std::make_unique<GLWindow>();
    // The context's extension manager asks the driver through the chain when it is built;
    // build it before anything is traced.
    Vexa::OGL::ExtensionManager::CurrentTable();
  }
  void TearDown() override {
    // Popping until null also removes links left behind by a test that ended early; Destroy throws
    // while a tracer is still on top.
    while (gl()->popInterceptor() != nullptr) {
    }
    OpenGLInterceptor::Destroy();
    // GL returns one recorded error per call, so it is asked until none is left. This goes
    // straight to the driver because the chain is already gone, and must come before the window
    // and its context are released.
    while (glGetError() != GL_NO_ERROR) {
    }
    window_.reset();
  }
  // Looked up at each use, so a call made after a push or pop starts at whichever link is then on
  // top.
  static OpenGLInterceptor* gl() { return OpenGLInterceptor::Instance(); }

  std::unique_ptr<GLWindow> window_;
};

// The calls that make a two-dimensional texture, a program with two shaders and a framebuffer
// with the texture attached, then free them, each through the head of the chain.
void MakeTextureProgramAndFramebuffer() {
  // The file names and line numbers are fixed literals, so editing this test source does not
  // change the golden trace.
  const char* texture = "Texture2D.cpp";
  GLint previous = 0;
  GLuint name = 0;
  // The old binding is read here and put back once the texture is set up.
  OpenGLInterceptor::Instance()->cgmGetIntegerv(texture, 10, GL_TEXTURE_BINDING_2D, &previous);
  OpenGLInterceptor::Instance()->cgmGenTextures(texture, 11, 1, &name);
  OpenGLInterceptor::Instance()->cgmBindTexture(texture, 12, GL_TEXTURE_2D, name);
  // Only level 0 is given an image, and the default minifying filter expects mipmaps; a linear
  // filter makes the texture complete without them.
  OpenGLInterceptor::Instance()->cgmTexParameteri(texture, 13, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                                  GL_LINEAR);
  OpenGLInterceptor::Instance()->cgmTexParameteri(texture, 14, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                                                  GL_CLAMP_TO_EDGE);
  // Saves the pixel-store state, so the unpack alignment set next does not outlast the matching
  // pop.
  OpenGLInterceptor::Instance()->cgmPushClientAttrib(texture, 15, GL_CLIENT_PIXEL_STORE_BIT);
  OpenGLInterceptor::Instance()->cgmPixelStorei(texture, 16, GL_UNPACK_ALIGNMENT, 1);
  // A null pointer reserves the 16 by 16 image without uploading pixels; the framebuffer needs
  // that storage to be complete.
  OpenGLInterceptor::Instance()->cgmTexImage2D(texture, 17, GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA,
                                               GL_UNSIGNED_BYTE, nullptr);
  OpenGLInterceptor::Instance()->cgmPopClientAttrib(texture, 18);
  OpenGLInterceptor::Instance()->cgmBindTexture(texture, 19, GL_TEXTURE_2D, static_cast<GLuint>(previous));

  const char* program = "Program.cpp";
  const char* vertexSource = "attribute vec4 position; void main() { gl_Position = position; }";
  const char* fragmentSource = "uniform vec4 uColor; void main() { gl_FragColor = uColor; }";
  GLint status = 0;
  const GLuint vertex = OpenGLInterceptor::Instance()->cgmCreateShader(program, 20, GL_VERTEX_SHADER);
  // With null lengths, GL reads each source string up to its terminating zero.
  OpenGLInterceptor::Instance()->cgmShaderSource(program, 21, vertex, 1, &vertexSource, nullptr);
  OpenGLInterceptor::Instance()->cgmCompileShader(program, 22, vertex);
  OpenGLInterceptor::Instance()->cgmGetShaderiv(program, 23, vertex, GL_COMPILE_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  // The fragment shader repeats line numbers 20 to 23, as if one helper had been called twice.
  const GLuint fragment = OpenGLInterceptor::Instance()->cgmCreateShader(program, 20, GL_FRAGMENT_SHADER);
  OpenGLInterceptor::Instance()->cgmShaderSource(program, 21, fragment, 1, &fragmentSource, nullptr);
  OpenGLInterceptor::Instance()->cgmCompileShader(program, 22, fragment);
  OpenGLInterceptor::Instance()->cgmGetShaderiv(program, 23, fragment, GL_COMPILE_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  const GLuint linked = OpenGLInterceptor::Instance()->cgmCreateProgram(program, 30);
  OpenGLInterceptor::Instance()->cgmAttachShader(program, 31, linked, vertex);
  OpenGLInterceptor::Instance()->cgmAttachShader(program, 31, linked, fragment);
  // Attribute locations take effect at the next link, so this has to come before it.
  OpenGLInterceptor::Instance()->cgmBindAttribLocation(program, 32, linked, 0, "position");
  OpenGLInterceptor::Instance()->cgmLinkProgram(program, 33, linked);
  OpenGLInterceptor::Instance()->cgmGetProgramiv(program, 34, linked, GL_LINK_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE);
  // glUniform4f writes to the program in use, so the program is made current first.
  OpenGLInterceptor::Instance()->cgmUseProgram(program, 35, linked);
  const GLint color = OpenGLInterceptor::Instance()->cgmGetUniformLocation(program, 36, linked, "uColor");
  OpenGLInterceptor::Instance()->cgmUniform4f(program, 37, color, 1.0f, 0.5f, 0.0f, 1.0f);
  // A program still in use would only be marked for deletion later, so it is released here.
  OpenGLInterceptor::Instance()->cgmUseProgram(program, 38, 0);

  const char* framebuffer = "Framebuffer.cpp";
  GLint previousFramebuffer = 0;
  GLuint fbo = 0;
  OpenGLInterceptor::Instance()->cgmGetIntegerv(framebuffer, 40, GL_FRAMEBUFFER_BINDING_EXT,
                                                &previousFramebuffer);
  OpenGLInterceptor::Instance()->cgmGenFramebuffersEXT(framebuffer, 41, 1, &fbo);
  OpenGLInterceptor::Instance()->cgmBindFramebufferEXT(framebuffer, 42, GL_FRAMEBUFFER_EXT, fbo);
  OpenGLInterceptor::Instance()->cgmFramebufferTexture2DEXT(framebuffer, 43, GL_FRAMEBUFFER_EXT,
                                                            GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, name, 0);
  EXPECT_EQ(OpenGLInterceptor::Instance()->cgmCheckFramebufferStatusEXT(framebuffer, 44, GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  // The previous framebuffer is bound again before this one is deleted.
  OpenGLInterceptor::Instance()->cgmBindFramebufferEXT(framebuffer, 45, GL_FRAMEBUFFER_EXT,
                                                       static_cast<GLuint>(previousFramebuffer));

  OpenGLInterceptor::Instance()->cgmDeleteFramebuffersEXT(framebuffer, 46, 1, &fbo);
  // A shader that is still attached is only flagged by a delete; detaching first lets it be freed
  // at once.
  OpenGLInterceptor::Instance()->cgmDetachShader(program, 50, linked, vertex);
  OpenGLInterceptor::Instance()->cgmDeleteShader(program, 51, vertex);
  OpenGLInterceptor::Instance()->cgmDetachShader(program, 50, linked, fragment);
  OpenGLInterceptor::Instance()->cgmDeleteShader(program, 51, fragment);
  OpenGLInterceptor::Instance()->cgmDeleteProgram(program, 52, linked);
  OpenGLInterceptor::Instance()->cgmDeleteTextures(texture, 60, 1, &name);
}

TEST_F(Tracer, TextureProgramAndFramebufferMatchTheGoldenTrace) {
  std::ostringstream out;
  auto tracer = std::make_unique<OpenGLTracer>(out);
  gl()->addInterceptor(tracer.get());
  // With one tracer pushed, the link below it is the error checker that forms the bottom of the
  // chain.
  EXPECT_NE(dynamic_cast<OpenGLErrorChecker*>(tracer->interceptor()), nullptr);
  MakeTextureProgramAndFramebuffer();
  // The pop hands back the same pointer and takes it off the chain before the unique_ptr frees it.
  EXPECT_EQ(gl()->popInterceptor(), tracer.get());
  ExpectGolden(out.str(), "texture_program_framebuffer.trace");
}

TEST_F(Tracer, ResultsPassThroughAndAreNotWritten) {
  std::ostringstream out;
  OpenGLTracer tracer(out);
  gl()->addInterceptor(&tracer);
  // Asked of the link below the tracer, so this call gives a reference result without passing
  // through the tracer.
  const unsigned char* direct = tracer.interceptor()->cgmGetString("t", 1, GL_RENDERER);
  // Compares the pointers rather than the text: the tracer must return exactly what the driver
  // returned.
  EXPECT_EQ(gl()->cgmGetString("t", 2, GL_RENDERER), direct);
  EXPECT_EQ(gl()->cgmGetError("t", 3), static_cast<GLenum>(GL_NO_ERROR));
  const GLuint program = gl()->cgmCreateProgram("t", 4);
  EXPECT_EQ(gl()->cgmIsProgram("t", 5, program), GL_TRUE);
  gl()->cgmDeleteProgram("t", 6, program);
  EXPECT_EQ(gl()->popInterceptor(), &tracer);
  ExpectGolden(out.str(), "results.trace");
}

TEST_F(Tracer, ExceptionsKeepTheCallersPlaceAndTheLineIsComplete) {
  std::ostringstream out;
  OpenGLTracer tracer(out);
  gl()->addInterceptor(&tracer);
  try {
    // 0x12345 is no framebuffer target, so GL raises an invalid enum error, which comes back as an
    // exception carrying the file and line given here.
    gl()->cgmBindFramebufferEXT("caller.cpp", 42, 0x12345, 1);
    ADD_FAILURE() << "no exception";
  } catch (const ExceptionOGL& e) {
    EXPECT_STREQ(e.file(), "caller.cpp");
    EXPECT_EQ(e.line(), 42);
    EXPECT_EQ(e.errorNumber(), static_cast<unsigned>(GL_INVALID_ENUM));
  }
  // The line is whole, newline included, although the call threw; a value with no known enum name
  // is written as "Unknown Token".
  EXPECT_EQ(out.str(), "caller.cpp:42: glBindFramebufferEXT(Unknown Token, 1)\n");

  // Empties the stream so that the next comparison sees only the glEnd line.
  out.str("");
  EXPECT_THROW(gl()->cgmEnd("caller.cpp", 43), ExceptionOGL);  // unbalanced
  EXPECT_EQ(out.str(), "caller.cpp:43: glEnd()\n");
  EXPECT_EQ(gl()->popInterceptor(), &tracer);
}

TEST_F(Tracer, TwoTracersWriteInPushOrderAndTheCallIsMadeOnce) {
  std::string lines;
  TaggedBuffer bufferA(lines, 'A'), bufferB(lines, 'B');
  std::ostream streamA(&bufferA), streamB(&bufferB);
  int calls = 0;
  Vexa::OGL::testing::ForwardingDecorator<CountCalls> counter;
  counter.observer.calls = &calls;
  OpenGLTracer first(streamA), second(streamB);
  // Pushed first, the counter sits below both tracers; a count of 2 after two calls shows that
  // each call got through once, not once per tracer.
  gl()->addInterceptor(&counter);
  gl()->addInterceptor(&first);
  gl()->addInterceptor(&second);
  gl()->cgmFlush("f", 1);
  gl()->cgmClearColor("f", 2, 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(calls, 2);
  // The tracer pushed last writes first, and each writes before passing the call on. Floats appear
  // as their bit pattern with the value in a comment: 1.0f has exponent field 127 and zero
  // mantissa, so 127 * 8388608 = 1065353216.
  EXPECT_EQ(lines,
            "Bf:1: glFlush()\nAf:1: glFlush()\n"
            "Bf:2: glClearColor(makeFloat(0) /* 0 */, makeFloat(0) /* 0 */, makeFloat(0) /* 0 */, "
            "makeFloat(1065353216) /* 1 */)\n"
            "Af:2: glClearColor(makeFloat(0) /* 0 */, makeFloat(0) /* 0 */, makeFloat(0) /* 0 */, "
            "makeFloat(1065353216) /* 1 */)\n");
  // Links come off in the reverse of the order they were pushed.
  EXPECT_EQ(gl()->popInterceptor(), &second);
  EXPECT_EQ(gl()->popInterceptor(), &first);
  EXPECT_EQ(gl()->popInterceptor(), &counter);
}

TEST_F(Tracer, TheChainCannotBeDestroyedWhileATracerIsPushed) {
  auto* tracer = new OpenGLTracer();  // the host's own allocation
  gl()->addInterceptor(tracer);
  try {
    // Destroy requires the error checker at the head, and here the tracer is there instead.
    OpenGLInterceptor::Destroy();
    ADD_FAILURE() << "no exception";
  } catch (const Vexa::InternalException& e) {
    EXPECT_STREQ(e.message(), "Enforce dynamic_cast<OpenGLErrorChecker *>(sInterceptor_) != NULL");
  }
  // The refused Destroy left the chain as it was, with the tracer still on top and still owned by
  // the test.
  EXPECT_EQ(gl()->popInterceptor(), tracer);
  delete tracer;
}

}  // namespace
