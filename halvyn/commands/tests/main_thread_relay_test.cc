// The relay that carries the host's answers from its other threads to the main thread, and its end:
// once closed it takes nothing more and drops what was queued, also while host threads post.
#include "main_thread_relay.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(MainThreadRelay, WorkFromAnotherThreadRunsOnTheMainThreadUntilClosed) {
  kst::cef::OpenMainThreadRelay();
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id ranOn;
  int runs = 0;
  auto work = [&] {
    ranOn = std::this_thread::get_id();
    ++runs;
  };
  bool accepted = false;
  std::thread([&] { accepted = kst::cef::RunOnMainThread(work); }).join();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(runs, 0);
  Pump();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranOn, main);
  EXPECT_TRUE(kst::cef::RunOnMainThread(work));  // the main thread's own work runs at once
  EXPECT_EQ(runs, 2);

  // Queued, then closed: dropped unrun. Afterwards nothing is taken from other threads.
  std::thread([&] { accepted = kst::cef::RunOnMainThread(work); }).join();
  EXPECT_TRUE(accepted);
  kst::cef::CloseMainThreadRelay();
  Pump();
  EXPECT_EQ(runs, 2);
  std::thread([&] { accepted = kst::cef::RunOnMainThread(work); }).join();
  EXPECT_FALSE(accepted);
  Pump();
  EXPECT_EQ(runs, 2);
  kst::cef::CloseMainThreadRelay();  // once more changes nothing

  // It opens again for the next session.
  kst::cef::OpenMainThreadRelay();
  std::thread([&] { accepted = kst::cef::RunOnMainThread(work); }).join();
  Pump();
  EXPECT_EQ(runs, 3);
  kst::cef::CloseMainThreadRelay();
}

// A host thread that goes on posting while the main thread closes the relay sees it refuse, and
// nothing it posted runs after the close.
TEST(MainThreadRelay, AHostThreadPostingWhileItCloses) {
  kst::cef::OpenMainThreadRelay();
  std::atomic<int> posted{0}, ran{0};
  std::atomic<bool> refused{false};
  std::thread host([&] {
    for (int i = 0; i < 1000000 && !refused; ++i) {
      if (kst::cef::RunOnMainThread([&] { ++ran; })) {
        ++posted;
      } else {
        refused = true;
      }
    }
  });
  while (posted < 100 && !refused) std::this_thread::yield();
  kst::cef::CloseMainThreadRelay();
  host.join();
  Pump();
  EXPECT_TRUE(refused);
  EXPECT_EQ(ran, 0);
}

}  // namespace
