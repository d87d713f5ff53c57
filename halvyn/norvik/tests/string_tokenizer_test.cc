// The string tokenizer and the striped spin locks, also from several threads.
#include "norvik/string_tokenizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "norvik/spin_lock.h"

namespace norvik {
namespace {

// Interning is checked by pointer identity: equal text must come back at one address, whether one
// thread asks or several. Chunk sizes show how the copies are stored, and each tokenizer test
// creates its own tokenizers, so those counts start from nothing. The last test guards a plain int
// with the striped lock alone, so a gap in the exclusion would show up as lost increments.
TEST(StringTokenizer, SameContentGivesTheSamePointer) {
  auto t = StringTokenizer::Create();
  std::string a = "command", b = "command";
  const char* p = t->Intern(a.c_str());
  EXPECT_EQ(t->Intern(b.c_str()), p);
  EXPECT_NE(p, a.c_str());
  EXPECT_NE(t->Intern("other"), p);
  EXPECT_STREQ(p, "command");
  auto u = StringTokenizer::Create();
  EXPECT_EQ(t->Intern(nullptr), t->Intern(""));
  // Null and empty text share one pointer even between two tokenizers, so it belongs to neither.
  EXPECT_EQ(t->Intern(nullptr), u->Intern(""));
  EXPECT_TRUE(t->ChunkSizes().size() == 1);
  static const char kept[] = "kept as is";
  EXPECT_EQ(u->Intern(kept, true), kept);
}

TEST(StringTokenizer, LongTextsGetAChunkOfTheirOwn) {
  auto t = StringTokenizer::Create();
  std::string big(5000, 'x');
  t->Intern(big.c_str());
  // 5000 characters and the NUL make 5001 bytes, an exact fit that leaves no room for the next
  // text.
  EXPECT_EQ(t->ChunkSizes(), (std::vector<size_t>{5001}));
  t->Intern("short");
  EXPECT_EQ(t->ChunkSizes(), (std::vector<size_t>{5001, 4096}));
  t->Intern("fits");
  EXPECT_EQ(t->ChunkSizes().size(), 2u);
}

TEST(StringTokenizer, ThreadsInterningTheSameTextsAgree) {
  auto t = StringTokenizer::Create();
  constexpr int kThreads = 4, kTexts = 300;
  std::vector<std::vector<const char*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kTexts; ++k) seen[i].push_back(t->Intern(("name" + std::to_string(k)).c_str()));
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]);
}

TEST(AddressSpinLock, GuardsACounterAcrossThreads) {
  static int counter = 0;
  // The static outlives a run of the test, so a repeat in the same process must start from zero
  // again.
  counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int k = 0; k < 20000; ++k) {
        AddressSpinLockGuard guard(&counter);
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
  // 61 * 5 + 3 is 308, which leaves 3 when divided by 61.
  EXPECT_EQ(AddressSpinLock::IndexOf(61 * 5 + 3), 3);
}

}  // namespace
}  // namespace norvik
