// The program and shader facades through the allocation hooks: blocks refused by the hook and
// blocks given back. Hooks stay for the life of a process, so this is a program of its own.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/VexaMemory.h"
#include "vexa_ogl/ogl/ProgramOGL.h"
#include "vexa_ogl/ogl/Shader.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

// Blocks for files whose path contains `refuse` are refused; the others counted per file.
struct HookState {
  std::string refuse;
  std::string watch;
  int allocations = 0;
  int releases = 0;
};
HookState gHooks;

bool Watched(const char* file) {
  return !gHooks.watch.empty() && std::strstr(file, gHooks.watch.c_str()) != nullptr;
}

void* Allocate(std::size_t size, Vexa::MemoryType, const char* file, int) {
  if (!gHooks.refuse.empty() && std::strstr(file, gHooks.refuse.c_str()) != nullptr) return nullptr;
  if (Watched(file)) ++gHooks.allocations;
  return std::malloc(size);
}

void Release(void* block, Vexa::MemoryType, const char* file, int) {
  if (block != nullptr && Watched(file)) ++gHooks.releases;
  std::free(block);
}

// Installed before the test environment initialises the core.
const bool kInstalled = [] {
  Vexa::SetAllocationDeallocationFunction(&Allocate, &Release);
  return true;
}();

class FacadeHooks : public GLTest {
 protected:
  void TearDown() override {
    gHooks = HookState();
    GLTest::TearDown();
  }
};

TEST_F(FacadeHooks, ARefusedProgramBlockFailsConstruction) {
  ASSERT_TRUE(kInstalled);
  gHooks.refuse = "ProgramOGL";
  EXPECT_EQ(InternalMessage([] { Program program; }), "Enforce actualProgram_ != NULL");
}

TEST_F(FacadeHooks, ARefusedShaderBlockLeavesAnEmptyFacade) {
  gHooks.refuse = "vexa_ogl/ogl/Shader";
  VertexShader shader;
  EXPECT_EQ(InternalMessage([&] { shader.load(std::string("x")); }), "Enforce actualShader_ != NULL");
  EXPECT_EQ(InternalMessage([&] { shader.isCompiled(); }), "Enforce actualShader_ != NULL");
  gHooks.refuse.clear();
  Program program;
  EXPECT_EQ(InternalMessage([&] { program.attach(&shader); }), "Enforce coreShader != NULL");
}

TEST_F(FacadeHooks, ATemporaryShaderThatGetsNoBlockFailsTheLoad) {
  Program program;
  gHooks.refuse = "ProgramImplCore";
  const char* source = "void main() {}";
  EXPECT_NE(InternalMessage([&] { program.loadFragmentShader(1, &source, nullptr); }), "");
}

TEST_F(FacadeHooks, EveryBlockGoesBack) {
  gHooks.watch = "ProgramOGL";
  { Program program; }
  EXPECT_EQ(gHooks.allocations, 1);
  EXPECT_EQ(gHooks.releases, 1);
  gHooks = HookState();
  gHooks.watch = "ProgramImplCore";  // the temporary shader of a load
  {
    Program program;
    const char* source = "void main() { gl_FragColor = vec4(1.0); }";
    program.loadFragmentShader(1, &source, nullptr);
    program.link(true);
  }
  EXPECT_EQ(gHooks.allocations, 1);
  EXPECT_EQ(gHooks.releases, 1);
}

}  // namespace
}  // namespace Vexa::OGL::testing
