// Memory routines without hooks: the ordinary allocator serves, with the matching forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/CoreLibrary.h"
#include "core/InternalException.h"
#include "core/VexaMemoryPrivate.h"

namespace {

// Exercises the rounding helpers, aligned blocks, typed operators, object helpers and hook setters
// while no allocation hooks are installed. Several tests have few visible assertions because a
// memory sanitizer is what reports a short block, a mismatched delete form or a leak. Each block
// has to go back through the form that matches its memory type. The hooks are global state, and
// the last test confirms that they are null.
TEST(IncrementToBoundary, RoundsUpToMultiples) {
  struct Case {
    int value, boundary, expected;
  };
  const Case cases[] = {{13, 4, 16}, {16, 4, 16}, {-5, 4, 0}, {0, 8, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " to " << c.boundary);
    EXPECT_EQ(Vexa::IncrementToBoundary(c.value, c.boundary), c.expected);
  }
  // The boundary need not be a power of two: 1 with 3 gives 3, which a bit mask could not produce.
  EXPECT_EQ(Vexa::IncrementToBoundaryPtr(13, 4), 16u);
  EXPECT_EQ(Vexa::IncrementToBoundaryPtr(4096, 4096), 4096u);
  EXPECT_EQ(Vexa::IncrementToBoundaryPtr(1, 3), 3u);
}

TEST(IncrementToBoundary, ZeroBoundaryIsAnError) {
  // Zero has no multiples to round to, so both forms throw instead of returning a value.
  EXPECT_THROW(Vexa::IncrementToBoundary(5, 0), Vexa::InternalException);
  EXPECT_THROW(Vexa::IncrementToBoundaryPtr(5, 0), Vexa::InternalException);
}

TEST(AlignedMemory, BlocksAreAlignedAndUsable) {
  for (Vexa::MemoryType type : {Vexa::MEMORY_TYPE_ARRAY, Vexa::MEMORY_TYPE_OBJECT}) {
    // 100 is not a power of two, so the allocator must accept alignments that the standard aligned
    // allocation functions may refuse.
    for (int alignment : {1, 8, 16, 64, 100, 4096}) {
      // A request for zero bytes still yields a non-null block, which has to be released like the
      // others.
      for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << type << " " << alignment << " " << size);
        void* block = Vexa_private::NewAlignedMemory(type, size, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
        std::memset(block, 0xab, size);  // the sanitizer catches a block shorter than asked
        Vexa_private::DeleteAlignedMemory(type, block);
      }
    }
  }
}

TEST(AlignedMemory, BadAlignmentNullAndOverflow) {
  for (int alignment : {0, -1, -64}) {
    SCOPED_TRACE(alignment);
    // The exception is caught by hand because its file and message are checked too; the message is
    // the text of the failed condition.
    try {
      Vexa_private::NewAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, 16, alignment);
      ADD_FAILURE() << "no exception";
    } catch (const Vexa::InternalException& e) {
      EXPECT_STREQ(e.file(), "source/vexa/core/VexaMemoryPrivate.cpp");
      EXPECT_STREQ(e.message(), "alignment > 0");
    }
  }
  // Adding 16 bytes of room to SIZE_MAX - 8 would wrap around to 7. The call must return null
  // then, not a tiny block, so callers have to test the result.
  EXPECT_EQ(Vexa_private::NewAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, SIZE_MAX - 8, 16), nullptr);
  EXPECT_NO_THROW(Vexa_private::DeleteAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, nullptr));
  EXPECT_NO_THROW(Vexa::VexaImageAlignedDeleter()(nullptr));
}

TEST(AlignedMemory, DeleterReleasesArrayBlocks) {
  std::unique_ptr<void, Vexa::VexaImageAlignedDeleter> block(
      Vexa_private::NewAlignedMemory(Vexa::MEMORY_TYPE_ARRAY, 256, 32));
  ASSERT_NE(block, nullptr);
  // This second pointer is destroyed first and must not free anything, since the unique_ptr still
  // owns the block.
  std::shared_ptr<int> unowned(reinterpret_cast<int*>(block.get()), Vexa::NullDeleter());
}

// The compiler cannot know that the typed forms pair with the plain ones by memory type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
TEST(TypedOperators, FallBackToMatchingGlobalForms) {
  // The sanitizer reports a mismatch if the array type did not use the array form.
  void* array = operator new(24, Vexa::MEMORY_TYPE_ARRAY, "f", 1);
  ::operator delete[](array);
  // The object type pairs with the plain delete, the array type above with delete[].
  void* object = operator new(24, Vexa::MEMORY_TYPE_OBJECT, "f", 1);
  ::operator delete(object);
  // The pairing must also hold the other way: blocks from the global forms are released through
  // the typed operators.
  operator delete(::operator new[](8), Vexa::MEMORY_TYPE_ARRAY, "f", 2);
  operator delete(::operator new(8), Vexa::MEMORY_TYPE_OBJECT, "f", 2);
}
#pragma GCC diagnostic pop

struct Throwing {
  explicit Throwing(bool fail) {
    if (fail) throw std::runtime_error("constructor");
  }
  int payload[4] = {};
};

struct Base {
  virtual ~Base() = default;
  int a = 1;
};
struct Other {
  virtual ~Other() = default;
  int b = 2;
};
// With two polymorphic bases, the Other part does not start at the address of the whole object.
struct Derived : Base, Other {};

TEST(ObjectHelpers, CreateAndReleaseWithoutLeaks) {
  // The constructor throws after memory was obtained, so NewObject has to free the block and let
  // the exception through.
  EXPECT_THROW(Vexa_private::NewObject<Throwing>("f", 1, true), std::runtime_error);
  Throwing* ok = Vexa_private::NewObject<Throwing>("f", 1, false);
  ASSERT_NE(ok, nullptr);
  Vexa_private::DeleteObject(ok, "f", 2);

  // Released through a second base: the whole object's block goes back.
  Other* other = Vexa_private::NewObject<Derived>("f", 3);
  // The deleter gets an Other pointer into the middle of the block and must find the start of the
  // whole object before freeing it.
  std::shared_ptr<Other> shared(other, Vexa::VexaDeleter());
  EXPECT_EQ(shared->b, 2);
}

TEST(MemoryHooks, TwoNullsInstallNothingAndSettersKeepProcedures) {
  EXPECT_NO_THROW(Vexa::SetAllocationDeallocationFunction(nullptr, nullptr));
  EXPECT_EQ(Vexa_private::gAllocationFunction, nullptr);
  EXPECT_EQ(Vexa_private::gDeallocationFunction, nullptr);
  EXPECT_TRUE(Vexa_private::CheckMemoryLegal(nullptr, 0));

  // The unary plus turns the lambda into a plain function pointer, which the setter takes and the
  // comparison needs.
  auto proc = +[](const char*, const char*, const char*) -> void* { return nullptr; };
  Vexa::SetHostGetAddressProc(proc);
  EXPECT_EQ(Vexa::GetHostGetAddressProc(), proc);
  // The setting outlives this test, so it is put back to null for whatever runs next.
  Vexa::SetHostGetAddressProc(nullptr);
}

}  // namespace
