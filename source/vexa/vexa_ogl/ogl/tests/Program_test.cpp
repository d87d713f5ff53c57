// Shaders, programs and uniform setters on Mesa.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vexa_ogl/ogl/ProgramOGL.h"
#include "vexa_ogl/ogl/Shader.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

extern "C" {
// These read the values the driver holds for a program, so a setter is checked by its effect and
// not by what the layer reports.
void glGetUniformfv(GLuint program, GLint location, GLfloat* params);
void glGetUniformiv(GLuint program, GLint location, GLint* params);
void glUseProgram(GLuint program);
}

namespace Vexa::OGL::testing {
namespace {

// The attribute position is the one whose location the tests look up; it has to feed gl_Position
// to stay active after linking.
constexpr const char* kVertex =
    "#version 120\n"
    "attribute vec2 position;\n"
    "attribute vec4 color;\n"
    "varying vec4 vColor;\n"
    "void main() { vColor = color; gl_Position = vec4(position, 0.0, 1.0); }\n";

// Each uniform feeds s, and s decides the color, so the linker cannot drop any of them as
// inactive; a dropped one would have location -1 and nothing to read back. The arrays are read at
// their last element, such as v4[2], which keeps their full length active.
constexpr const char* kFragment =
    "#version 120\n"
    "varying vec4 vColor;\n"
    "uniform float f1;\n"
    "uniform vec3 f3;\n"
    "uniform int i1;\n"
    "uniform ivec2 i2;\n"
    "uniform bool b1;\n"
    "uniform bvec4 b4;\n"
    "uniform sampler2D tex;\n"
    "uniform mat3 m3;\n"
    "uniform mat4 m4[2];\n"
    "uniform vec4 v4[3];\n"
    "uniform int ia[2];\n"
    "void main() {\n"
    "  float s = f1 + f3.x + float(i1 + i2.y) + (b1 ? 1.0 : 0.0) + (b4.w ? 1.0 : 0.0);\n"
    "  s += texture2D(tex, vec2(0.5)).r + m3[1][2] + m4[1][3][0] + v4[2].y + float(ia[1]);\n"
    "  gl_FragColor = s == 12345.5 ? vec4(0.5) : vColor;\n"
    "}\n";

// A program linked from the two shaders above.
std::unique_ptr<Program> LinkedProgram(const char* vertex = kVertex, const char* fragment = kFragment) {
  // The null in place of lengths means the sources are zero-terminated. The checked link throws on
  // failure, so a program that is returned has been linked.
  auto program = std::make_unique<Program>();
  program->loadVertexShader(1, &vertex, nullptr);
  program->loadFragmentShader(1, &fragment, nullptr);
  program->link(true);
  return program;
}

// Asks OpenGL which program is in use, 0 for none, as a check on enable and disable that does not
// rely on the wrapper.
GLuint CurrentProgram() {
  GLint name = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &name);
  return static_cast<GLuint>(name);
}

using Shaders = GLTest;
using Programs = GLTest;
using Uniforms = GLTest;

TEST_F(Shaders, KindsFollowTheContextsSupport) {
  EXPECT_TRUE(Shader::IsSupported(Shader::Vertex));
  EXPECT_TRUE(Shader::IsSupported(Shader::Fragment));
  EXPECT_FALSE(Shader::IsSupported(Shader::Compute));
  // Geometry support is compared with the context's version instead of a fixed answer, so the test
  // holds on contexts with and without OpenGL 3.2.
  EXPECT_EQ(Shader::IsSupported(Shader::Geometry), manager().isSupported(GL_VERSION_3_2));
  EXPECT_EQ(InternalMessage([] { ComputeShader shader; }), "Unsupported shader type");
}

TEST_F(Shaders, LoadCompileAndLog) {
  FragmentShader shader;
  EXPECT_FALSE(shader.isLoaded());
  // An empty source does not count as loaded. The next load takes "x", which is no valid shader,
  // because loading only hands over text and errors wait for compile.
  shader.load(std::string());
  EXPECT_FALSE(shader.isLoaded());
  shader.load(std::string("x"));
  EXPECT_TRUE(shader.isLoaded());

  // The undeclared name forces a compile error. With false, compile only records the failure; with
  // true, it throws.
  shader.load(std::string("#version 120\nvoid main() { gl_FragColor = undefinedThing; }\n"));
  shader.compile(false);
  EXPECT_FALSE(shader.isCompiled());
  // The length includes the terminator, so 1 would mean an empty log, and a buffer of exactly this
  // size holds the whole text.
  const int length = shader.getInfoLogLength();
  ASSERT_GT(length, 1);
  std::vector<char> log(length);
  shader.getInfoLog(length, log.data());
  EXPECT_GT(std::strlen(log.data()), 0u);

  // Compiling the same source again produces the same log, so the message can be compared with the
  // text read before.
  const std::string message = InternalMessage([&] { shader.compile(true); });
  EXPECT_EQ(message, std::string("Program Compile Error: \n") + log.data());

  // A shader that failed can be used again: new source and a new compile replace the failed state.
  shader.load(std::string(kFragment));
  shader.compile(true);
  EXPECT_TRUE(shader.isCompiled());
}

TEST_F(Programs, LinkEnableAndQueries) {
  auto program = std::make_unique<Program>();
  // Until it is linked, a program refuses to be enabled or asked about its uniforms. Both uniform
  // queries throw the same text.
  EXPECT_EQ(InternalMessage([&] { program->enable(); }), "Program must be linked before being enabled");
  EXPECT_EQ(InternalMessage([&] { program->getActiveUniformCount(); }),
            "Program must be linked to get active uniform count");
  EXPECT_EQ(InternalMessage([&] { program->getMaxUniformStringLength(); }),
            "Program must be linked to get active uniform count");
  program = LinkedProgram();
  EXPECT_TRUE(program->isLinked());
  EXPECT_FALSE(program->isEnabled());
  program->enable();
  EXPECT_TRUE(program->isEnabled());
  EXPECT_TRUE(program->validate());
  // The fragment shader reads eleven uniforms, so ten is a lower bound that does not depend on how
  // the driver counts.
  EXPECT_GE(program->getActiveUniformCount(), 10u);
  EXPECT_GE(program->getMaxUniformStringLength(), 3);
  EXPECT_GE(program->getAttributeLocation("position"), 0);
  // An unknown name is no error: attribute and uniform lookups both answer -1.
  EXPECT_EQ(program->getAttributeLocation("missing"), -1);
  EXPECT_EQ(program->getUniformLocation("missing"), -1);
  program->disable();
  EXPECT_FALSE(program->isEnabled());
  EXPECT_EQ(CurrentProgram(), 0u);
  EXPECT_TRUE(Program::IsSupported());
  EXPECT_EQ(Program::isSupported(), Program::IsSupported());
}

TEST_F(Programs, LinkFailuresCarryTheLog) {
  Program program;
  const char* bad = "#version 120\nvoid main() { gl_FragColor = nothing; }\n";
  program.loadFragmentShader(1, &bad, nullptr);  // compile errors surface at link time
  // An unchecked link keeps the failure for isLinked to report; the checked link of the same
  // program throws it with the log.
  program.link(false);
  EXPECT_FALSE(program.isLinked());
  const std::string message = InternalMessage([&] { program.link(true); });
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the driver's own log text open.
  EXPECT_EQ(message.rfind("Program Link Error: \n", 0), 0u) << message;
}

TEST_F(Programs, DetachByKind) {
  auto program = LinkedProgram();
  // Detaching changes nothing in the linked program until the next link, hence the link before the
  // attribute is looked up.
  program->detachAllVertexShaders();
  program->link(false);
  // Only the fragment shader is left: linking without a vertex shader still works in a
  // compatibility context, and the attribute is gone.
  EXPECT_EQ(program->getAttributeLocation("position"), -1);
  program->detachAllShaders();
  // The empty source leaves the temporary shader unloaded, and attaching such a shader is refused.
  const char* empty = "";
  EXPECT_EQ(InternalMessage([&] { program->loadVertexShader(1, &empty, nullptr); }),
            "Shader must be loaded before attaching");
}

// Fakes the program log that llvmpipe never writes.
class SoftwareLog : public Forwarder {
 public:
  // Set by the test before each link. An empty string plays a driver that has nothing to report.
  std::string log;
  // The real query runs first and only the log length is replaced, so link status and the other
  // answers stay the driver's. The extra one is for the terminator: the 37 characters of the
  // software message give 38.
  void cgmGetProgramiv(const char* f, unsigned int l, unsigned int program, unsigned int pname,
                       int* v) override {
    Forwarder::cgmGetProgramiv(f, l, program, pname, v);
    if (pname == GL_INFO_LOG_LENGTH) *v = static_cast<int>(log.size()) + 1;
  }
  // Never reaches the driver. It copies at most max - 1 characters and then the terminator, so max
  // must be at least 1; with max 38 the 37-character message fits whole.
  void cgmGetProgramInfoLog(const char*, unsigned int, unsigned int, int max, int* length,
                            char* out) override {
    const std::size_t n = std::min(log.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(out, log.data(), n);
    out[n] = '\0';
    if (length != nullptr) *length = static_cast<int>(n);
  }
};

TEST_F(Programs, ASoftwareFallbackInTheLogFailsTheCheckedLink) {
  // Linked before the fake is added, so this first link sees the real log.
  auto program = LinkedProgram();
  SoftwareLog fake;
  manager().addInterceptor(&fake);
  fake.log = "Fragment shader will run in software.";
  EXPECT_EQ(InternalMessage([&] { program->link(true); }),
            "Program Link Error(Falling to Software): \nFragment shader will run in software.");
  // The throw comes from the text of the log alone: OpenGL did link the program, and isLinked
  // still says so.
  EXPECT_TRUE(program->isLinked());
  fake.log = "Fragment shader will Run in software.";  // the search is case-sensitive
  program->link(true);
  fake.log = "";
  program->link(true);
  // The fake is a local, so it has to leave the chain before it goes out of scope.
  EXPECT_EQ(manager().popInterceptor(), &fake);
}

TEST_F(Uniforms, ByLocationAndByNameReadBack) {
  auto program = LinkedProgram();
  // The guarded setters below work only on the program in use, which also makes its name available
  // to the raw reads.
  program->enable();
  GLuint id = CurrentProgram();
  // OpenGL writes all components of the uniform, so n must match its type: 3 for a vec3, 9 for a
  // mat3.
  auto f = [&](const char* name, int n) {
    std::vector<float> v(n);
    glGetUniformfv(id, program->getUniformLocation(name), v.data());
    return v;
  };
  auto i = [&](const char* name, int n) {
    std::vector<int> v(n);
    glGetUniformiv(id, program->getUniformLocation(name), v.data());
    return v;
  };
  program->setUniform("f1", 2.5f);
  EXPECT_EQ(f("f1", 1), std::vector<float>({2.5f}));
  program->setUniform(program->getUniformLocation("f3"), 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(f("f3", 3), std::vector<float>({1.0f, 2.0f, 3.0f}));
  program->setUniform("i1", 7);
  EXPECT_EQ(i("i1", 1), std::vector<int>({7}));
  program->setUniform_Unsafe("i2", 4, 5);
  EXPECT_EQ(i("i2", 2), std::vector<int>({4, 5}));
  program->setUniform("b1", true);
  EXPECT_EQ(i("b1", 1), std::vector<int>({1}));
  // Any non-zero byte is true for a bool uniform, so 200 comes back as 1.
  program->setUniform(program->getUniformLocation("b4"), static_cast<unsigned char>(0),
                      static_cast<unsigned char>(0), static_cast<unsigned char>(0),
                      static_cast<unsigned char>(200));
  EXPECT_EQ(i("b4", 4), std::vector<int>({0, 0, 0, 1}));
  // A sampler holds the number of a texture unit, here 3, and reads back as a plain integer.
  program->setUniformSampler2D("tex", 3);
  EXPECT_EQ(i("tex", 1), std::vector<int>({3}));

  std::vector<float> m3(9);
  for (int k = 0; k < 9; ++k) m3[k] = static_cast<float>(k);
  // With 0 as the last argument the nine values come back in the order given, so no transposition
  // took place.
  program->setUniformMatrix3("m3", m3.data(), 0);
  EXPECT_EQ(f("m3", 9), m3);
  std::vector<float> m4(32);
  for (int k = 0; k < 32; ++k) m4[k] = static_cast<float>(k) * 0.5f;
  program->setUniformMatrices4(program->getUniformLocation("m4"), 2, m4.data(), 0);
  // A read returns one array element, so the second matrix is fetched by its own name. It must
  // hold the values from index 16 on, 8.0 to 15.5, which shows that both matrices were sent.
  std::vector<float> second(16);
  glGetUniformfv(id, program->getUniformLocation("m4[1]"), second.data());
  EXPECT_EQ(second, std::vector<float>(m4.begin() + 16, m4.end()));

  std::vector<float> v4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  program->setUniform4("v4", 3, v4.data());
  // The third vector starts at index 8 of the data, so it reads 9, 10, 11, 12.
  std::vector<float> third(4);
  glGetUniformfv(id, program->getUniformLocation("v4[2]"), third.data());
  EXPECT_EQ(third, std::vector<float>({9, 10, 11, 12}));
  int ia[2] = {11, 12};
  program->setUniform(program->getUniformLocation("ia"), 2, ia);
  std::vector<int> ia1(1);
  glGetUniformiv(id, program->getUniformLocation("ia[1]"), ia1.data());
  EXPECT_EQ(ia1[0], 12);

  // Names that are no active uniform write nowhere and raise nothing.
  program->setUniform("missing", 1.0f);
  // OpenGL ignores writes to location -1, and TearDown would fail the test if one of these calls
  // left an error pending.
  program->setUniform_Unsafe(-1, 1.0f);
  float none[4] = {};
  program->setUniform_Unsafe(-1, 1, none);
}

TEST_F(Uniforms, GuardedSettersRequireTheProgramInUse) {
  auto program = LinkedProgram();
  auto other = LinkedProgram();
  // With another program in use, an unguarded write would land in that one, since OpenGL writes
  // uniforms to the current program.
  other->enable();
  // Looking up a location needs a linked program but not an enabled one.
  const int location = program->getUniformLocation("f1");
  constexpr const char* kMessage = "Program must be enabled to set uniform parameter";
  EXPECT_EQ(InternalMessage([&] { program->setUniform(location, 1.0f); }), kMessage);
  EXPECT_EQ(InternalMessage([&] { program->setUniform("f1", 1.0f); }), kMessage);
  float m[16] = {};
  EXPECT_EQ(InternalMessage([&] { program->setUniformMatrix4("m4", m, 0); }), kMessage);
  // The array setters by name are guarded too: they must not write into the program in use.
  int values[2] = {5, 6};
  EXPECT_EQ(InternalMessage([&] { program->setUniform("ia", 2, values); }), kMessage);
  float floats[12] = {};
  EXPECT_EQ(InternalMessage([&] { program->setUniform4("v4", 3, floats); }), kMessage);
  // The -1 shows a read that wrote nothing. A uniform starts at 0 after linking, so 0 means the
  // refused array never arrived, while a leak would have left 5.
  std::vector<int> left(1, -1);
  glGetUniformiv(CurrentProgram(), other->getUniformLocation("ia[0]"), left.data());
  EXPECT_EQ(left[0], 0);
}

TEST_F(Uniforms, UnsafeByNameOfAMissingUniformMakesNoWrite) {
  auto program = LinkedProgram();
  program->enable();
  // Counts the writes that get as far as the chain, since a write to -1 leaves no trace in OpenGL
  // itself.
  struct Counter : Forwarder {
    int writes = 0;
    void cgmUniform1f(const char* f, unsigned int l, int location, float v) override {
      ++writes;
      Forwarder::cgmUniform1f(f, l, location, v);
    }
  } counter;
  manager().addInterceptor(&counter);
  // The lookup answers -1 and the unsafe setter stops there, as it does when -1 is passed
  // directly.
  program->setUniform_Unsafe("missing", 1.0f);
  program->setUniform_Unsafe(-1, 1.0f);
  EXPECT_EQ(counter.writes, 0);
  program->setUniform("missing", 1.0f);  // the guarded one writes to -1
  EXPECT_EQ(counter.writes, 1);
  EXPECT_EQ(manager().popInterceptor(), &counter);
}

// Names the calls a setter makes, in order.
struct CallLog : Forwarder {
  // Only the five overridden operations are recorded; everything else passes through unseen, so
  // the expected lists cover these names alone.
  std::vector<std::string> calls;
  void cgmGetIntegerv(const char* f, unsigned int l, unsigned int pname, int* v) override {
    calls.push_back("GetIntegerv");
    Forwarder::cgmGetIntegerv(f, l, pname, v);
  }
  int cgmGetUniformLocation(const char* f, unsigned int l, unsigned int p, const char* name) override {
    calls.push_back("GetUniformLocation");
    return Forwarder::cgmGetUniformLocation(f, l, p, name);
  }
  void cgmUniform1f(const char* f, unsigned int l, int location, float v) override {
    calls.push_back("Uniform1f");
    Forwarder::cgmUniform1f(f, l, location, v);
  }
  void cgmUniform1iv(const char* f, unsigned int l, int location, int count, const int* v) override {
    calls.push_back("Uniform1iv");
    Forwarder::cgmUniform1iv(f, l, location, count, v);
  }
  void cgmUniformMatrix3fv(const char* f, unsigned int l, int location, int count, unsigned char t,
                           const float* v) override {
    calls.push_back("UniformMatrix3fv");
    Forwarder::cgmUniformMatrix3fv(f, l, location, count, t, v);
  }
};

TEST_F(Uniforms, CallSequences) {
  auto program = LinkedProgram();
  program->enable();
  // Looked up before any log is in the chain, so the cases by location show no lookup of their
  // own.
  const int f1 = program->getUniformLocation("f1");
  int ints[2] = {1, 2};
  float m3[9] = {};
  using Calls = std::vector<std::string>;
  // The setters capture the locals by reference and run later, in the loop. In the expected lists
  // GetIntegerv is the guard: a value by name is guarded before the lookup and again by the setter
  // by location, matrices and arrays by name only after the lookup, and the unsafe setters not at
  // all.
  struct Case {
    const char* name;
    std::function<void()> set;
    Calls calls;
  } cases[] = {
      {"value by location", [&] { program->setUniform(f1, 1.0f); }, {"GetIntegerv", "Uniform1f"}},
      {"value by name",
       [&] { program->setUniform("f1", 1.0f); },
       {"GetIntegerv", "GetUniformLocation", "GetIntegerv", "Uniform1f"}},
      {"matrix by name",
       [&] { program->setUniformMatrix3("m3", m3, 0); },
       {"GetUniformLocation", "GetIntegerv", "UniformMatrix3fv"}},
      {"array by name",
       [&] { program->setUniform("ia", 2, ints); },
       {"GetUniformLocation", "GetIntegerv", "Uniform1iv"}},
      {"unsafe by location", [&] { program->setUniform_Unsafe(f1, 1.0f); }, {"Uniform1f"}},
      {"unsafe by name",
       [&] { program->setUniform_Unsafe("f1", 1.0f); },
       {"GetUniformLocation", "Uniform1f"}},
      {"unsafe array at -1", [&] { program->setUniform_Unsafe(-1, 2, ints); }, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log for each case, so that calls do not pile up from one case to the next; it is
    // popped before it goes out of scope.
    CallLog log;
    manager().addInterceptor(&log);
    c.set();
    EXPECT_EQ(manager().popInterceptor(), &log);
    EXPECT_EQ(log.calls, c.calls);
  }
}

}  // namespace
}  // namespace Vexa::OGL::testing

namespace Vexa::OGL::testing {
namespace {

// The answer comes from the environment and not from the context, so a run without the override
// skips instead of failing.
bool OldContext() {
  const char* version = std::getenv("MESA_GL_VERSION_OVERRIDE");
  return version != nullptr && std::string(version) == "1.5";
}

// Run by its own entry with Mesa told to offer OpenGL 1.5.
using WithoutOpenGL20 = GLTest;

TEST_F(WithoutOpenGL20, ProgramsAndShadersAreRefused) {
  if (!OldContext()) GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=1.5";
  // Confirms that Mesa followed the override; otherwise the refusals below would prove nothing.
  ASSERT_FALSE(manager().isSupported(GL_VERSION_2_0));
  EXPECT_FALSE(Program::IsSupported());
  EXPECT_EQ(InternalMessage([] { Program program; }),
            "Neither OpenGL core Program nor Program ARB extensions supported");
  // The same message that a compute shader gets in a newer context: a kind without support is
  // refused in the constructor.
  EXPECT_EQ(InternalMessage([] { VertexShader shader; }), "Unsupported shader type");
  EXPECT_FALSE(Shader::IsSupported(Shader::Fragment));
}

// The same entry also removes non-power-of-two and rectangle textures.
TEST_F(WithoutOpenGL20, OnlyPowerOfTwoTextures) {
  if (!OldContext()) GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=1.5";
  ASSERT_FALSE(manager().supportsNonPowerOfTwoTextures());
  ASSERT_FALSE(manager().isSupported(GL_ARB_TEXTURE_RECTANGLE));
  using T = Texture;
  // Each dimension counts on its own: 100 and 50 both fail here, while in the 3D case below the
  // depth of 3 is enough for a refusal.
  EXPECT_EQ(InternalMessage([] { Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 100, 50); }),
            "Texture2::ctor hardware only supports power of two textures");
  EXPECT_EQ(InternalMessage([] { Texture3D texture(T::INTERNAL_FORMAT_RGBA8, 4, 4, 3); }),
            "Texture3::ctor hardware only supports power of two textures");
  EXPECT_NE(InternalMessage([] { Texture1D texture(T::INTERNAL_FORMAT_RGBA8, 5); }), "");
  // The refused constructions must not leave a texture bound.
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
  Texture2D empty(T::INTERNAL_FORMAT_RGBA8, 0, 16);  // 0 passes
  // The sides need not be equal, only powers of two: 64 by 16 is accepted.
  Texture2D square(T::INTERNAL_FORMAT_RGBA8, 64, 16);
  EXPECT_TRUE(square.isInitialized());
}

}  // namespace
}  // namespace Vexa::OGL::testing
