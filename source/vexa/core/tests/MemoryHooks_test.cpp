// Installed allocation hooks. Hooks stay for the life of the process, so each suite here is
// its own ctest entry (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/BoundingRegion.h"
#include "core/CoreLibrary.h"
#include "core/InternalException.h"
#include "core/VexaMemoryPrivate.h"

namespace {

// Installs hooks that log every allocation and release, then compares the logs with what the
// library was asked to do: sizes, memory types, source positions and the pairing of blocks. The
// recording hooks fill two global lists, which the fixture empties before each test, and a
// one-shot flag makes the next allocation fail. The suites without the fixture need a process
// where no hooks are installed yet, as they test the setters' refusals and the first installation.
struct Record {
  void* block;
  std::size_t size;
  Vexa::MemoryType type;
  std::string file;
  int line;
};

std::vector<Record> gAllocations;
std::vector<Record> gReleases;
// Set right before the call under test, because it affects only the next allocation through the
// hook.
bool gFailNext = false;

void* RecordingAllocate(std::size_t size, Vexa::MemoryType type, const char* file, int line) {
  void* block = nullptr;
  if (gFailNext) {
    // Clears itself, so a test must set it again for each failure it wants.
    gFailNext = false;
  } else {
    block = std::malloc(size);
  }
  // A failed request is logged too, with a null block.
  gAllocations.push_back({block, size, type, file, line});
  return block;
}

void RecordingRelease(void* block, Vexa::MemoryType type, const char* file, int line) {
  // The release hook is not told a size, so 0 is stored. Logged blocks are freed right after this
  // and may only be compared, not read.
  gReleases.push_back({block, 0, type, file, line});
  std::free(block);
}

bool CheckNothing(const void*, std::size_t) { return true; }

// Takes a plain function pointer, so callers pass lambdas without captures. A call that does not
// throw is reported as a failure.
void ExpectInternal(void (*call)(), const char* file, int line, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Vexa::InternalException& e) {
    EXPECT_STREQ(e.file(), file);
    EXPECT_EQ(e.line(), line);
    EXPECT_STREQ(e.message(), message);
  }
}

constexpr const char* kMemoryFile = "source/vexa/core/VexaMemory.cpp";
constexpr const char* kPrivateFile = "source/vexa/core/VexaMemoryPrivate.cpp";

class HooksInstalled : public ::testing::Test {
 protected:
  // Runs once per suite and not per test, because a second installation throws.
  static void SetUpTestSuite() {
    Vexa::SetAllocationDeallocationFunction(&RecordingAllocate, &RecordingRelease);
  }
  void SetUp() override {
    // Clearing here also drops anything logged between tests, so the counts below start from zero.
    gAllocations.clear();
    gReleases.clear();
    gFailNext = false;
  }
};

TEST_F(HooksInstalled, AlignedArrayBlockRoundTrip) {
  void* block = Vexa_private::NewAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, 100, 64);
  ASSERT_EQ(gAllocations.size(), 1u);
  // A reference into the vector: it stays valid because nothing more is allocated through the hook
  // in this test. The release goes to the other list.
  const Record& raw = gAllocations[0];
  // 100 bytes asked for, plus 64 for the alignment and 8 for the stored address: 172.
  EXPECT_EQ(raw.size, 172u);
  EXPECT_EQ(raw.type, Vexa::MEMORY_TYPE_ARRAY);
  EXPECT_EQ(raw.file, kPrivateFile);
  EXPECT_EQ(raw.line, 34);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);

  Vexa_private::DeleteAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, block);
  ASSERT_EQ(gReleases.size(), 1u);
  // The hook must get back the raw block, not the aligned address the caller held.
  EXPECT_EQ(gReleases[0].block, raw.block);
  EXPECT_EQ(gReleases[0].type, Vexa::MEMORY_TYPE_ARRAY);
  EXPECT_EQ(gReleases[0].line, 59);
}

TEST_F(HooksInstalled, AlignedObjectPathAlwaysPassesObjectType) {
  // A type value other than the array one takes the object branch, and the hook then sees
  // MEMORY_TYPE_OBJECT instead of the 7 passed in.
  void* block = Vexa_private::NewAlignedMemory(static_cast<Vexa::MemoryType>(7), 10, 8);
  ASSERT_EQ(gAllocations.size(), 1u);
  EXPECT_EQ(gAllocations[0].type, Vexa::MEMORY_TYPE_OBJECT);
  EXPECT_EQ(gAllocations[0].line, 38);
  // malloc gives 8-aligned blocks, so the aligned address is the raw block plus the header.
  EXPECT_EQ(static_cast<char*>(block), static_cast<char*>(gAllocations[0].block) + 8);

  Vexa_private::DeleteAlignedMemory(Vexa::MEMORY_TYPE_OBJECT, block);
  ASSERT_EQ(gReleases.size(), 1u);
  EXPECT_EQ(gReleases[0].block, gAllocations[0].block);
  EXPECT_EQ(gReleases[0].type, Vexa::MEMORY_TYPE_OBJECT);
  EXPECT_EQ(gReleases[0].line, 63);
}

TEST_F(HooksInstalled, ClonesTakeAndReturnBlocksThroughHooks) {
  struct Case {
    const Vexa::ExceptionBase& source;
    const char* file;
    int line;
    std::size_t size;
  };
  // The sources live on the stack and so add nothing to the logs; only their clones go through the
  // hooks.
  Vexa::ExceptionBase base;
  Vexa::LogicalException logical("f", 1, "m");
  Vexa::InternalException internal("f", 2, "m");
  const Case cases[] = {
      {base, "source/vexa/core/ExceptionBase.cpp", 49, sizeof(Vexa::ExceptionBase)},
      {logical, "source/vexa/core/LogicalException.cpp", 70, sizeof(Vexa::LogicalException)},
      {internal, "source/vexa/core/InternalException.cpp", 48, sizeof(Vexa::InternalException)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Emptied per case so that index 0 belongs to the clone under test.
    gAllocations.clear();
    gReleases.clear();
    Vexa::ExceptionBase* copy = c.source.clone();
    // Exactly one block, so the copied texts take no further memory from the hooks.
    ASSERT_EQ(gAllocations.size(), 1u);
    EXPECT_EQ(gAllocations[0].block, copy);
    EXPECT_EQ(gAllocations[0].size, c.size);
    EXPECT_EQ(gAllocations[0].type, Vexa::MEMORY_TYPE_OBJECT);
    EXPECT_EQ(gAllocations[0].file, c.file);
    EXPECT_EQ(gAllocations[0].line, c.line);
    // Deleted through the base pointer, yet the block goes back to the release hook with the
    // object type.
    delete copy;
    ASSERT_EQ(gReleases.size(), 1u);
    EXPECT_EQ(gReleases[0].block, gAllocations[0].block);
    EXPECT_EQ(gReleases[0].type, Vexa::MEMORY_TYPE_OBJECT);
  }
}

// A hook may return null. clone(), NewAlignedMemory and NewObject pass the null on to their
// caller, whereas the typed operator new turns it into std::bad_alloc.
TEST_F(HooksInstalled, NullBlockFromHookIsHandled) {
  gFailNext = true;
  EXPECT_EQ(Vexa::InternalException("f", 1, "m").clone(), nullptr);
  gFailNext = true;
  EXPECT_EQ(Vexa_private::NewAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, 64, 16), nullptr);
  gFailNext = true;
  EXPECT_EQ(Vexa_private::NewObject<int>("f", 1, 5), nullptr);
  gFailNext = true;
  EXPECT_THROW(operator new(8, Vexa::MEMORY_TYPE_OBJECT, "f", 1), std::bad_alloc);
  // No release may follow a failed allocation, not even one with a null block.
  EXPECT_TRUE(gReleases.empty());
}

// Default construction works and only copying throws, so the failure happens inside NewObject,
// after the block has been obtained.
struct ThrowingCopy {
  ThrowingCopy() = default;
  ThrowingCopy(const ThrowingCopy&) { throw std::runtime_error("copy"); }
};

TEST_F(HooksInstalled, ThrowingConstructorReturnsBlockWithSameFileAndLine) {
  ThrowingCopy source;
  EXPECT_THROW(Vexa_private::NewObject<ThrowingCopy>("site.cpp", 77, source), std::runtime_error);
  ASSERT_EQ(gAllocations.size(), 1u);
  ASSERT_EQ(gReleases.size(), 1u);
  // The block is returned before the exception leaves NewObject; otherwise it would leak, as the
  // caller never sees its address.
  EXPECT_EQ(gReleases[0].block, gAllocations[0].block);
  EXPECT_EQ(gReleases[0].file, "site.cpp");
  EXPECT_EQ(gReleases[0].line, 77);
}

TEST_F(HooksInstalled, TypedOperatorsPassEverythingToHooks) {
  void* block = operator new(40, Vexa::MEMORY_TYPE_ARRAY, "a.cpp", 5);
  // Called directly with a file and line of its own, to show that the release reports these values
  // and not those of the allocation.
  operator delete(block, Vexa::MEMORY_TYPE_ARRAY, "b.cpp", 6);
  ASSERT_EQ(gAllocations.size(), 1u);
  EXPECT_EQ(gAllocations[0].size, 40u);
  EXPECT_EQ(gAllocations[0].type, Vexa::MEMORY_TYPE_ARRAY);
  ASSERT_EQ(gReleases.size(), 1u);
  EXPECT_EQ(gReleases[0].block, block);
  EXPECT_EQ(gReleases[0].type, Vexa::MEMORY_TYPE_ARRAY);
  EXPECT_EQ(gReleases[0].file, "b.cpp");
  EXPECT_EQ(gReleases[0].line, 6);
}

TEST_F(HooksInstalled, SecondInstallThrowsEvenWithSameHooks) {
  ExpectInternal([] { Vexa::SetAllocationDeallocationFunction(&RecordingAllocate, &RecordingRelease); },
                 kMemoryFile, 59, "Vexa_private::gAllocationFunction == NULL");
  // The refused call leaves the first pair in place.
  EXPECT_EQ(Vexa_private::gAllocationFunction, &RecordingAllocate);
  EXPECT_EQ(Vexa_private::gDeallocationFunction, &RecordingRelease);
}

TEST_F(HooksInstalled, RegionsAllocateAndReleaseThroughHooks) {
  constexpr const char* kRegion = "source/vexa/core/BoundingRegion.cpp";
  // Only file and line are kept, because block addresses differ from run to run.
  std::vector<std::pair<std::string, int>> allocated, released;
  {
    Vexa::BoundingRegion points(Vexa::float2(0, 0), Vexa::float2(1, 1));  // 36
    Vexa::BoundingRegion lazy;
    lazy.include(Vexa::float2(2, 2));                 // 188
    Vexa::BoundingRegionBase* copy = points.clone();  // 48, then the rectangle's clone at 75
    lazy.makeNowhere();                               // 80
    lazy = points;                                    // a rectangle clone; the old (no) region freed at 58
    // Gives back two blocks: the rectangle the clone owns, then the clone itself.
    delete copy;
  }  // destructors free at 42
  for (const auto& r : gAllocations) allocated.emplace_back(r.file, r.line);
  for (const auto& r : gReleases) released.emplace_back(r.file, r.line);
  const std::vector<std::pair<std::string, int>> expectedAllocations = {
      {kRegion, 36},
      {kRegion, 188},
      {kRegion, 48},
      {"source/vexa/core/BoundingRect.cpp", 75},
      {"source/vexa/core/BoundingRect.cpp", 75}};
  EXPECT_EQ(allocated, expectedAllocations);
  // One from makeNowhere(), two from deleting the clone and one from each of the two wrappers at
  // the end of the scope. The assignment adds none, since `lazy` owned nothing by then.
  ASSERT_EQ(released.size(), 5u);
  EXPECT_EQ(released[0], std::make_pair(std::string(kRegion), 80));
  EXPECT_EQ(released[1].second, 42);  // the clone's own region, then the clone's block
  EXPECT_EQ(released.back(), std::make_pair(std::string(kRegion), 42));
  for (const auto& r : gReleases) EXPECT_EQ(r.type, Vexa::MEMORY_TYPE_OBJECT);
}

// When the hook yields no block, a wrapper carries on as one that owns nothing: the included point
// is lost without an exception, and the constructor also succeeds with an empty region. Callers
// who must know have to check isEmpty().
TEST_F(HooksInstalled, RegionWithoutBlockOperatesOnNothing) {
  Vexa::BoundingRegion region;
  gFailNext = true;
  region.include(Vexa::float2(1, 1));
  EXPECT_TRUE(region.isEmpty());
  EXPECT_EQ(region.toString(), "[]");
  gFailNext = true;
  Vexa::BoundingRegion points(Vexa::float2(0, 0), Vexa::float2(1, 1));
  EXPECT_TRUE(points.isEmpty());
  Vexa::BoundingRegion full(Vexa::float2(0, 0), Vexa::float2(1, 1));
  gFailNext = true;
  // The wrapper's own block is requested first, so its failure ends the clone before the rectangle
  // is copied.
  EXPECT_EQ(full.clone(), nullptr);
  gFailNext = true;
  EXPECT_EQ(Vexa::BoundingRect().clone(), nullptr);
}

TEST(HooksAfterInitialize, SettersThrowAndInstallNothing) {
  // Hooks must be chosen before the core is initialised. A later switch could hand blocks from one
  // allocator to another, so both setters refuse while this object holds the core.
  Vexa::Core::AutoInitializer init;
  ExpectInternal([] { Vexa::SetAllocationDeallocationFunction(&RecordingAllocate, &RecordingRelease); },
                 kMemoryFile, 57, "!Core::Library::IsInitialized()");
  // Null here also relies on this suite running in a process where no hooks were installed before.
  EXPECT_EQ(Vexa_private::gAllocationFunction, nullptr);
  EXPECT_EQ(Vexa_private::gDeallocationFunction, nullptr);
  ExpectInternal([] { Vexa::SetMemoryCheckFunction(&CheckNothing); }, kMemoryFile, 82,
                 "!Core::Library::IsInitialized()");
  EXPECT_EQ(Vexa_private::gMemoryCheckFunction, nullptr);
}

TEST(HookWithoutTwin, RefusedSoNoBlockCrossesAllocators) {
  constexpr const char* kPaired = "(allocate == NULL) == (deallocate == NULL)";
  // Each half of a pair is tried alone, so the check has to work in both directions.
  ExpectInternal([] { Vexa::SetAllocationDeallocationFunction(&RecordingAllocate, nullptr); }, kMemoryFile,
                 61, kPaired);
  ExpectInternal([] { Vexa::SetAllocationDeallocationFunction(nullptr, &RecordingRelease); }, kMemoryFile, 61,
                 kPaired);
  EXPECT_EQ(Vexa_private::gAllocationFunction, nullptr);
  EXPECT_EQ(Vexa_private::gDeallocationFunction, nullptr);

  // Refused attempts leave the way open for a proper pair.
  Vexa::SetAllocationDeallocationFunction(&RecordingAllocate, &RecordingRelease);
  // Both pointers are set together by the one accepted call.
  EXPECT_EQ(Vexa_private::gAllocationFunction, &RecordingAllocate);
  EXPECT_EQ(Vexa_private::gDeallocationFunction, &RecordingRelease);
}

TEST(CheckHook, InstalledOnceAndNeverCalled) {
  Vexa::SetMemoryCheckFunction(&CheckNothing);
  EXPECT_EQ(Vexa_private::gMemoryCheckFunction, &CheckNothing);
  // Even the same function is refused a second time, as the test is whether a hook is set, not
  // which one.
  ExpectInternal([] { Vexa::SetMemoryCheckFunction(&CheckNothing); }, kMemoryFile, 84,
                 "Vexa_private::gMemoryCheckFunction == NULL");
}

}  // namespace
