// Spot checks of the generated tables: token names at the edges of their ranges, extension
// identifiers, entry names and the slot layout of the call interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vexa_ogl/extensionator/ExtensionLoaders.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/OpenGLTokenNames.h"

namespace {

using Vexa::OGL::OpenGLExtension;
using Vexa::OGL::OpenGLInterceptor;

// OpenGL gives many values several names, and the table settles on one: 0x0001 is GL_LINES as
// well, yet it comes out as GL_CURRENT_BIT. Masks are not taken apart, so 0x4100, which is 0x4000
// | 0x0100, is unknown although both parts have names.
TEST(TokenNames, OneNamePerValueAndUnknownOtherwise) {
  struct Case {
    unsigned int value;
    const char* name;
  } cases[] = {
      {0x0000, "GL_POINTS"},
      {0x0001, "GL_CURRENT_BIT"},
      {0x0004, "GL_LINE_BIT"},
      {0x000E, "GL_PATCHES"},
      {0x000F, "Unknown Token"},
      {0x0100, "GL_ACCUM"},
      {0x0DE1, "GL_TEXTURE_2D"},
      {0x1406, "GL_FLOAT"},
      {0x140B, "GL_HALF_APPLE"},
      {0x1F03, "GL_EXTENSIONS"},
      {0x4000, "GL_COLOR_BUFFER_BIT"},
      {0x4100, "Unknown Token"},
      {0x8009, "GL_BLEND_EQUATION"},
      {0x8150, "GL_IGNORE_BORDER"},
      {0x84C0, "GL_TEXTURE0"},
      {0x8814, "GL_RGBA32F"},
      {0x8816, "GL_ALPHA_FLOAT32_APPLE"},
      {0x8892, "GL_ARRAY_BUFFER"},
      {0x88E4, "GL_STATIC_DRAW"},
      {0x8B31, "GL_VERTEX_SHADER"},
      {0x8CA6, "GL_DRAW_FRAMEBUFFER_BINDING"},
      {0x8D40, "GL_FRAMEBUFFER"},
      {0x8DB9, "GL_FRAMEBUFFER_SRGB_EXT"},
      {0x9126, "GL_CONTEXT_PROFILE_MASK"},
      {0x9127, "Unknown Token"},
      {0x10000, "GL_EVAL_BIT"},
      {0x000FFFFF, "GL_ALL_ATTRIB_BITS"},
      {0x20000000, "GL_MULTISAMPLE_BIT"},
      {0xFFFFFFFF, "GL_CLIENT_ALL_ATTRIB_BITS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Compares the characters; EXPECT_EQ on two const char* values would compare addresses.
    EXPECT_STREQ(VexaOGLTokenName(c.value), c.name);
  }
}

// Any value other than zero counts as true, up to 255, the largest a GLboolean can hold.
TEST(TokenNames, BooleansAreFalseOnlyForZero) {
  EXPECT_STREQ(VexaOGLBoolToString(0), "GL_FALSE");
  EXPECT_STREQ(VexaOGLBoolToString(1), "GL_TRUE");
  EXPECT_STREQ(VexaOGLBoolToString(255), "GL_TRUE");
}

// A manager-like owner of a table, as the extension manager will be.
class TableOwner : public Vexa::OGL::ExtensionLoaders {
 public:
  // The base is given the address of table_ before that member is initialised; its zeroing follows
  // the base constructor.
  TableOwner() : ExtensionLoaders(&table_) {}
  Vexa::OGL::FunctionTable table_{};
};

// Both lookups share one numbering and answer 113 for a name they do not know, so a GL name gives
// 113 in the WGL column and the reverse. Matching covers the whole name and its case:
// "GL_ARB_occlusion_query" is 37, the same with a 2 appended is 38, and "GL_ARB_es2_compatibility"
// is unknown.
TEST(ExtensionIdentifiers, ReportedNamesMatchExactly) {
  TableOwner loaders;
  struct Case {
    const char* name;
    std::uint32_t gl;
    std::uint32_t wgl;
  } cases[] = {
      {"GL_VERSION_1_2", 0, 113},
      {"GL_ARB_ES2_compatibility", 25, 113},
      {"GL_ARB_es2_compatibility", 113, 113},
      {"GL_ARB_occlusion_query", 37, 113},
      {"GL_ARB_occlusion_query2", 38, 113},
      {"GL_EXT_texture", 87, 113},
      {"GL_EXT_texture3D", 88, 113},
      {"GL_NV_fragment_program", 94, 113},
      {"GL_NV_fragment_program2", 95, 113},
      {"GL_SGIS_generate_mipmap", 101, 113},
      {"", 113, 113},
      {"WGL_ARB_pbuffer", 113, 106},
      {"WGL_ARB_create_context", 113, 102},
      {"WGL_ARB_create_context_profile", 113, 103},
      {"wgl_arb_create_context", 113, 113},
      {"WGL_NV_render_texture_rectangle", 113, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loaders.nameToEnumGL(c.name), c.gl);
    EXPECT_EQ(loaders.nameToEnumWGL(c.name), c.wgl);
  }
  // A null name is allowed and counts as unknown.
  EXPECT_EQ(loaders.nameToEnumGL(nullptr), Vexa::OGL::UNKNOWN_OPENGL_EXTENSION);
  // These pin the numeric values, so inserting an identifier in the middle of the enumeration,
  // which shifts those behind it, is noticed here.
  EXPECT_EQ(Vexa::OGL::GL_APPLE_CLIENT_STORAGE, 13);
  EXPECT_EQ(Vexa::OGL::GL_ARB_VERTEX_BUFFER_OBJECT, 68);
  EXPECT_EQ(Vexa::OGL::GL_EXT_FRAMEBUFFER_OBJECT, 81);
  EXPECT_EQ(Vexa::OGL::WGL_EXT_SWAP_CONTROL, 110);
}

TEST(FunctionTableLayout, EntriesAtTheEdgesOfTheirGroups) {
  struct Case {
    unsigned int entry;
    const char* name;
  } cases[] = {
      {0, "glDrawRangeElements"},     {4, "glActiveTexture"},      {270, "glGetStringi"},
      {278, "glVertexAttribDivisor"}, {286, "glFlushRenderAPPLE"}, {800, "glColor3hNV"},
      {845, "glVertexWeighthvNV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_STREQ(Vexa::OGL::FunctionTableEntryName(c.entry), c.name);
  }
  // Entry 845 is the last, and an index past it gives null instead of a name.
  EXPECT_EQ(Vexa::OGL::FunctionTableEntryName(846), nullptr);
  // 846 entries of 8 bytes make 6768, so the table holds one 64-bit pointer per entry and nothing
  // else.
  EXPECT_EQ(sizeof(Vexa::OGL::FunctionTable), 6768u);
}

// The virtual slot of a member function: with the Itanium ABI a pointer to a virtual member
// holds 1 + the byte offset of its slot in the table of virtual functions.
template <class F>
std::size_t Slot(F member) {
  // A member pointer takes two words in this ABI. The first locates the function and the second
  // adjusts the object pointer, which is not needed here.
  std::uintptr_t raw[2];
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(raw, &member, sizeof(raw));
  // For slot 4 with 8-byte pointers the first word is 1 + 32 = 33, and (33 - 1) / 8 gives 4 again.
  return (raw[0] - 1) / sizeof(void*);
}

// Slots follow the order of declaration, so adding or moving a virtual function shifts all those
// after it. From 336 on they run in step with the function table: entry 0 is slot 336, entry 270
// is 606 and entry 845 is 1181. Before that, capitals sort ahead of small letters, which puts
// cgmIndexPointer in front of cgmIndexd.
TEST(InterceptorLayout, OperationsStandInTheirSlots) {
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmAccum), 0u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmBegin), 4u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmEnd), 74u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmGetError), 102u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmGetString), 117u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmIndexPointer), 130u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmIndexd), 131u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmLightModeliv), 149u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmLightf), 150u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmViewport), 335u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmDrawRangeElements), 336u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmGetStringi), 606u);
  EXPECT_EQ(Slot(&OpenGLInterceptor::cgmVertexWeighthvNV), 1181u);
}

// Declarations that depart from the registry's prototypes, and types by width.
TEST(InterceptorLayout, DeclaredForms) {
  using I = OpenGLInterceptor;
  using F = const char*;
  using U = unsigned int;
  // All checks in this test happen at compile time, so a changed signature breaks the build and
  // running the test adds nothing. Each operation listed takes the same two leading parameters, F
  // and U, ahead of its OpenGL arguments.
  static_assert(std::is_same_v<decltype(&I::cgmBitmap), void (I::*)(F, U, int, int, float, float, float,
                                                                    float, const unsigned char*)>);
  static_assert(std::is_same_v<decltype(&I::cgmLineStipple), void (I::*)(F, U, int, unsigned short)>);
  static_assert(std::is_same_v<decltype(&I::cgmGetPointerv), void (I::*)(F, U, U, void**)>);
  static_assert(std::is_same_v<decltype(&I::cgmClearDepth), void (I::*)(F, U, double)>);
  static_assert(std::is_same_v<decltype(&I::cgmRenderMode), int (I::*)(F, U, U)>);
  static_assert(
      std::is_same_v<decltype(&I::cgmMultiDrawElements), void (I::*)(F, U, U, int*, U, const void**, int)>);
  static_assert(
      std::is_same_v<decltype(&I::cgmShaderSource), void (I::*)(F, U, U, int, const char**, const int*)>);
  static_assert(std::is_same_v<decltype(&I::cgmGetShaderSource), void (I::*)(F, U, int, int, int*, char*)>);
  // The array is const here although glGenVertexArraysAPPLE returns the new names through it. An
  // override has to repeat the const to match.
  static_assert(std::is_same_v<decltype(&I::cgmGenVertexArraysAPPLE), void (I::*)(F, U, int, const U*)>);
  static_assert(std::is_same_v<decltype(&I::cgmTextureRangeAPPLE), void (I::*)(F, U, U, int, void*)>);
  static_assert(std::is_same_v<decltype(&I::cgmFlushRenderAPPLE), void (I::*)(F, U)>);
  static_assert(std::is_same_v<decltype(&I::cgmColor3hNV),
                               void (I::*)(F, U, unsigned short, unsigned short, unsigned short)>);
  static_assert(std::is_same_v<decltype(&I::cgmTransformFeedbackVaryings),
                               void (I::*)(F, U, U, int, const char* const*, U)>);
  // Offsets and sizes are fixed at 64 bits, here as the result and in cgmBufferData as a
  // parameter.
  static_assert(std::is_same_v<decltype(&I::cgmGetUniformOffsetEXT), std::int64_t (I::*)(F, U, U, int)>);
  static_assert(std::is_same_v<decltype(&I::cgmFenceSync), __GLsync* (I::*)(F, U, U, U)>);
  static_assert(
      std::is_same_v<decltype(&I::cgmBufferData), void (I::*)(F, U, U, std::int64_t, const void*, U)>);
}

}  // namespace
