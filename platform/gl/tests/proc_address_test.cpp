// wglGetProcAddress as on Windows, decided from the Khronos registry, and the WGL extension string.
#include "gl_test_window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vxgl_testing.h"

namespace {

// Checks which function names wglGetProcAddress resolves, depending on the current context's
// version, profile and extensions and on names hidden by the test. SetUp gives the window a pixel
// format, which context creation needs; a test then calls makeCurrent before its look-ups, except
// where it checks that they fail without a context. TearDown releases the current context before
// deleting those collected in contexts_, and brings hidden names back so that later tests see
// them.
class ProcAddressTest : public ::testing::Test {
 protected:
  void SetUp() override { window_.setRgbaFormat(); }
  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    for (HGLRC c : contexts_) wglDeleteContext(c);
    vxgl::ResetHidden();
  }
  // Null attributes select plain wglCreateContext; otherwise the list goes to
  // wglCreateContextAttribsARB. The context is stored before it is made current, so TearDown
  // deletes it even if that step fails. A failed ASSERT here leaves only this helper, and the
  // calling test carries on.
  void makeCurrent(const int* attribs) {
    HGLRC context =
        attribs ? wglCreateContextAttribsARB(window_.dc(), nullptr, attribs) : wglCreateContext(window_.dc());
    ASSERT_NE(context, nullptr);
    contexts_.push_back(context);
    ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  }
  TestWindow window_;
  std::vector<HGLRC> contexts_;
};

TEST_F(ProcAddressTest, NullWithoutACurrentContext) {
  // The error is zeroed first, so a non-zero value afterwards was set by the failed look-ups.
  SetLastError(0);
  EXPECT_EQ(wglGetProcAddress("glGenBuffers"), nullptr);
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

TEST_F(ProcAddressTest, CompatibilityContextOffersByVersionAndExtension) {
  makeCurrent(nullptr);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"glBegin", false},  // OpenGL 1.1: from the OpenGL library only
      {"glBindTexture", false},
      {"glDrawRangeElements", true},           // 1.2
      {"glGenBuffers", true},                  // 1.5
      {"glGetStringi", true},                  // 3.0
      {"glMultiTexCoord1d", true},             // 1.3, kept by the compatibility profile
      {"glActiveTextureARB", true},            // GL_ARB_multitexture, listed by Mesa
      {"glVertexWeighthvNV", true},            // GL_NV_half_float, which Mesa lists
      {"glProgramNamedParameter4fNV", false},  // GL_NV_fragment_program, not listed
      {"glBindVertexArrayAPPLE", false},
      {"glFooBarBaz", false},  // Mesa's own look-up would answer with a stub
      {"wglCreateContextAttribsARB", true},
      {"wglGetExtensionsStringARB", true},
      {"wglChoosePixelFormatARB", true},
      {"wglSwapIntervalEXT", true},
      {"wglCreateContext", false},  // the WGL core comes from the OpenGL library
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wglGetProcAddress(c.name) != nullptr, c.found);
  }
  EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);
  auto genBuffers = Proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
  GLuint buffer = 0;
  // Calling through the pointer shows that it leads to a working function, which a non-null result
  // alone would not.
  genBuffers(1, &buffer);
  EXPECT_NE(buffer, 0u);
}

TEST_F(ProcAddressTest, CoreProfileLosesWhatItRemoved) {
  // No profile is named, and from version 3.2 on the default is the core profile, so this 4.2
  // context lacks the compatibility functions.
  const int core[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 2, 0};
  makeCurrent(core);
  EXPECT_NE(wglGetProcAddress("glGenBuffers"), nullptr);
  EXPECT_NE(wglGetProcAddress("glDrawArraysIndirect"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glMultiTexCoord1d"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glClientActiveTexture"), nullptr);
  // This name and glMultiTexCoord1d above are both found in the compatibility context, so the
  // profile alone makes the difference.
  EXPECT_EQ(wglGetProcAddress("glActiveTextureARB"), nullptr);
}

TEST_F(ProcAddressTest, OlderContextLacksNewerVersions) {
  makeCurrent(nullptr);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // The version string starts with the major digit, so comparing one character is enough: "2.1"
  // goes on, while "3.0" or "4.6" skips the test.
  if (version[0] >= '3') GTEST_SKIP() << "needs Mesa limited to 2.1, it answered " << version;
  EXPECT_NE(wglGetProcAddress("glUniform1f"), nullptr);
  // Versions 2.0 and 2.1 brought this function and glUniform1f, while the two names expected to be
  // missing below came with 3.0.
  EXPECT_NE(wglGetProcAddress("glUniformMatrix2x3fv"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glGetStringi"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glClearBufferiv"), nullptr);
  EXPECT_NE(wglGetProcAddress("glGenFramebuffersEXT"), nullptr);  // by extension
  EXPECT_NE(wglGetProcAddress("glDrawArraysIndirect"), nullptr);  // GL_ARB_draw_indirect stays listed
  const int gl30[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 0, 0};
  EXPECT_EQ(wglCreateContextAttribsARB(window_.dc(), nullptr, gl30), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_VERSION_ARB));
}

TEST_F(ProcAddressTest, HiddenNamesAndExtensions) {
  makeCurrent(nullptr);
  auto extensions = Proc<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
  ASSERT_NE(extensions, nullptr);
  const char* firstAnswer = extensions(window_.dc());
  // A copy of the text is kept because firstAnswer is compared with it at the end, which would
  // reveal a buffer overwritten by later calls.
  std::string all = firstAnswer;
  EXPECT_EQ(all,
            "WGL_ARB_create_context WGL_ARB_create_context_profile WGL_ARB_extensions_string "
            "WGL_ARB_multisample WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_ARB_pixel_format_float "
            "WGL_ARB_render_texture WGL_EXT_swap_control");

  vxgl::HideProcAddress("glGenBuffers");
  EXPECT_EQ(wglGetProcAddress("glGenBuffers"), nullptr);
  // Hiding works on the exact name, so a function from the same OpenGL version is still found.
  EXPECT_NE(wglGetProcAddress("glDeleteBuffers"), nullptr);
  vxgl::HideWglExtension("WGL_ARB_create_context");
  EXPECT_EQ(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
  const char* reduced = extensions(window_.dc());
  // The trailing space matters: without it the search would also match the start of
  // WGL_ARB_create_context_profile, which is still listed.
  EXPECT_EQ(std::strstr(reduced, "WGL_ARB_create_context "), nullptr);
  EXPECT_NE(std::strstr(reduced, "WGL_ARB_create_context_profile"), nullptr);
  EXPECT_EQ(std::string(extensions(window_.dc())), reduced);
  EXPECT_STREQ(firstAnswer, all.c_str());  // earlier answers stay readable

  vxgl::ResetHidden();
  EXPECT_NE(wglGetProcAddress("glGenBuffers"), nullptr);
  EXPECT_NE(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
}

// gluErrorString only maps a code to text and needs no context, so this test does without the
// fixture and its window.
TEST(Glu, ErrorStringComesFromGlu) {
  EXPECT_STREQ(reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)), "invalid enumerant");
  EXPECT_STREQ(reinterpret_cast<const char*>(gluErrorString(GL_OUT_OF_MEMORY)), "out of memory");
}

}  // namespace
