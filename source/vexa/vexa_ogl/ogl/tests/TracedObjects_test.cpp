// The object layer's calls as the call tracer writes them, against a golden trace on Mesa.
#include <sstream>

#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/OpenGLTracer.h"
#include "vexa_ogl/extensionator/tests/GoldenTrace.h"
#include "vexa_ogl/ogl/FramebufferOGL.h"
#include "vexa_ogl/ogl/ProgramOGL.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using TracedObjects = GLTest;

// A texture, a linked program with a uniform set and a framebuffer with the texture attached,
// made and freed by the object layer with a tracer at the head of the chain: every call the
// layer makes is written with the layer's own file and the driver's answers pass unchanged.
TEST_F(TracedObjects, TextureProgramAndFramebufferMatchTheGoldenTrace) {
  // The context's extension manager asks the driver once, on first use; not part of the trace.
  ASSERT_TRUE(Framebuffer::IsSupported());
  ASSERT_TRUE(Program::IsSupported());
  std::ostringstream out;
  OpenGLTracer tracer(out);
  OpenGLInterceptor::Instance()->addInterceptor(&tracer);
  {
    Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 16, 16);

    const char* vertex = "attribute vec4 position; void main() { gl_Position = position; }";
    const char* fragment = "uniform vec4 uColor; void main() { gl_FragColor = uColor; }";
    Program program;
    program.loadVertexShader(1, &vertex, nullptr);
    program.loadFragmentShader(1, &fragment, nullptr);
    program.setAttributeLocation(0, "position");
    program.link(true);
    program.enable();
    program.setUniform(program.getUniformLocation("uColor"), 1.0f, 0.5f, 0.0f, 1.0f);
    program.disable();

    Framebuffer framebuffer;
    framebuffer.bind();
    framebuffer.attach(&texture, 0, 0);
    EXPECT_TRUE(framebuffer.statusOkay(nullptr));
    framebuffer.detach(&texture, 0);
    framebuffer.unbind();
  }
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), &tracer);
  ExpectGolden(out.str(), "object_layer.trace");
}

}  // namespace
}  // namespace Vexa::OGL::testing
