// Framebuffers and renderbuffers on Mesa: the binding discipline, attachment points and limits.
#include "vexa_ogl/extensionator/OpenGLTokenNames.h"
#include "vexa_ogl/ogl/FramebufferOGL.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using T = Texture;

// Asks OpenGL directly which object sits at an attachment point of the framebuffer bound right
// now, so the caller must bind its framebuffer first. An empty point gives 0; the start value -1
// survives only when the query writes nothing.
int AttachedName(GLenum attachment) {
  GLint name = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER_EXT, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &name);
  return name;
}

using Framebuffers = GLTest;

// Takes one framebuffer from unbound to bound and back, because each operation checks the binding
// before it does its work.
TEST_F(Framebuffers, TextureAttachmentsFollowTheBindingRules) {
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 16, 16);
  Framebuffer framebuffer;
  EXPECT_EQ(InternalMessage([&] { framebuffer.attach(&texture, 0, 0); }),
            "Framebuffer Objects must be bound to attach objects");
  EXPECT_EQ(InternalMessage([&] { framebuffer.statusOkay(nullptr); }),
            "Framebuffer object must be bound before calling statusOkay()");
  EXPECT_EQ(InternalMessage([&] { framebuffer.unbind(); }),
            "Framebuffer object must be bound before calling unbind()");
  // Binding alone is not enough for completeness: nothing is attached yet, so statusOkay answers
  // false.
  framebuffer.bind();
  unsigned int status = 0;
  EXPECT_FALSE(framebuffer.statusOkay(&status));
  EXPECT_NE(status, static_cast<unsigned>(GL_FRAMEBUFFER_COMPLETE_EXT));

  // Bound behind the wrapper's back, the texture is refused; the same attach call works further
  // down once binding 0 has released it.
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  EXPECT_EQ(InternalMessage([&] { framebuffer.attach(&texture, 0, 0); }),
            "Texture cannot be bound during attachment to framebuffer object");
  glBindTexture(GL_TEXTURE_2D, 0);
  // The cast gives the null a type, so the call reaches the Texture2 overload and its own null
  // check.
  EXPECT_EQ(InternalMessage([&] { framebuffer.attach(static_cast<Texture2*>(nullptr), 0, 0); }),
            "Enforce poTex != NULL");

  // Color points count from 0, so the maximum itself is the first bad index: with 8 points, index
  // 8 is refused and index 7 is attached below.
  const unsigned int max = Framebuffer::MaxColorAttachments();
  EXPECT_EQ(InternalMessage([&] { framebuffer.attach(&texture, 0, max); }),
            "Invalid color buffer attachment only " + std::to_string(max) + " attachments supported with " +
                std::to_string(max) + " requested");
  framebuffer.attach(&texture, 0, max - 1);
  EXPECT_EQ(AttachedName(GL_COLOR_ATTACHMENT0_EXT + max - 1), static_cast<int>(texture.objectID()));
  framebuffer.detach(&texture, max - 1);
  EXPECT_EQ(AttachedName(GL_COLOR_ATTACHMENT0_EXT + max - 1), 0);
  framebuffer.attach(&texture, 0, 0);
  EXPECT_TRUE(framebuffer.statusOkay(nullptr));
  framebuffer.unbind();
  EXPECT_EQ(InternalMessage([&] { framebuffer.detach(&texture, 0); }),
            "Framebuffer Object must be bound before detaching objects");
}

TEST_F(Framebuffers, ArrayLayers) {
  Texture2DArray layers(T::INTERNAL_FORMAT_RGBA8, 8, 8, 3);
  Framebuffer framebuffer;
  framebuffer.bind();
  // Three layers have the indices 0 to 2, so 3 is the first one refused and 2 the last one
  // accepted.
  EXPECT_EQ(InternalMessage([&] { framebuffer.attach(&layers, 3, 0, 0); }), "Array Index too large");
  framebuffer.attach(&layers, 2, 0, 0);
  GLint layer = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                        GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, &layer);
  EXPECT_EQ(layer, 2);
  EXPECT_TRUE(framebuffer.statusOkay(nullptr));
  framebuffer.unbind();
}

// The buffer's format, not the caller, picks the attachment point: color formats go to the color
// point, depth to the depth point, and the combined formats to depth and stencil at once.
TEST_F(Framebuffers, RenderbufferAttachmentPoints) {
  struct Case {
    GLenum format;
    GLenum depth;    // name expected at the depth point
    GLenum stencil;  // name expected at the stencil point
    bool color;
  } cases[] = {
      {GL_RGBA8, false, false, true},
      {GL_DEPTH_COMPONENT24, true, false, false},
      {GL_DEPTH_STENCIL, true, true, false},
      {GL_DEPTH24_STENCIL8, true, true, false},
  };
  Framebuffer framebuffer;
  framebuffer.bind();
  // All cases share one framebuffer, so each pass has to leave the three points empty for the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(VexaOGLTokenName(c.format));
    Renderbuffer buffer(c.format, 16, 16);
    framebuffer.attach(&buffer, 0);
    const int name = static_cast<int>(buffer.objectID());
    EXPECT_EQ(AttachedName(GL_COLOR_ATTACHMENT0_EXT), c.color ? name : 0);
    EXPECT_EQ(AttachedName(GL_DEPTH_ATTACHMENT_EXT), c.depth ? name : 0);
    EXPECT_EQ(AttachedName(GL_STENCIL_ATTACHMENT_EXT), c.stencil ? name : 0);
    // Only color points are indexed, so any other format is refused at index 1. The message names
    // the depth point for the combined formats too.
    if (!c.color) {
      EXPECT_EQ(InternalMessage([&] { framebuffer.attach(&buffer, 1); }),
                std::string("Color buffer index is not supported with attachment:") +
                    VexaOGLTokenName(GL_DEPTH_ATTACHMENT_EXT));
    }
    framebuffer.detach(&buffer, 0);
    EXPECT_EQ(AttachedName(GL_COLOR_ATTACHMENT0_EXT), 0);
    EXPECT_EQ(AttachedName(GL_DEPTH_ATTACHMENT_EXT), 0);
    EXPECT_EQ(AttachedName(GL_STENCIL_ATTACHMENT_EXT), 0);
  }
  framebuffer.unbind();
}

TEST_F(Framebuffers, RenderbufferSizesAndBinding) {
  // A non-zero binding of the test's own shows whether the wrapper restores what was bound; with 0
  // a plain reset would look the same.
  GLuint previous = 0;
  glGenRenderbuffers(1, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER_EXT, previous);
  const int max = Renderbuffer::MaxSize();
  {
    Renderbuffer buffer(GL_RGBA8, 4, 2);
    EXPECT_EQ(Integer(GL_RENDERBUFFER_BINDING_EXT), static_cast<int>(previous));
    EXPECT_EQ(buffer.width(), 4);
    EXPECT_EQ(buffer.height(), 2);
    EXPECT_EQ(buffer.format(), static_cast<unsigned>(GL_RGBA8));
    // The constructor left the earlier binding in place, so this buffer is not bound and its
    // unbind throws.
    EXPECT_NE(InternalMessage([&] { buffer.unbind(); }), "");
  }
  // Width and height are checked separately against the same limit; the limit itself is still
  // accepted, as the buffer of width max shows.
  EXPECT_EQ(InternalMessage([&] { Renderbuffer buffer(GL_RGBA8, max + 1, 1); }),
            "Can't create renderbuffer of width " + std::to_string(max + 1) + ", a max width of " +
                std::to_string(max) + " is supported");
  EXPECT_NE(InternalMessage([&] { Renderbuffer buffer(GL_RGBA8, 1, max + 1); }), "");
  { Renderbuffer edge(GL_RGBA8, max, 1); }
  // Neither the refused constructions nor the successful ones may have disturbed the caller's
  // binding.
  EXPECT_EQ(Integer(GL_RENDERBUFFER_BINDING_EXT), static_cast<int>(previous));
  glBindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
  glDeleteRenderbuffers(1, &previous);
}

}  // namespace
}  // namespace Vexa::OGL::testing
