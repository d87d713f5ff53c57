// The chains and ExceptionOGL with the host's allocation hooks installed; hooks stay for the life
// of the process, so this is its own test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/ExceptionOGL.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/WGLErrorChecker.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"

namespace {

using Vexa::OGL::OpenGLInterceptor;
using Vexa::OGL::WGLInterceptor;

// Installs malloc-based hooks that log every request, then checks which block, size, memory type
// and source place the library passes for its chain checkers and for cloned exceptions.
// Allocations and releases go to separate logs, which the fixture empties before each test. The
// chains themselves are not reset, so a test that creates a checker also has to destroy it, or the
// next test would find it and see no allocation.
struct Record {
  void* block;
  std::size_t size;
  Vexa::MemoryType type;
  std::string file;
  int line;
};

std::vector<Record> gAllocations;
std::vector<Record> gReleases;
// While true, Allocate returns null, which plays the part of a host that is out of memory.
bool gRefuse = false;

// A refused request is logged as well, with a null block, so the log counts attempts and not just
// successes.
void* Allocate(std::size_t size, Vexa::MemoryType type, const char* file, int line) {
  void* block = gRefuse ? nullptr : std::malloc(size);
  gAllocations.push_back({block, size, type, file, line});
  return block;
}

// The release hook is not told the size, hence the 0 in the record.
void Release(void* block, Vexa::MemoryType type, const char* file, int line) {
  gReleases.push_back({block, 0, type, file, line});
  std::free(block);
}

class ChainHooks : public ::testing::Test {
 protected:
  // Runs once, before the first test, so no block from before the hooks can reach Release.
  static void SetUpTestSuite() { Vexa::SetAllocationDeallocationFunction(&Allocate, &Release); }
  void SetUp() override {
    gAllocations.clear();
    gReleases.clear();
    gRefuse = false;
  }
};

TEST_F(ChainHooks, CheckersComeFromAndReturnToTheHooks) {
  OpenGLInterceptor* checker = OpenGLInterceptor::Instance();
  // The second call must find the existing checker; the count of one below proves it.
  OpenGLInterceptor::Instance();
  ASSERT_EQ(gAllocations.size(), 1u);
  EXPECT_EQ(gAllocations[0].block, checker);
  EXPECT_EQ(gAllocations[0].size, sizeof(Vexa::OGL::OpenGLErrorChecker));
  EXPECT_EQ(gAllocations[0].type, Vexa::MEMORY_TYPE_OBJECT);
  EXPECT_EQ(gAllocations[0].file, "source/vexa/vexa_ogl/extensionator/OpenGLInterceptor.cpp");
  EXPECT_EQ(gAllocations[0].line, 81);
  OpenGLInterceptor::Destroy();
  ASSERT_EQ(gReleases.size(), 1u);
  EXPECT_EQ(gReleases[0].block, checker);
  EXPECT_EQ(gReleases[0].type, Vexa::MEMORY_TYPE_OBJECT);
  EXPECT_EQ(gReleases[0].line, 93);

  WGLInterceptor* wgl = WGLInterceptor::Instance();
  ASSERT_EQ(gAllocations.size(), 2u);
  // A bare vtable pointer on a 64-bit build, as the WGL checker has no data members.
  EXPECT_EQ(gAllocations[1].size, 8u);
  EXPECT_EQ(gAllocations[1].file, "source/vexa/vexa_ogl/extensionator/WGLInterceptor.cpp");
  EXPECT_EQ(gAllocations[1].line, 38);
  WGLInterceptor::Destroy();
  ASSERT_EQ(gReleases.size(), 2u);
  EXPECT_EQ(gReleases[1].block, wgl);
  EXPECT_EQ(gReleases[1].line, 51);
}

TEST_F(ChainHooks, PopOnAnEmptyChainCreatesNothing) {
  // The observer is a lambda that does nothing. The decorator is never pushed; it only serves as
  // an object to call popInterceptor() on, which acts on the chain.
  Vexa::OGL::testing::ForwardingDecorator<decltype([](unsigned int, const char*, unsigned int) {})> d;
  EXPECT_EQ(d.popInterceptor(), nullptr);
  OpenGLInterceptor::Destroy();
  EXPECT_TRUE(gAllocations.empty());
  EXPECT_TRUE(gReleases.empty());
}

// Without memory Instance() returns null, while addInterceptor() throws std::bad_alloc and leaves
// the decorator unlinked. The failure is not remembered: once memory is back, the next Instance()
// succeeds.
TEST_F(ChainHooks, NoMemoryLeavesTheChainEmpty) {
  gRefuse = true;
  EXPECT_EQ(OpenGLInterceptor::Instance(), nullptr);
  EXPECT_EQ(WGLInterceptor::Instance(), nullptr);
  Vexa::OGL::testing::ForwardingDecorator<decltype([](unsigned int, const char*, unsigned int) {})> d;
  EXPECT_THROW(d.addInterceptor(&d), std::bad_alloc);
  EXPECT_EQ(d.interceptor(), nullptr);
  gRefuse = false;
  EXPECT_NE(OpenGLInterceptor::Instance(), nullptr);
  OpenGLInterceptor::Destroy();
}

TEST_F(ChainHooks, ExceptionCloneUsesTheHook) {
  const Vexa::OGL::ExceptionOGL original("caller.cpp", 7, "invalid enumerant", 0x500);
  Vexa::ExceptionBase* copy = original.clone();
  ASSERT_EQ(gAllocations.size(), 1u);
  EXPECT_EQ(gAllocations[0].file, "source/vexa/vexa_ogl/extensionator/ExceptionOGL.cpp");
  EXPECT_EQ(gAllocations[0].line, 47);
  auto* typed = dynamic_cast<Vexa::OGL::ExceptionOGL*>(copy);
  ASSERT_NE(typed, nullptr);
  EXPECT_STREQ(typed->file(), "caller.cpp");
  EXPECT_EQ(typed->line(), 7);
  EXPECT_STREQ(typed->message(), "invalid enumerant");
  EXPECT_EQ(typed->errorNumber(), 0x500u);
  // The copy's memory came from the hook, so it goes back through the library's own delete
  // function.
  Vexa_private::DeleteObject(copy, "test", 1);

  // Here too a refused allocation gives null instead of an exception.
  gRefuse = true;
  EXPECT_EQ(original.clone(), nullptr);
}

}  // namespace
