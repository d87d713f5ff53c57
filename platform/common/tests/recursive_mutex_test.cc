// The stand-ins' recursive mutex: nested takes on one thread, exclusion across threads.
#include "standin/recursive_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

TEST(RecursiveMutex, TheOwnerTakesItAgainAndOthersWaitForTheLastRelease) {
  standin::RecursiveMutex mutex;
  mutex.lock();
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());
  std::atomic<bool> otherTried{false};
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    EXPECT_FALSE(mutex.try_lock());  // held three deep by the main thread
    otherTried = true;
    otherTried.notify_one();
    std::lock_guard<standin::RecursiveMutex> lock(mutex);
    otherGotIt = true;
  });
  otherTried.wait(false);
  mutex.unlock();
  mutex.unlock();
  EXPECT_FALSE(otherGotIt.load());  // still held once
  mutex.unlock();
  other.join();
  EXPECT_TRUE(otherGotIt.load());
  EXPECT_TRUE(mutex.try_lock());  // free again, and the other thread's id is gone from it
  mutex.unlock();
}

TEST(RecursiveMutex, CountsStayExactUnderThreadsThatNestIt) {
  standin::RecursiveMutex mutex;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      std::lock_guard<standin::RecursiveMutex> outer(mutex);
      std::lock_guard<standin::RecursiveMutex> inner(mutex);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
}
