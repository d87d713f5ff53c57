// The core's initialised state and the scope that holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/CoreLibrary.h"
#include "core/InternalException.h"

namespace {

using Vexa::Core::AutoInitializer;
using Vexa::Core::Library;

constexpr const char* kFile = "source/vexa/core/CoreLibrary.cpp";

// Each test starts and ends with the core not initialised.
class CoreLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Library::IsInitialized()); }
  void TearDown() override {
    if (Library::IsInitialized()) Library::Terminate();
  }
};

void ExpectInternal(void (*call)(), int line, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Vexa::InternalException& e) {
    EXPECT_STREQ(e.file(), kFile);
    EXPECT_EQ(e.line(), line);
    EXPECT_STREQ(e.message(), message);
  }
}

TEST_F(CoreLibrary, InitializeTwiceThrowsAndStaysInitialized) {
  Library::Initialize();
  EXPECT_TRUE(Library::IsInitialized());
  ExpectInternal(&Library::Initialize, 49, "!sInitialized_");
  EXPECT_TRUE(Library::IsInitialized());
  // The mutex was released on the throwing path.
  EXPECT_TRUE(Library::sMutex_.try_lock());
  Library::sMutex_.unlock();
}

TEST_F(CoreLibrary, TerminateWithoutInitializeThrows) {
  ExpectInternal(&Library::Terminate, 59, "sInitialized_");
  EXPECT_FALSE(Library::IsInitialized());
  Library::Initialize();
  Library::Terminate();
  Library::Initialize();  // again after Terminate
  EXPECT_TRUE(Library::IsInitialized());
}

TEST_F(CoreLibrary, InitializeIfNecessaryNeverThrows) {
  Library::InitializeIfNecessary();
  EXPECT_TRUE(Library::IsInitialized());
  EXPECT_NO_THROW(Library::InitializeIfNecessary());
  EXPECT_TRUE(Library::IsInitialized());
}

TEST_F(CoreLibrary, AutoInitializerTiesCoreToScope) {
  {
    AutoInitializer init;
    EXPECT_TRUE(Library::IsInitialized());
  }
  EXPECT_FALSE(Library::IsInitialized());

  {
    AutoInitializer init;
    init.release();
  }
  EXPECT_TRUE(Library::IsInitialized());

  // A second one throws from its constructor; no destructor runs, so the core stays initialised.
  ExpectInternal([] { AutoInitializer second; }, 49, "!sInitialized_");
  EXPECT_TRUE(Library::IsInitialized());
  Library::Terminate();

  // Terminated by hand before the scope ends: the destructor swallows the failure.
  EXPECT_NO_THROW({
    AutoInitializer init;
    Library::Terminate();
  });
  EXPECT_FALSE(Library::IsInitialized());
}

TEST(CoreLibraryThreads, ConcurrentInitializeExactlyOneWins) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        try {
          Library::Initialize();
          ++succeeded;
        } catch (const Vexa::InternalException& e) {
          if (e.line() == 49) ++failed;
        }
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(failed.load(), kThreads - 1);
    Library::Terminate();
  }
}

}  // namespace
