// The OpenGL and WGL loaders against Mesa: a group is usable exactly when every function of it
// is found; WGL entry points are requested through the WGL chain.
#include <gtest/gtest.h>

#include <vxgl_testing.h>
#include <string>

#include "vexa_ogl/extensionator/ExtensionLoaders.h"
#include "vexa_ogl/extensionator/ExtensionsWGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"
#include "vexa_ogl/extensionator/tests/WGLRecorder.h"

namespace {

using namespace Vexa::OGL;
using Vexa::OGL::testing::GLWindow;
using Vexa::OGL::testing::WGLRecorder;

// Loads groups of entry points and checks both the returned result and the pointers left behind.
// OpenGL groups fill numbered slots of a FunctionTable, which this subclass owns so that the tests
// can read it. WGL groups fill global _wcgm pointers instead and ask for them through the WGL
// chain, where a pushed recorder sees the requests. Most lookups need a current context, so those
// tests open a GLWindow before loading.
class Loaders : public ExtensionLoaders {
 public:
  // The base is built before table and so receives the address of a member not yet initialised.
  // The braces on table take effect afterwards, so anything written through the pointer during
  // base construction would be lost.
  Loaders() : ExtensionLoaders(&table) {}
  FunctionTable table{};
};

class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Hidden names are restored here so that a name hidden by one test does not fail the lookups
    // of the next.
    vxgl::ResetHidden();
    while (WGLInterceptor::Instance()->popInterceptor() != nullptr) {
    }
    WGLInterceptor::Destroy();
    OpenGLInterceptor::Destroy();
  }
};

TEST_F(LoaderTest, AGroupIsUsableWhenAllItsFunctionsAreFound) {
  GLWindow window;
  Loaders loaders;
  EXPECT_TRUE(loaders.init_GL_VERSION_1_2());
  for (unsigned int slot = 0; slot < 4; ++slot) EXPECT_NE(loaders.table.entries[slot], nullptr) << slot;
  EXPECT_TRUE(loaders.init_GL_VERSION_3_3());
  EXPECT_NE(loaders.table.entries[278], nullptr);
  EXPECT_TRUE(loaders.initializeGL(GL_ARB_COPY_BUFFER));

  // A copy by value, so that loading the group a second time can be shown to give the same four
  // pointers.
  const FunctionTable before = loaders.table;
  EXPECT_TRUE(loaders.init_GL_VERSION_1_2());
  for (unsigned int slot = 0; slot < 4; ++slot) EXPECT_EQ(loaders.table.entries[slot], before.entries[slot]);
}

// Also run with Mesa told to offer OpenGL 2.1 only (see CMakeLists.txt).
TEST_F(LoaderTest, VersionGroupsFollowTheContextsVersion) {
  GLWindow window;
  const auto* text = reinterpret_cast<const char*>(
      OpenGLInterceptor::Instance()->cgmGetString(__FILE__, __LINE__, GL_VERSION));
  ASSERT_NE(text, nullptr);
  // Reads one digit on each side of the dot: a text starting with 3.3 gives 33, so the 3.0 and 3.3
  // groups must load and 4.0 must not. A text starting with 2.1 gives 21, and only the 2.0 group
  // loads.
  const int version = (text[0] - '0') * 10 + (text[2] - '0');
  Loaders loaders;
  EXPECT_TRUE(loaders.init_GL_VERSION_2_0());
  EXPECT_EQ(loaders.init_GL_VERSION_3_0(), version >= 30) << text;
  EXPECT_EQ(loaders.init_GL_VERSION_3_3(), version >= 33) << text;
  EXPECT_EQ(loaders.init_GL_VERSION_4_0(), version >= 40) << text;
  EXPECT_EQ(loaders.table.entries[270] != nullptr, version >= 30);  // glGetStringi
}

TEST_F(LoaderTest, OneHiddenFunctionFailsItsGroupAndKeepsTheOthers) {
  GLWindow window;
  // Must come before the load, as the lookup happens inside initializeGL.
  vxgl::HideProcAddress("glCopyTexSubImage3D");
  Loaders loaders;
  EXPECT_FALSE(loaders.initializeGL(GL_VERSION_1_2));
  // The functions that were found stay in the table although the group failed, so a filled slot
  // does not prove that its group is usable.
  EXPECT_NE(loaders.table.entries[0], nullptr);
  EXPECT_NE(loaders.table.entries[1], nullptr);
  EXPECT_NE(loaders.table.entries[2], nullptr);
  EXPECT_EQ(loaders.table.entries[3], nullptr);
}

TEST_F(LoaderTest, GroupsWithoutFunctionsNeedNoContext) {
  Loaders loaders;
  for (OpenGLExtension id :
       {GL_VERSION_1_2_1, GL_VERSION_4_1, GL_ARB_TEXTURE_FLOAT, GL_SGIS_GENERATE_MIPMAP}) {
    // With no function to look up, none can be missing, so the result is true even without a
    // window.
    EXPECT_TRUE(loaders.initializeGL(id)) << id;
  }
  EXPECT_FALSE(loaders.initializeGL(WGL_ARB_CREATE_CONTEXT));
  EXPECT_FALSE(loaders.initializeGL(UNKNOWN_OPENGL_EXTENSION));
  // A value outside the enumeration must be refused rather than used to select a loader.
  EXPECT_FALSE(loaders.initializeGL(static_cast<OpenGLExtension>(-1)));
  // Without a current context nothing is found.
  EXPECT_FALSE(loaders.init_GL_VERSION_3_3());
  EXPECT_FALSE(loaders.init_GL_NV_half_float());
  for (FunctionTable::EntryPoint entry : loaders.table.entries) EXPECT_EQ(entry, nullptr);
}

TEST_F(LoaderTest, TheWglCheckerReturnsTheSystemsAnswers) {
  GLWindow window;
  WGLInterceptor* wgl = WGLInterceptor::Instance();
  EXPECT_EQ(wgl->wcgmGetCurrentContext("t", 1), window.context());
  EXPECT_EQ(wgl->wcgmGetCurrentDC("t", 2), window.dc());
  EXPECT_EQ(wgl->wcgmGetProcAddress("t", 3, "wglNoSuchFunction"), nullptr);
  EXPECT_EQ(wgl->wcgmGetProcAddress("t", 4, "glBindBuffer"), wglGetProcAddress("glBindBuffer"));
  // Releases the context, after which the name found a moment ago is no longer found.
  EXPECT_TRUE(wgl->wcgmMakeCurrent("t", 5, nullptr, nullptr));
  EXPECT_EQ(wgl->wcgmGetCurrentContext("t", 6), nullptr);
  EXPECT_EQ(wgl->wcgmGetProcAddress("t", 7, "glBindBuffer"), nullptr);
  const HGLRC other = wgl->wcgmCreateContext("t", 8, window.dc());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(wgl->wcgmMakeCurrent("t", 9, window.dc(), other));
  EXPECT_TRUE(wgl->wcgmSwapBuffers("t", 10, window.dc()));
  EXPECT_TRUE(wgl->wcgmMakeCurrent("t", 11, nullptr, nullptr));
  EXPECT_TRUE(wgl->wcgmDeleteContext("t", 12, other));
  EXPECT_FALSE(wgl->wcgmDeleteContext("t", 13, nullptr));
}

TEST_F(LoaderTest, WglLoadersAskTheChainForEveryEntryPoint) {
  GLWindow window;
  WGLRecorder recorder;
  WGLInterceptor::Instance()->addInterceptor(&recorder);
  vxgl::HideProcAddress("wglQueryPbufferARB");
  Loaders loaders;
  EXPECT_FALSE(loaders.initializeWGL(WGL_ARB_PBUFFER));
  // All five names are requested although the fourth is hidden: the loader does not stop at the
  // first miss.
  ASSERT_EQ(recorder.calls.size(), 5u);
  const char* names[] = {"wglCreatePbufferARB", "wglDestroyPbufferARB", "wglGetPbufferDCARB",
                         "wglQueryPbufferARB", "wglReleasePbufferDCARB"};
  for (unsigned int i = 0; i < 5; ++i) {
    EXPECT_EQ(recorder.calls[i].operation, "GetProcAddress");
    EXPECT_EQ(recorder.calls[i].name, names[i]);
    EXPECT_EQ(recorder.calls[i].file, "source/vexa/vexa_ogl/extensionator/ExtensionsWGL.cpp");
    // The requests stand on consecutive source lines, 152 to 156, so the hidden wglQueryPbufferARB
    // is expected from 155. Moving them in ExtensionsWGL.cpp changes these numbers.
    EXPECT_EQ(recorder.calls[i].line, 152 + i);
  }
  EXPECT_NE(_wcgmCreatePbufferARB, nullptr);
  EXPECT_NE(_wcgmReleasePbufferDCARB, nullptr);
  EXPECT_EQ(_wcgmQueryPbufferARB, nullptr);

  recorder.calls.clear();
  EXPECT_TRUE(loaders.initializeWGL(WGL_ARB_EXTENSIONS_STRING));
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].line, 114u);
  // Fatal on null, because the pointer is called next.
  ASSERT_NE(_wcgmGetExtensionsStringARB, nullptr);
  EXPECT_NE(std::string(_wcgmGetExtensionsStringARB(window.dc())).find("WGL_ARB_pixel_format"),
            std::string::npos);

  recorder.calls.clear();
  EXPECT_TRUE(loaders.initializeWGL(WGL_ARB_MULTISAMPLE));
  EXPECT_FALSE(loaders.initializeWGL(GL_SGIS_GENERATE_MIPMAP));
  EXPECT_FALSE(loaders.initializeWGL(UNKNOWN_OPENGL_EXTENSION));
  // The multisample group has nothing to look up and the other two ids are refused, so no request
  // reaches the chain.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &recorder);
}

}  // namespace
