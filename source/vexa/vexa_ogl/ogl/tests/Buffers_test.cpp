// Buffer objects on Mesa: targets, bindings around construction, mapping, partial transfers.
#include <vector>

#include "vexa_ogl/ogl/BufferOGL.h"
#include "vexa_ogl/ogl/Context.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using Buffers = GLTest;

// Before each construction the loop binds a plain buffer with a nonzero name, so the check that
// follows can tell a binding that was put back from one that was merely reset to 0. The last case
// casts the number 4 to the type and expects the pixel unpack target, so a type outside 0 to 3
// falls back to unpack here instead of throwing.
TEST_F(Buffers, TargetsFollowTheType) {
  struct Case {
    Buffer::Type type;
    GLenum target;
    GLenum binding;
  } cases[] = {{Buffer::PIXEL_UNPACK, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING},
               {Buffer::PIXEL_PACK, GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING},
               {Buffer::ARRAY, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING},
               {Buffer::ELEMENT_ARRAY, GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING},
               {static_cast<Buffer::Type>(4), GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING}};
  GLuint previous = 0;
  glGenBuffers(1, &previous);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    glBindBuffer(c.target, previous);
    Buffer buffer(16, c.type, Buffer::STATIC_DRAW, nullptr);
    EXPECT_EQ(buffer.target(), c.target);
    EXPECT_EQ(Integer(c.binding), static_cast<int>(previous));  // construction left it as it was
    buffer.bind();
    EXPECT_EQ(Integer(c.binding), static_cast<int>(buffer.objectID()));
    // Size and usage are read after the target is emptied, so both must come back right without
    // the caller binding the buffer.
    glBindBuffer(c.target, 0);
    EXPECT_EQ(buffer.size(), 16u);
    EXPECT_EQ(buffer.usagePolicy(), Buffer::STATIC_DRAW);
  }
  glDeleteBuffers(1, &previous);
  Buffer element(4, Buffer::ELEMENT_ARRAY, Buffer::DYNAMIC_COPY, nullptr);
  EXPECT_TRUE(element.isElementArrayBuffer());
  EXPECT_TRUE(Buffer::IsSupported());
}

// The first three calls fail on their arguments; the fourth passes those checks and fails in
// OpenGL, which is the case where a name already exists and has to be cleaned up.
TEST_F(Buffers, ConstructionFailures) {
  EXPECT_EQ(InternalMessage([] { Buffer b(0, Buffer::ARRAY, Buffer::STATIC_DRAW, nullptr); }),
            "Range error: nSize > 0");
  EXPECT_EQ(InternalMessage([] { Buffer b(-1, Buffer::ARRAY, Buffer::STATIC_DRAW, nullptr); }),
            "Range error: nSize > 0");
  // Usages 0 to 8 survive the round trip in Translations, so 9 is the first value without an
  // OpenGL counterpart.
  EXPECT_EQ(InternalMessage([] { Buffer b(4, Buffer::ARRAY, static_cast<Buffer::Usage>(9), nullptr); }),
            "!\"Buffer type enums are not all properly translated.\"");

  // An upload that OpenGL refuses deletes the new name and rebinds what was bound.
  struct NameWatch : Forwarder {
    unsigned int made = 0;
    void cgmGenBuffers(const char* f, unsigned int l, int n, unsigned int* names) override {
      // The real call has to come first, because it is what fills names; reading names[0] before
      // it would record an undefined value.
      Forwarder::cgmGenBuffers(f, l, n, names);
      made = names[0];
    }
  } watch;
  manager().addInterceptor(&watch);
  GLuint previous = 0;
  glGenBuffers(1, &previous);
  glBindBuffer(GL_ARRAY_BUFFER, previous);
  // A size of 2 to the power of 60 is positive and so passes the nSize check, yet it is far more
  // memory than can be allocated, which leaves the refusal to OpenGL.
  EXPECT_NE(GLErrorOf([] { Buffer b(1LL << 60, Buffer::ARRAY, Buffer::STATIC_DRAW, nullptr); }), 0u);
  // The interceptor is a local object, so it is popped before the ASSERT below, which could leave
  // the test early while the manager still pointed at it.
  EXPECT_EQ(manager().popInterceptor(), &watch);
  EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), static_cast<int>(previous));
  // glIsBuffer(0) is false in any case, so without a recorded name the next check would pass
  // without proving anything.
  ASSERT_NE(watch.made, 0u);
  EXPECT_FALSE(glIsBuffer(watch.made));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &previous);
}

TEST_F(Buffers, ConversionsRefuseABoundBuffer) {
  Buffer buffer(8, Buffer::PIXEL_UNPACK, Buffer::STREAM_DRAW, nullptr);
  // The buffer now occupies the unpack target, and a change of type would leave it bound to a
  // target that no longer matches its type.
  buffer.bind();
  EXPECT_EQ(InternalMessage([&] { buffer.convertToPackBuffer(); }),
            "Buffer::convertToPackBuffer cannot convert buffer target while bound");
  Buffer::BindDefaultUnpackBuffer();
  EXPECT_EQ(Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  // Converting to the type the buffer already has is accepted once it is unbound.
  buffer.convertToUnpackBuffer();
  EXPECT_TRUE(buffer.isUnpackBuffer());
  buffer.convertToPackBuffer();
  EXPECT_TRUE(buffer.isPackBuffer());
  buffer.convertToArrayBuffer();
  // After the conversion bind() uses the array target, so the refusal below shows that the guard
  // follows the current type and not the one given at construction.
  buffer.bind();
  EXPECT_EQ(InternalMessage([&] { buffer.convertToElementArrayBuffer(); }),
            "Buffer::convertToElementArrayBuffer cannot convert buffer target while bound");
  Buffer::BindDefaultArrayBuffer();
}

TEST_F(Buffers, MappingAndPartialTransfers) {
  const std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 8};
  Buffer buffer(8, Buffer::ARRAY, Buffer::DYNAMIC_DRAW, data.data());
  buffer.bind();
  std::vector<unsigned char> out(4);
  // Offset 2 and size 4 select the bytes at indices 2 to 5, which hold 3, 4, 5 and 6.
  buffer.getSubData(2, 4, out.data());
  EXPECT_EQ(out, std::vector<unsigned char>({3, 4, 5, 6}));
  const unsigned char patch[2] = {9, 9};
  buffer.subData(0, 2, patch);

  // Mapping after the partial upload shows the patch in the buffer's own storage: byte 0 was 1 and
  // now reads 9.
  auto* mapped = static_cast<unsigned char*>(buffer.map(GL_READ_WRITE));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[0], 9);
  EXPECT_TRUE(buffer.isMapped());
  EXPECT_EQ(InternalMessage([&] { buffer.map(GL_READ_ONLY); }),
            "Buffer is already mapped (this will cause a GL error)");
  // This call has a negative offset and a null pointer as well, but the mapping is what gets
  // reported, so that check comes before the argument checks.
  EXPECT_EQ(InternalMessage([&] { buffer.subData(-1, 1, nullptr); }),
            "Buffer::subData buffer cannot be mapped");
  EXPECT_EQ(InternalMessage([&] { buffer.getSubData(0, 1, out.data()); }),
            "Buffer::getSubData buffer cannot be mapped");
  buffer.unmap();
  EXPECT_FALSE(buffer.isMapped());
  EXPECT_EQ(InternalMessage([&] { buffer.unmap(); }),
            "Buffer must be mapped before umapping it (this will cause a GL error)");
  // With the buffer unmapped the argument checks are reached, and each of these calls breaks just
  // one rule so that its own message appears.
  EXPECT_EQ(InternalMessage([&] { buffer.subData(0, 1, nullptr); }),
            "Buffer::subData pointer to data must not be NULL");
  EXPECT_EQ(InternalMessage([&] { buffer.subData(-1, 1, patch); }),
            "Buffer::subData offset must not be negative");
  EXPECT_EQ(InternalMessage([&] { buffer.getSubData(-1, 1, out.data()); }),
            "Buffer::getSubData offset must not be negative");
  // A range past the end is OpenGL's to refuse.
  EXPECT_EQ(GLErrorOf([&] { buffer.subData(4, 8, data.data()); }), static_cast<unsigned>(GL_INVALID_VALUE));
  Buffer::BindDefaultArrayBuffer();
}

TEST_F(Buffers, Translations) {
  // Translating there and back catches an entry that is wrong in one direction only; it would not
  // notice two entries swapped in both tables.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(Buffer::GL2Type(Buffer::Type2GL(static_cast<Buffer::Type>(t))), t);
  for (int u = 0; u < 9; ++u) EXPECT_EQ(Buffer::GL2Usage(Buffer::Usage2GL(static_cast<Buffer::Usage>(u))), u);
  const std::string message = "!\"Buffer type enums are not all properly translated.\"";
  // GL_TEXTURE_2D is a valid OpenGL value but no buffer target, so the reverse translation has to
  // refuse it.
  EXPECT_EQ(InternalMessage([] { Buffer::GL2Type(GL_TEXTURE_2D); }), message);
  EXPECT_EQ(InternalMessage([] { Buffer::Usage2GL(static_cast<Buffer::Usage>(9)); }), message);
}

using Objects = GLTest;

// An object before its subclass made a name: bound exactly when nothing is bound to its target.
struct Unnamed : Object {
  Unnamed() : Object(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D) {}
};

TEST_F(Objects, NamesBindingsAndStrings) {
  Unnamed unnamed;
  EXPECT_FALSE(unnamed.isInitialized());
  EXPECT_TRUE(unnamed.isBound());
  Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 2, 2);
  // Binding a real texture makes the bound name nonzero, which differs from the unnamed object's 0
  // and equals the texture's own name.
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  EXPECT_FALSE(unnamed.isBound());
  EXPECT_TRUE(texture.isBound());
  EXPECT_EQ(texture.getBoundID(), texture.objectID());
  glBindTexture(GL_TEXTURE_2D, 0);

  EXPECT_FALSE(GetGLString(GL_VENDOR).empty());
  // A refused name gives "" and leaves no error for the next chained call to report.
  EXPECT_EQ(GetGLString(0xFFFF), "");
  // The query for the bound name runs between the refused string and the error check, so an error
  // left behind by either of them would show below.
  EXPECT_EQ(unnamed.getBoundID(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace Vexa::OGL::testing
