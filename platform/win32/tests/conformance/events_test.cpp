// Kernel event objects: manual and automatic reset, waits on one or several, and bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conformance.h"

namespace {

// Checks how event objects answer waits, mostly with a zero timeout so that each wait reports the
// current state without blocking. A successful wait changes an auto-reset event, so the order of
// waits matters: each one both tests the state and sets up the next check. One test hands control
// between two threads through a pair of events, and the rest run on a single thread.
TEST(Events, ManualResetStaysSignaledUntilReset) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_TIMEOUT});
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_TIMEOUT});
  EXPECT_TRUE(CloseHandle(e));
}

TEST(Events, AutoResetSatisfiesOneWaitPerSignal) {
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_TIMEOUT});
  SetEvent(e);
  SetEvent(e);  // signals do not add up
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(WaitForSingleObject(e, 0), DWORD{WAIT_TIMEOUT});
  CloseHandle(e);
}

TEST(Events, AWaitingThreadRunsOnceAnotherSetsItsEvent) {
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Manual reset, so it stays signaled once the worker has finished.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> steps{0};
  std::thread worker([&] {
    if (WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0) ++steps;
    SetEvent(done);
  });
  // The worker cannot have counted yet, however the threads are scheduled, because nothing has set
  // its event.
  EXPECT_EQ(steps.load(), 0);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(steps.load(), 1);
  // The worker uses both handles, so it must end before they are closed.
  worker.join();
  EXPECT_EQ(WaitForSingleObject(go, 0), DWORD{WAIT_TIMEOUT});  // the worker's wait consumed it
  CloseHandle(go);
  CloseHandle(done);
}

TEST(Events, WaitingForSeveral) {
  // The three start as manual and unsignaled, auto-reset and signaled, manual and signaled.
  HANDLE h[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, TRUE, nullptr),
                 CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  // Any: the lowest signaled index wins, and only it is consumed.
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), DWORD{WAIT_OBJECT_0 + 1});
  // The previous wait reset index 1, which leaves index 2 as the lowest signaled one.
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), DWORD{WAIT_OBJECT_0 + 2});
  // All: nothing is consumed unless every one is signaled at once.
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), DWORD{WAIT_TIMEOUT});
  // Succeeds because the failed wait for all left this event signaled. This wait then consumes it,
  // so it has to be set again below.
  EXPECT_EQ(WaitForSingleObject(h[1], 0), DWORD{WAIT_OBJECT_0});
  SetEvent(h[0]);
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), DWORD{WAIT_OBJECT_0});
  // The wait for all reset the auto-reset event, while the manual one at index 0 stays signaled.
  EXPECT_EQ(WaitForSingleObject(h[1], 0), DWORD{WAIT_TIMEOUT});
  EXPECT_EQ(WaitForSingleObject(h[0], 0), DWORD{WAIT_OBJECT_0});
  for (HANDLE e : h) CloseHandle(e);
}

TEST(Events, NamedEventsShareOneObject) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, W("conformance-shared-event"));
  ASSERT_NE(a, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, W("conformance-shared-event"));
  ASSERT_NE(b, nullptr);
  // A successful create also sets the last error, so it is read before any other system call can
  // change it.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
  // Each create returns its own handle to the shared object, and each needs its own close.
  EXPECT_NE(a, b);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), DWORD{WAIT_OBJECT_0});
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Events, BadHandlesAndCountsFail) {
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), DWORD{WAIT_FAILED});
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  SetLastError(0);
  // The handle is valid and signaled, so the zero count alone makes the call fail.
  EXPECT_EQ(WaitForMultipleObjects(0, &e, FALSE, 0), DWORD{WAIT_FAILED});
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  CloseHandle(e);
}

}  // namespace
