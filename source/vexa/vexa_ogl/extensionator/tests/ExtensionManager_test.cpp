// The extension manager against Mesa and against driver answers Mesa cannot give: versions,
// vendor, GLSL, extensions, the version cascade, the registries and the null manager.
#include <gtest/gtest.h>

#include <vxgl_testing.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/InternalException.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/DriverBindings.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/WGLErrorChecker.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/extensionator/WGLInterceptorDecorator.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"
#include "vexa_ogl/ogl/ContextOffscreen.h"

extern "C" {
// The tests ask the driver directly through these, so the expected values come from the context
// itself and not from the manager under test.
const GLubyte* glGetString(GLenum name);
GLenum glGetError(void);
void glGetIntegerv(GLenum name, GLint* value);
}

namespace {

using namespace Vexa::OGL;
using Vexa::OGL::testing::GLWindow;

// Runs the call and hands back the text of the InternalException it throws. The fixed text for the
// quiet case lets a test assert that nothing was thrown. An exception of another type passes
// through and fails the test.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const Vexa::InternalException& e) {
    return e.message();
  }
  return "(no InternalException)";
}

// What a fresh loader finds for an identifier on the current context.
bool LoaderFinds(OpenGLExtension id) {
  // The base receives the address of table before that member is initialised. The zeroing by
  // table{} comes after the base constructor, so the table starts out empty when initializeGL
  // runs.
  struct Fresh : ExtensionLoaders {
    Fresh() : ExtensionLoaders(&table) {}
    FunctionTable table{};
  } fresh;
  return fresh.initializeGL(id);
}

// Lists the extension names in the driver's own order, without going through the manager. It needs
// a current context.
std::vector<std::string> ReportedExtensions() {
  std::vector<std::string> names;
  GLint count = 0;
  // A context below 3.0 does not know this query. The count then stays 0 and goes unread, because
  // the branch below returns first.
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Comparing one character is enough for a one-digit major version: "2.1" takes the single-string
  // path, while "3.3" or "4.5" goes on to the indexed query.
  if (version[0] < '3') {
    std::istringstream words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    for (std::string w; words >> w;) names.push_back(w);
    return names;
  }
  using GetStringi = const GLubyte* (*)(GLenum, GLuint);
  // glGetStringi is not declared above but looked up at run time. The detour through void (*)()
  // keeps compilers from warning about a cast between unlike function types.
  const auto getStringi =
      reinterpret_cast<GetStringi>(reinterpret_cast<void (*)()>(wglGetProcAddress("glGetStringi")));
  for (GLint i = 0; i < count; ++i)
    names.emplace_back(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, i)));
  return names;
}

class ExtensionManagerTest : public ::testing::Test {
 protected:
  // The driver bindings, hidden names and injected failures outlive a test, so they are reset here
  // even when a test stops halfway. Detaching the context matters as well: some tests rely on
  // starting without a current one.
  void TearDown() override {
    internal::Driver() = internal::DefaultDriver();
    vxgl::ResetHidden();
    vxgl::ClearFailures();
    wglMakeCurrent(nullptr, nullptr);
  }
};

// The driver as Mesa shows it: every figure equals what the context itself reports.
TEST_F(ExtensionManagerTest, MatchesWhatMesaReports) {
  ContextOffscreen context;  // builds the primary device's manager on a bootstrap context
  ExtensionManager* manager = ExtensionManager::Instance(&context);
  GLWindow window;  // a legacy context, as the bootstrap's is here

  // The window was made last and its constructor made its context current, so the glGetString
  // calls here are answered by that context and not by the offscreen one.
  unsigned int major = 0, minor = 0;
  std::sscanf(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "%u.%u", &major, &minor);
  // The manager reports at most 4.1, so the expected version is capped the same way: 4.6 becomes
  // 4.1, while 4.0 and 3.3 stay as they are.
  if (major > 4 || (major == 4 && minor >= 1)) major = 4, minor = 1;
  EXPECT_EQ(manager->majorVersion(), major);
  EXPECT_EQ(manager->minorVersion(), minor);
  unsigned int glslMajor = 0, glslMinor = 0;
  std::sscanf(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)), "%u.%u", &glslMajor,
              &glslMinor);
  EXPECT_EQ(manager->glslMajorVersion(), glslMajor);
  EXPECT_EQ(manager->glslMinorVersion(), glslMinor);
  EXPECT_EQ(manager->vendor(), ExtensionManager::OTHER);  // "Mesa"
  EXPECT_EQ(manager->vendorString(), "OTHER");

  // The names come first in the driver's order; each known one is supported exactly when its
  // group loads.
  const std::vector<std::string> reported = ReportedExtensions();
  const std::vector<std::string>& names = manager->supportedExtensionNames();
  // std::equal below has no end for its second range and reads reported.size() elements from
  // names, so a shorter list has to stop the test here. The manager's list may be longer than the
  // driver's.
  ASSERT_GE(names.size(), reported.size());
  EXPECT_TRUE(std::equal(reported.begin(), reported.end(), names.begin()));
  for (const std::string& name : reported) {
    const OpenGLExtension id = manager->nameToEnumGL(name.c_str());
    // Version identifiers stand at the low end of the enumeration, with GL_VERSION_4_1 as the last
    // of them. They depend on the context's version rather than on the extension list and are
    // checked further down.
    if (id == UNKNOWN_OPENGL_EXTENSION || id <= GL_VERSION_4_1) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(manager->isSupported(id), LoaderFinds(id));
  }
  // Versions up to the context's own are supported as far as their groups load, none above.
  const OpenGLExtension levels[] = {GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4, GL_VERSION_1_5,
                                    GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0, GL_VERSION_3_1,
                                    GL_VERSION_3_2, GL_VERSION_3_3, GL_VERSION_4_0};
  // Runs parallel to levels, entry by entry, with each version written as major * 10 + minor. On a
  // 3.2 context the limit is 32, so 33 and 40 must be unsupported. A level added to one array
  // needs its partner in the other.
  const unsigned int levelVersions[] = {12, 13, 14, 15, 20, 21, 30, 31, 32, 33, 40};
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(levelVersions[i]);
    if (levelVersions[i] <= major * 10 + minor) {
      EXPECT_EQ(manager->isSupported(levels[i]), LoaderFinds(levels[i]));
    } else {
      EXPECT_FALSE(manager->isSupported(levels[i]));
    }
  }
  // After the cap, this level is expected exactly when the version comes out as 4.1. Unlike the
  // levels above it is not weighed against the loader, so the driver must supply its whole group.
  EXPECT_EQ(manager->isSupported(GL_VERSION_4_1), major == 4 && minor == 1);

  // An extension that Mesa was told to drop is not supported.
  if (const char* drop = std::getenv("MESA_EXTENSION_OVERRIDE"); drop != nullptr && drop[0] == '-') {
    // Skips the leading minus and takes all the rest as one name. The lookup matches whole names,
    // so an override that lists several extensions ends at the assertion below.
    const OpenGLExtension dropped = manager->nameToEnumGL(drop + 1);
    ASSERT_NE(dropped, UNKNOWN_OPENGL_EXTENSION);
    EXPECT_FALSE(manager->isSupported(dropped));
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(drop + 1)), 0);
  }

  // The stand-in's WGL extensions, each with this manager's own entry points.
  EXPECT_TRUE(manager->isSupported(WGL_ARB_PIXEL_FORMAT));
  EXPECT_TRUE(manager->supportsPixelBuffers());
  EXPECT_TRUE(manager->isSupported(WGL_EXT_SWAP_CONTROL));
  EXPECT_NE(manager->wglEntryPoints().swapIntervalEXT, nullptr);
  EXPECT_NE(manager->wglEntryPoints().choosePixelFormatARB, nullptr);
  // Mesa under an override refuses some limits its extension list promises.
  if (std::getenv("MESA_GL_VERSION_OVERRIDE") == nullptr &&
      std::getenv("MESA_EXTENSION_OVERRIDE") == nullptr) {
    EXPECT_GT(manager->numberOfTextureUnits(), 1u);
  }
  EXPECT_EQ(FunctionTableEntryName(270), std::string("glGetStringi"));

  std::ostringstream text;
  text << *manager;
  std::ostringstream head;
  head << "ExtensionManager for context version " << major << "." << minor << "\n"
       << "                        glsl version " << glslMajor << "." << glslMinor
       << "\nSupported extensions:\n    " << names.front() << "\n";
  // Only the beginning is compared, up to the first extension name, since the rest of the list
  // varies with the driver.
  EXPECT_EQ(text.str().substr(0, head.str().size()), head.str());
}

// ---- driver answers Mesa cannot give --------------------------------------------------------

// A faked answer of this text refuses the name as a driver does: no string, GL_INVALID_ENUM pending.
constexpr const char* kRefused = "(refused)";

// The replacement for getString is a plain function pointer and cannot capture anything, so its
// answers live here. FakeGetString returns pointers into these strings, which hold only until the
// next assignment to the map.
std::map<unsigned int, std::string> gFake;
const GLubyte* FakeGetString(unsigned int name) {
  const auto found = gFake.find(name);
  // A name that is not in the map goes to the real driver, so a test fakes only the strings it
  // cares about.
  if (found == gFake.end()) return glGetString(name);
  // 0xFFFF is no valid string name, so the real driver itself produces the null result and sets
  // the error flag that a later glGetError would return.
  if (found->second == kRefused) return glGetString(0xFFFF);
  return reinterpret_cast<const GLubyte*>(found->second.c_str());
}

// The manager a fresh host context gets on its first extension call, with the driver faked.
ExtensionManager* ManagerFor(const std::map<unsigned int, std::string>& fake) {
  gFake = fake;
  // The fake has to be in place before CurrentTable, because that call builds the manager and
  // reads the strings. The current context must not have a manager yet, or the old one would be
  // found and the fake ignored; callers therefore open a new GLWindow for each set of answers.
  internal::Driver().getString = &FakeGetString;
  ExtensionManager::CurrentTable();
  // Restored before the caller continues. If CurrentTable throws, this line is skipped and
  // TearDown puts the bindings back.
  internal::Driver() = internal::DefaultDriver();
  return ExtensionManager::Instance();
}

// Both "EMULATION" and "CORPORATION" contain the letters ATI, so a plain substring search would
// take "Emulation Corporation" for AMD. "Intel and NVIDIA" shows that NVIDIA wins over Intel even
// when it is named second.
TEST_F(ExtensionManagerTest, VendorIsAWholeWordAfterUpperCasing) {
  const struct {
    const char* text;
    ExtensionManager::Vendor vendor;
    const char* name;
  } cases[] = {
      {"ATI Technologies Inc.", ExtensionManager::AMD, "AMD"},
      {"AMD", ExtensionManager::AMD, "AMD"},
      {"NVIDIA Corporation", ExtensionManager::NVIDIA, "NVIDIA"},
      {"Intel Open Source Technology Center", ExtensionManager::INTEL, "INTEL"},
      {"intel", ExtensionManager::INTEL, "INTEL"},
      {"Intel and NVIDIA", ExtensionManager::NVIDIA, "NVIDIA"},
      {"Emulation Corporation", ExtensionManager::OTHER, "OTHER"},
      {"Mesa", ExtensionManager::OTHER, "OTHER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row needs its own context, since a manager keeps the vendor it read when it was built.
    GLWindow window;
    ExtensionManager* manager = ManagerFor({{GL_VENDOR, c.text}});
    EXPECT_EQ(manager->vendor(), c.vendor);
    EXPECT_EQ(manager->vendorString(), c.name);
  }
}

TEST_F(ExtensionManagerTest, VersionCascadeStartsAtTheHighestLevelNotAboveTheDriver) {
  const struct {
    const char* version;
    unsigned int major, minor;
    // Here -1 means that the text has no third number. Zero cannot serve for that, because "4.6.0"
    // has a real release of 0.
    int release;
    const char* rest;
    OpenGLExtension highest;  // highest version identifier set; UNKNOWN for none
    OpenGLExtension above;    // the next level, not set
  } cases[] = {
      {"4.6.0 NVIDIA 500.1", 4, 1, 0, "NVIDIA 500.1", GL_VERSION_4_1, UNKNOWN_OPENGL_EXTENSION},
      {"5.0", 4, 1, -1, "", GL_VERSION_4_1, UNKNOWN_OPENGL_EXTENSION},
      {"3.4", 3, 4, -1, "", GL_VERSION_3_3, GL_VERSION_4_0},
      {"3.3", 3, 3, -1, "", GL_VERSION_3_3, GL_VERSION_4_0},
      {"2.2 vendor", 2, 2, -1, "vendor", GL_VERSION_2_1, GL_VERSION_3_0},
      {"1.1", 1, 1, -1, "", UNKNOWN_OPENGL_EXTENSION, GL_VERSION_1_2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    GLWindow window;
    ExtensionManager* manager = ManagerFor({{GL_VERSION, c.version}});
    EXPECT_EQ(manager->majorVersion(), c.major);
    EXPECT_EQ(manager->minorVersion(), c.minor);
    EXPECT_EQ(manager->hasReleaseVersion(), c.release != -1);
    if (c.release != -1) {
      EXPECT_EQ(manager->releaseVersion(), c.release);
    }
    EXPECT_EQ(manager->additionalVersionInfo(), c.rest);
    if (c.highest != UNKNOWN_OPENGL_EXTENSION) {
      EXPECT_TRUE(manager->isSupported(c.highest));
      EXPECT_TRUE(manager->isSupported(GL_VERSION_1_2));  // the levels beneath follow
    }
    if (c.above != UNKNOWN_OPENGL_EXTENSION) {
      EXPECT_FALSE(manager->isSupported(c.above));
    }
  }
  GLWindow window;
  ExtensionManager* manager = ManagerFor({{GL_VERSION, "2.1"}});
  // "2.1" carries no release number, and asking for it throws with the failed condition as the
  // message. Callers have to check hasReleaseVersion() first.
  EXPECT_EQ(Message([&] { manager->releaseVersion(); }), "releaseVersion_ != -1");
}

// Each level is judged by its own group of functions. With glStencilOpSeparate hidden, 2.0 is lost
// while 2.1 and 1.5 stay, so support for a level does not prove support for the levels beneath it.
TEST_F(ExtensionManagerTest, AFailedLevelOfTheCascadeClearsOnlyItself) {
  const struct {
    const char* hidden;
    OpenGLExtension failed, above, below;
  } cases[] = {
      {"glStencilOpSeparate", GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_1_5},
      {"glGenBuffers", GL_VERSION_1_5, GL_VERSION_2_0, GL_VERSION_1_4},
      {"glUniformMatrix4x3fv", GL_VERSION_2_1, UNKNOWN_OPENGL_EXTENSION, GL_VERSION_2_0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    GLWindow window;
    // The name must be hidden before the manager is built, as that is when the entry points are
    // looked up. Resetting straight afterwards leaves the next row with only its own name hidden.
    vxgl::HideProcAddress(c.hidden);
    ExtensionManager* manager = ManagerFor({{GL_VERSION, "2.1"}});
    vxgl::ResetHidden();
    EXPECT_FALSE(manager->isSupported(c.failed));
    if (c.above != UNKNOWN_OPENGL_EXTENSION) {
      EXPECT_TRUE(manager->isSupported(c.above));
    }
    EXPECT_TRUE(manager->isSupported(c.below));
    EXPECT_TRUE(manager->isSupported(GL_VERSION_1_2));
  }
}

TEST_F(ExtensionManagerTest, DriverTextEdgeCases) {
  {
    GLWindow window;
    // An empty GLSL version is accepted and read as 0.0, unlike the empty GL_VERSION in the last
    // block, which throws.
    ExtensionManager* manager = ManagerFor({{GL_SHADING_LANGUAGE_VERSION, ""}});
    EXPECT_EQ(manager->glslMajorVersion(), 0u);
    EXPECT_EQ(manager->glslMinorVersion(), 0u);
  }
  {
    GLWindow window;
    // Versions before 3.0 report their extensions as one string, so the faked 2.1 goes with the
    // faked list. Leading, doubled and trailing blanks must not turn into empty names.
    ExtensionManager* manager =
        ManagerFor({{GL_VERSION, "2.1"}, {GL_EXTENSIONS, "  GL_ARB_multitexture  GL_EXT_texture3D  "}});
    // Only the first two names are compared, because the manager's list may continue after those
    // from the driver.
    const std::vector<std::string> front(manager->supportedExtensionNames().begin(),
                                         manager->supportedExtensionNames().begin() + 2);
    EXPECT_EQ(front, (std::vector<std::string>{"GL_ARB_multitexture", "GL_EXT_texture3D"}));
    EXPECT_TRUE(manager->isSupported(GL_ARB_MULTITEXTURE));
  }
  {
    GLWindow window;
    // The fake is installed by hand here and is still in place after the throw; TearDown removes
    // it.
    gFake = {{GL_VERSION, ""}};
    internal::Driver().getString = &FakeGetString;
    EXPECT_EQ(Message([] { ExtensionManager::CurrentTable(); }), "!sVersionLong.empty()");
  }
}

TEST_F(ExtensionManagerTest, RefusedDriverStringsLeaveNoErrorBehind) {
  for (const unsigned int name : {GL_SHADING_LANGUAGE_VERSION, GL_VENDOR, GL_EXTENSIONS}) {
    SCOPED_TRACE(name);
    GLWindow window;
    ExtensionManager* manager = nullptr;
    // The manager is built inside Message so that an exception shows up as a readable text
    // mismatch. The pointer then stays null and the assertion below ends the test before it is
    // used.
    EXPECT_EQ(Message([&] {
                manager = ManagerFor({{name, kRefused}, {GL_VERSION, "2.1"}});
              }),
              "(no InternalException)");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->majorVersion(), 2u);
    // One comparison covers all three rows: the GLSL major version must be 0 when that string was
    // refused, and must not be 0 when the vendor or the extension list was.
    EXPECT_EQ(manager->glslMajorVersion() == 0u, name == GL_SHADING_LANGUAGE_VERSION);
    // The host's next call through the chain must not inherit the refusal.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(ExtensionManagerTest, NonPowerOfTwoOnNvidiaNeedsTheExtension) {
  const struct {
    const char* vendor;
    bool expected;
  } cases[] = {{"NVIDIA Corporation", false}, {"ATI Technologies", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    GLWindow window;
    // With an empty extension list, only the version can vouch for the feature, which is core
    // since OpenGL 2.0. That satisfies the ATI row, but on NVIDIA the 2.0 level alone does not
    // count.
    ExtensionManager* manager = ManagerFor({{GL_VENDOR, c.vendor}, {GL_VERSION, "2.0"}, {GL_EXTENSIONS, ""}});
    EXPECT_TRUE(manager->isSupported(GL_VERSION_2_0));
    EXPECT_EQ(manager->supportsNonPowerOfTwoTextures(), c.expected);
  }
}

// ---- registries -----------------------------------------------------------------------------

TEST_F(ExtensionManagerTest, NullManagerWithoutAContextAndNoneWithoutTheLayer) {
  // No context is current here, so this is the null manager: a real object with version 0.0, no
  // extensions and one texture unit. Callers can query it without testing the pointer.
  ExtensionManager* null = ExtensionManager::Instance();
  ASSERT_NE(null, nullptr);
  // The cast selects the overload for Context; a bare nullptr would fit the one for a render
  // context handle too.
  EXPECT_EQ(null, ExtensionManager::Instance(static_cast<const Context*>(nullptr)));
  EXPECT_TRUE(null->supportedExtensions().empty());
  EXPECT_EQ(null->majorVersion(), 0u);
  EXPECT_EQ(null->vendorString(), "OTHER");
  EXPECT_EQ(null->numberOfTextureUnits(), 1u);
  EXPECT_FALSE(null->supportsClampToEdge());
  EXPECT_TRUE(null->displayDeviceKey().adapterDeviceId.empty());
  std::ostringstream text;
  text << *null;
  EXPECT_EQ(text.str(),
            "ExtensionManager for context version 0.0\n                        glsl version 0.0\n"
            "Supported extensions:\n    NONE\n");

  // No current context: no table to hand out, and nothing registered under the null handle.
  EXPECT_EQ(Message([] { ExtensionManager::CurrentTable(); }),
            "CurrentTable() needs a current rendering context");
  EXPECT_EQ(ExtensionManager::Instance(), null);

  Library::Terminate();
  EXPECT_EQ(Message([] { ExtensionManager::Instance(); }),
            "OGL Library must be initialized to use Instance()");
  // Other tests expect to find the layer running, so it is started again before this one ends.
  Library::Initialize(Library::InitOptions());
}

TEST_F(ExtensionManagerTest, AHostContextGetsItsManagerOnItsFirstExtensionCall) {
  GLWindow window;
  // Instance() only looks a manager up and does not build one. Until CurrentTable() has run under
  // this context, the answer has an empty extension list.
  EXPECT_TRUE(ExtensionManager::Instance()->supportedExtensions().empty());  // not known yet
  const FunctionTable* first = &ExtensionManager::CurrentTable();
  ExtensionManager* manager = ExtensionManager::Instance();
  EXPECT_EQ(&manager->table(), first);
  EXPECT_TRUE(manager->displayDeviceKey().adapterDeviceId.empty());
  EXPECT_EQ(&ExtensionManager::CurrentTable(), first);
  EXPECT_EQ(ExtensionManager::Instance(), manager);
}

// A thread's answer is kept between calls: it must follow the current context and every change of
// the registry, never hand out the table of another context or of a freed manager.
TEST_F(ExtensionManagerTest, CurrentTableFollowsTheContextAndTheRegistry) {
  GLWindow a;
  GLWindow b;
  // The first call under a context registers its manager; the second is answered from what the
  // thread kept.
  auto twice = [] {
    const FunctionTable* first = &ExtensionManager::CurrentTable();
    EXPECT_EQ(&ExtensionManager::CurrentTable(), first);
    return first;
  };
  a.makeCurrent();
  const FunctionTable* tableA = twice();
  b.makeCurrent();
  const FunctionTable* tableB = twice();
  EXPECT_NE(tableA, tableB);  // each host context has its own manager
  a.makeCurrent();
  // Going back to the first context must bring back its earlier table, which shows that the kept
  // answer is tied to the context and not just to the thread.
  EXPECT_EQ(twice(), tableA);
  EXPECT_EQ(&ExtensionManager::CurrentTable(), &ExtensionManager::Instance()->table());
  {
    ContextOffscreen offscreen;  // registered under its device's manager
    ExtensionManager* device = ExtensionManager::Instance(&offscreen);
    // Instance(&offscreen) finds the manager through the object, whereas CurrentTable() goes by
    // the context that is current on the thread.
    offscreen.makeCurrent();
    EXPECT_EQ(twice(), &device->table());
  }

  // After the layer restarts, the managers are new ones.
  b.makeCurrent();
  EXPECT_EQ(twice(), tableB);
  // The context of b stays current across the restart, so a thread that compared only the context
  // would return a table whose manager is gone. The new table is not compared with tableB, since a
  // new manager may be given the same address.
  Library::Terminate();
  Library::Initialize(Library::InitOptions());
  const FunctionTable* fresh = &ExtensionManager::CurrentTable();
  EXPECT_EQ(fresh, &ExtensionManager::Instance()->table());
}

TEST_F(ExtensionManagerTest, RegistrationKeepsTheFirstManagerAndUnregisteringTwiceThrows) {
  ContextOffscreen context;
  ExtensionManager* manager = ExtensionManager::Instance(context.renderContext());
  EXPECT_EQ(manager, ExtensionManager::Instance(&context));
  // Registering a context again is allowed and changes nothing. Registrations are not counted
  // either: one UnRegisterContext undoes both, and the next one throws.
  ExtensionManager::RegisterContext(context);
  EXPECT_EQ(ExtensionManager::Instance(context.renderContext()), manager);
  ExtensionManager::UnRegisterContext(context);
  EXPECT_EQ(Message([&] { ExtensionManager::UnRegisterContext(context); }), "bFound");
  ExtensionManager::RegisterContext(context);  // for the destructor
}

TEST_F(ExtensionManagerTest, OptionsScopesNestAndReachNewManagers) {
  ExtensionManager::InitOptions a;
  a.setThrowOnNullContext(false);
  ExtensionManager::InitOptions b;
  b.setFlushOnMakeCurrentMacOnly(false);
  {
    ExtensionManager::ScopedInitOptions outer(a);
    EXPECT_FALSE(ExtensionManager::CurrentInitOptions().throwOnNullContext());
    {
      // An inner scope replaces the whole set of options instead of merging with the outer one. b
      // leaves throwOnNullContext at its default, so it reads true here although the outer scope
      // turned it off.
      ExtensionManager::ScopedInitOptions inner(b);
      EXPECT_TRUE(ExtensionManager::CurrentInitOptions().throwOnNullContext());
      EXPECT_FALSE(ExtensionManager::CurrentInitOptions().flushOnMakeCurrentMacOnly());
      // The manager for this window is built while the inner scope is in force, and it must report
      // that scope's options.
      GLWindow window;
      ExtensionManager::CurrentTable();
      EXPECT_FALSE(ExtensionManager::Instance()->initOptions().flushOnMakeCurrentMacOnly());
    }
    EXPECT_FALSE(ExtensionManager::CurrentInitOptions().throwOnNullContext());
  }
  EXPECT_TRUE(ExtensionManager::CurrentInitOptions().throwOnNullContext());
  EXPECT_TRUE(ExtensionManager::CurrentInitOptions().flushOnMakeCurrentMacOnly());
}

TEST_F(ExtensionManagerTest, DecoratorsThroughAManager) {
  struct Ignore {
    void operator()(unsigned int, const char*, unsigned int) {}
  };
  // Clears the chain so that the test knows what is at its bottom. The chain belongs to the
  // interceptor class and not to a manager, which is why a manager obtained without a context can
  // change it.
  OpenGLInterceptor::Destroy();
  ExtensionManager* any = ExtensionManager::Instance();
  Vexa::OGL::testing::ForwardingDecorator<Ignore> decorator;
  any->addInterceptor(&decorator);
  // Adding to an empty chain first puts an error checker at the bottom, and the decorator forwards
  // to it.
  EXPECT_NE(dynamic_cast<OpenGLErrorChecker*>(decorator.interceptor()), nullptr);
  EXPECT_EQ(any->popInterceptor(), &decorator);
  // The error checker is never handed out: popping returns null once no decorator is left, and the
  // checker remains the head.
  EXPECT_EQ(any->popInterceptor(), nullptr);
  EXPECT_NE(dynamic_cast<OpenGLErrorChecker*>(OpenGLInterceptor::Instance()), nullptr);

  WGLInterceptor::Destroy();
  EXPECT_EQ(any->popWGLInterceptor(), nullptr);
  EXPECT_NE(dynamic_cast<WGLErrorChecker*>(WGLInterceptor::Instance()), nullptr);
}

// ---- layer lifetime -------------------------------------------------------------------------

class LayerTest : public ExtensionManagerTest {
 protected:
  // The base class cleans up first; then the layer is started again if a test ended, or failed,
  // while it was down.
  void TearDown() override {
    ExtensionManagerTest::TearDown();
    if (!Library::IsInitialized()) Library::Initialize(Library::InitOptions());
  }
};

TEST_F(LayerTest, InitializeTwiceOrWithoutTheCoreThrows) {
  EXPECT_EQ(Message([] { Library::Initialize(Library::InitOptions()); }), "!sIsInitialized_");
  Library::Terminate();
  EXPECT_FALSE(Library::IsInitialized());
  EXPECT_EQ(Message([] { Library::Terminate(); }), "sIsInitialized_");
  {
    // The guard starts the layer with default options and terminates it when the scope ends.
    AutoInitializer scope;
    EXPECT_TRUE(Library::IsInitialized());
    EXPECT_TRUE(Library::sInitOptions_.throwOnNullContext());
  }
  EXPECT_FALSE(Library::IsInitialized());
  {
    AutoInitializer scope;
    // After release() the guard no longer terminates the layer, so it is still running once the
    // scope has closed.
    scope.release();
  }
  EXPECT_TRUE(Library::IsInitialized());
}

TEST_F(LayerTest, TerminationClosesTheHostsStreamsAndEmptiesTheChains) {
  const std::string dir = ::testing::TempDir();
  // The test does not free either stream. Terminate takes them over, which is why they come from
  // NewObject and not from the stack.
  auto* src = Vexa_private::NewObject<std::fstream>(VEXA_SOURCE_FILE, __LINE__, dir + "/vexa_src.txt",
                                                    std::ios::out | std::ios::trunc);
  auto* bin = Vexa_private::NewObject<std::fstream>(VEXA_SOURCE_FILE, __LINE__, dir + "/vexa_bin.txt",
                                                    std::ios::out | std::ios::trunc);
  *src << "source";
  *bin << "binary";
  Library::sSrcFile_ = src;
  Library::sBinFile_ = bin;
  // Both chains now exist without any decorator, a state that Terminate accepts; the next test
  // shows the refusal when one is still pushed.
  OpenGLInterceptor::Instance();
  WGLInterceptor::Instance();
  ContextOffscreen context;
  Library::Terminate();
  EXPECT_EQ(Library::sSrcFile_, nullptr);
  EXPECT_EQ(Library::sBinFile_, nullptr);
  // Nothing here flushes the stream, so the word can be read back only if Terminate wrote out the
  // buffer.
  std::ifstream written(dir + "/vexa_src.txt");
  std::string text;
  written >> text;
  EXPECT_EQ(text, "source");
  EXPECT_EQ(Message([] { ExtensionManager::Instance(); }),
            "OGL Library must be initialized to use Instance()");
  Library::Initialize(Library::InitOptions());
  // Managers are built anew after termination.
  EXPECT_FALSE(ExtensionManager::Instance(&context)->supportedExtensions().empty());
}

TEST_F(LayerTest, TerminationStopsAtAMissingBinaryStreamOrAPushedDecorator) {
  std::fstream src;
  // Only one of the two streams is set, and Terminate refuses that before it shuts anything down.
  // It must not take over this one, which lives on the stack.
  Library::sSrcFile_ = &src;
  EXPECT_EQ(Message([] { Library::Terminate(); }), "Enforce sBinFile_ != NULL");
  // Cleared before src goes out of scope, so that no later Terminate meets a pointer to a dead
  // object.
  Library::sSrcFile_ = nullptr;
  EXPECT_TRUE(Library::IsInitialized());

  // The overrides only make the type complete, as what counts is that a decorator sits in the
  // chain. While it is pushed, WGL calls through the chain get null or failure, including the
  // query for the current context.
  struct Decorator : WGLInterceptorDecorator {
    BOOL wcgmCopyContext(const char*, unsigned int, HGLRC, HGLRC, UINT) override { return FALSE; }
    HGLRC wcgmCreateContext(const char*, unsigned int, HDC) override { return nullptr; }
    HGLRC wcgmCreateLayerContext(const char*, unsigned int, HDC, int) override { return nullptr; }
    BOOL wcgmDeleteContext(const char*, unsigned int, HGLRC) override { return FALSE; }
    HGLRC wcgmGetCurrentContext(const char*, unsigned int) override { return nullptr; }
    HDC wcgmGetCurrentDC(const char*, unsigned int) override { return nullptr; }
    PROC wcgmGetProcAddress(const char*, unsigned int, LPCSTR) override { return nullptr; }
    BOOL wcgmMakeCurrent(const char*, unsigned int, HDC, HGLRC) override { return FALSE; }
    BOOL wcgmShareLists(const char*, unsigned int, HGLRC, HGLRC) override { return FALSE; }
    BOOL wcgmUseFontBitmapsA(const char*, unsigned int, HDC, DWORD, DWORD, DWORD) override { return FALSE; }
    BOOL wcgmUseFontBitmapsW(const char*, unsigned int, HDC, DWORD, DWORD, DWORD) override { return FALSE; }
    BOOL wcgmSwapBuffers(const char*, unsigned int, HDC) override { return FALSE; }
    BOOL wcgmUseFontOutlinesA(const char*, unsigned int, HDC, DWORD, DWORD, DWORD, FLOAT, FLOAT, int,
                              LPGLYPHMETRICSFLOAT) override {
      return FALSE;
    }
    BOOL wcgmUseFontOutlinesW(const char*, unsigned int, HDC, DWORD, DWORD, DWORD, FLOAT, FLOAT, int,
                              LPGLYPHMETRICSFLOAT) override {
      return FALSE;
    }
    BOOL wcgmDescribeLayerPlane(const char*, unsigned int, HDC, int, int, UINT,
                                LPLAYERPLANEDESCRIPTOR) override {
      return FALSE;
    }
    int wcgmSetLayerPaletteEntries(const char*, unsigned int, HDC, int, int, int, const COLORREF*) override {
      return 0;
    }
    int wcgmGetLayerPaletteEntries(const char*, unsigned int, HDC, int, int, int, COLORREF*) override {
      return 0;
    }
    BOOL wcgmRealizeLayerPalette(const char*, unsigned int, HDC, int, BOOL) override { return FALSE; }
    BOOL wcgmSwapLayerBuffers(const char*, unsigned int, HDC, UINT) override { return FALSE; }
    DWORD wcgmSwapMultipleBuffers(const char*, unsigned int, UINT, const WGLSWAP*) override { return 0; }
  } decorator;
  ExtensionManager::Instance()->addWGLInterceptor(&decorator);
  OpenGLInterceptor* openGLHead = OpenGLInterceptor::Instance();
  // The wording of the exception is left open. What matters is that the layer stays up and that
  // the OpenGL chain keeps the head it had before.
  EXPECT_NE(Message([] { Library::Terminate(); }), "(no InternalException)");
  EXPECT_TRUE(Library::IsInitialized());
  EXPECT_EQ(OpenGLInterceptor::Instance(), openGLHead);
  // Popped before the local object dies, since the chain holds its address; left in place, it
  // would also make later terminations fail.
  EXPECT_EQ(ExtensionManager::Instance()->popWGLInterceptor(), &decorator);
}

}  // namespace
