// The road of a drawing on Mesa: a program with uniforms and a texture draws a vertex buffer into
// a framebuffer's texture, read back exactly; and the core matrix against glOrtho.
#include <array>
#include <vector>

#include "core/Matrix.h"
#include "vexa_ogl/ogl/FramebufferOGL.h"
#include "vexa_ogl/ogl/PixelUnpackParameters.h"
#include "vexa_ogl/ogl/ProgramOGL.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/TextureUnit.h"
#include "vexa_ogl/ogl/VertexBufferOGL.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using T = Texture;

// Passes the colour through and uses the position as clip coordinates unchanged, so corners at -1
// and 1 fill the viewport without any matrix.
constexpr const char* kDrawVertex =
    "#version 130\n"
    "in vec2 position;\n"
    "in vec4 color;\n"
    "out vec4 vColor;\n"
    "void main() { vColor = color; gl_Position = vec4(position, 0.0, 1.0); }\n";
// Adds the scaled vertex colour to one fixed texture sample. A wrong uniform, texture unit or
// attribute therefore changes the result, and no texture coordinates are needed.
constexpr const char* kDrawFragment =
    "#version 130\n"
    "in vec4 vColor;\n"
    "uniform sampler2D tex;\n"
    "uniform float scale;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vColor * scale + texture(tex, vec2(0.5)); }\n";

using Drawing = GLTest;

TEST_F(Drawing, ProgramUniformsTextureAndFramebufferReadBack) {
  Program program;
  const char* vertexText = kDrawVertex;
  const char* fragmentText = kDrawFragment;
  program.loadVertexShader(1, &vertexText, nullptr);
  program.loadFragmentShader(1, &fragmentText, nullptr);
  // Locations opposite to the order of the fields, so a mixed-up slot shows in the colour.
  program.setAttributeLocation(1, "position");
  // Attribute locations take effect only when a program is linked, so both are set before link().
  program.setAttributeLocation(0, "color");
  program.link(true);
  ASSERT_EQ(program.getAttributeLocation("position"), 1);
  ASSERT_EQ(program.getAttributeLocation("color"), 0);

  // A full-screen triangle strip, red in the vertex colour.
  const std::vector<VertexBuffer::Field> fields = {
      VertexBuffer::Field("position", VertexBuffer::ATTRIBUTE_FLOAT2, GL_STATIC_DRAW),
      VertexBuffer::Field("color", VertexBuffer::ATTRIBUTE_FLOAT4, GL_STATIC_DRAW)};
  VertexBuffer vertices(fields, 4, GL_TRIANGLE_STRIP);
  // The order is bottom left, bottom right, top left, top right, which a strip turns into two
  // triangles covering the whole square.
  const std::array<float, 8> positions = {-1, -1, 1, -1, -1, 1, 1, 1};
  std::array<float, 16> colors{};
  // Sets red and alpha of each vertex and leaves green and blue at 0; vertex 1, for example,
  // writes elements 4 and 7.
  for (int v = 0; v < 4; ++v) colors[v * 4] = colors[v * 4 + 3] = 1.0f;
  vertices.setField("position", reinterpret_cast<const unsigned char*>(positions.data()), false, 0);
  vertices.setField(1, reinterpret_cast<const unsigned char*>(colors.data()), 0);
  // The OpenGL buffers come into being in setupWithProgram, so sending the data before that call
  // is refused. The data set on the host side stays and is sent after setup.
  EXPECT_EQ(InternalMessage([&] { vertices.marshallData(); }), "vertexBuffer_ != 0");
  vertices.setupWithProgram(&program);
  vertices.marshallData();
  EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);

  // A 1x1 texture adds blue through unit 1.
  const unsigned char blue[4] = {0, 0, 255, 255};
  Texture2D sample(T::INTERNAL_FORMAT_RGBA8, 1, 1);
  // subImage works on the texture bound to the active unit, so unit 1 is selected for the upload
  // and unit 0 is active again before the target is made.
  TextureState::SetActiveTextureUnit(1);
  TextureUnit::Unit(1)->bind(&sample);
  sample.subImage(0, 0, 0, 1, 1, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, blue, PixelUnpackParameters());
  TextureState::SetActiveTextureUnit(0);

  Texture2D target(T::INTERNAL_FORMAT_RGBA8, 4, 4);
  Framebuffer framebuffer;
  framebuffer.bind();
  framebuffer.attach(&target, 0, 0);
  ASSERT_TRUE(framebuffer.statusOkay(nullptr));
  glViewport(0, 0, 4, 4);
  glClearColor(0, 0, 0, 0);
  // Cleared to zero, so a pixel that the strip missed would read 0 in blue and alpha and fail
  // below.
  glClear(GL_COLOR_BUFFER_BIT);
  // Uniforms are set on the program in use, so it is enabled before them. The sampler receives the
  // number of the unit, 1, and not the name of the texture.
  program.enable();
  program.setUniformSampler2D("tex", 1);
  program.setUniform("scale", 0.5f);
  // The number passed is far above the 4 vertices the buffer holds, and the exact picture is still
  // expected.
  vertices.drawPrimitives(100);
  program.disable();
  // The target is detached before it is bound for reading, so it is no longer an attachment while
  // its pixels are fetched.
  framebuffer.detach(&target, 0);
  framebuffer.unbind();

  TextureUnit::Unit(0)->bind(&target);
  std::vector<unsigned char> pixels(target.pixelDataSize(0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 1));
  target.getPixelData(pixels.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 1);
  TextureUnit::Unit(0)->bind2DDefault();
  for (std::size_t p = 0; p < 16; ++p) {
    SCOPED_TRACE(p);
    // Red is 1.0 * 0.5, which is 127.5 of 255 and may round either way, hence the tolerance of 1.
    // Blue comes from the texture alone, and alpha is 0.5 + 1.0, clamped to 255.
    EXPECT_NEAR(pixels[p * 4 + 0], 128, 1);
    EXPECT_EQ(pixels[p * 4 + 1], 0);
    EXPECT_EQ(pixels[p * 4 + 2], 255);
    EXPECT_EQ(pixels[p * 4 + 3], 255);
  }
}

TEST_F(Drawing, VertexBufferFieldsAndSetup) {
  EXPECT_EQ(InternalMessage([] { VertexBuffer::Field("x", static_cast<VertexBuffer::AttributeType>(5), 0); }),
            "Unexpected field type");
  // The name "a" appears twice on purpose, to show which field a lookup by name picks.
  const std::vector<VertexBuffer::Field> fields = {
      VertexBuffer::Field("a", VertexBuffer::ATTRIBUTE_FLOAT2, GL_STATIC_DRAW),
      VertexBuffer::Field("b", VertexBuffer::ATTRIBUTE_FLOAT4, GL_STATIC_DRAW),
      VertexBuffer::Field("a", VertexBuffer::ATTRIBUTE_FLOAT2, GL_STATIC_DRAW)};
  VertexBuffer vertices(fields, 10, GL_POINTS);
  // The host copy is tightly packed: 10 vertices of two floats take 80 bytes and 10 of four floats
  // take 160.
  EXPECT_EQ(vertices.hostData(0).size(), 80u);
  EXPECT_EQ(vertices.hostData(1).size(), 160u);
  EXPECT_EQ(fields[1].size_, 16u);

  // Ten vertices at a stride of 20 bytes, with each byte holding its own index so that its origin
  // can be read from the copy.
  std::vector<unsigned char> strided(200);
  for (std::size_t i = 0; i < strided.size(); ++i) strided[i] = static_cast<unsigned char>(i);
  vertices.setField("a", strided.data(), false, 20);  // the first field of the name
  // The second vertex starts at source byte 20 and lands at packed byte 8, so bytes 8 to 15 hold
  // 20 to 27 and the 12 unused bytes between vertices are skipped.
  EXPECT_EQ(vertices.hostData(0)[8], 20);
  EXPECT_EQ(vertices.hostData(0)[15], 27);
  EXPECT_EQ(vertices.hostData(2)[8], 0);
  // With the flag set an unknown name is passed over; the same call without it throws.
  vertices.setField("missing", strided.data(), true, 0);
  EXPECT_EQ(InternalMessage([&] { vertices.setField("missing", strided.data(), false, 0); }),
            "ignoreMissingFields");
  EXPECT_NE(InternalMessage([&] { vertices.setField(3, strided.data(), 0); }), "");

  // Copies carry the host side only.
  VertexBuffer copy(vertices);
  EXPECT_EQ(copy.hostData(0), vertices.hostData(0));

  Program program;
  // This shader reads only "a", so field "b" finds no slot in the linked program.
  const char* vertex = "#version 120\nattribute vec2 a;\nvoid main() { gl_Position = vec4(a, 0.0, 1.0); }\n";
  program.loadVertexShader(1, &vertex, nullptr);
  program.link(true);
  EXPECT_EQ(InternalMessage([&] { vertices.setupWithProgram(nullptr); }), "Enforce oglProgram != NULL");
  EXPECT_EQ(InternalMessage([&] { vertices.setupWithProgram(&program); }), "f.resolvedSlot_ >= 0");
  // The failed setup leaves that field unresolved, and marshallData stops there instead of sending
  // data to an invalid slot.
  EXPECT_EQ(InternalMessage([&] { vertices.marshallData(); }), "f.resolvedSlot_ >= 0");
  copy = vertices;  // the assignment's target releases its names; the source keeps its own
  EXPECT_EQ(copy.vertexCount(), 10u);
}

TEST_F(Drawing, OrthoOfTheCoreMatrixIsGlOrtho) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The bounds are uneven, so exchanged axes show up: the x scale is 2 / 8 = 0.25 and the y scale
  // 2 / 4 = 0.5.
  glOrtho(-2.0, 6.0, -1.0, 3.0, 0.5, 10.0);
  float expected[16] = {};
  glGetFloatv(GL_PROJECTION_MATRIX, expected);
  glLoadIdentity();
  const Vexa::float4x4 ortho = Vexa::float4x4::Ortho(-2.0f, 6.0f, -1.0f, 3.0f, 0.5f, 10.0f);
  // OpenGL returns the matrix column by column, so comparing element by element also fixes the
  // memory layout of the core matrix; a transposed one would fail at the translation.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ortho.data()[i], expected[i]) << i;
}

}  // namespace
}  // namespace Vexa::OGL::testing
