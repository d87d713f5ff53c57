// The threads a run leaves behind, as the host reads them from the kernel, against threads started and
// ended here.
#include "thread_check.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using imbrast::sim::ThreadSeen;

// A thread that runs until it is told to end, named as given (unnamed: the process's name).
class Worker {
 public:
  explicit Worker(const char* name) {
    thread_ = std::thread([this, name] {
      if (name) pthread_setname_np(pthread_self(), name);
      std::unique_lock lock(mutex_);
      tid_ = ::gettid();
      changed_.notify_all();
      changed_.wait(lock, [this] { return ending_; });
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tid_ != 0; });
  }
  ~Worker() { End(); }
  void End() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  long tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long tid_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

// The kernel's name of this process's threads: the program's file name, cut to 15 bytes.
std::string ProcessName() {
  std::string name = ::program_invocation_short_name;
  return name.substr(0, 15);
}

TEST(ThreadCheck, ThreadsRunningAreListedByNameAndIdUntilJoined) {
  ASSERT_TRUE(imbrast::sim::ThreadsLeftRunning(1000).empty()) << "the test starts with its main thread alone";
  Worker named("host-worker"), unnamed(nullptr);
  std::vector<ThreadSeen> left = imbrast::sim::ThreadsLeftRunning(0);
  ASSERT_EQ(left.size(), 2u);
  if (left[0].tid != named.tid()) std::swap(left[0], left[1]);
  EXPECT_EQ(left[0].tid, named.tid());
  EXPECT_EQ(left[0].name, "host-worker");
  EXPECT_EQ(left[1].tid, unnamed.tid());
  EXPECT_EQ(left[1].name, ProcessName());
  // The calling thread is never its own leftover, and joined threads are gone.
  named.End();
  unnamed.End();
  EXPECT_TRUE(imbrast::sim::ThreadsLeftRunning(1000).empty());
}

TEST(ThreadCheck, TheLineNamesEveryThreadLeft) {
  struct Case {
    std::vector<ThreadSeen> threads;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{{41, "imbrast-watch"}},
       "1 thread still running at the end of the run, neither joined nor a system library's own: "
       "\"imbrast-watch\" (thread 41)"},
      {{{41, "imbrast-sim"}, {7, "llvmpipe-0"}},
       "2 threads still running at the end of the run, neither joined nor a system library's own: "
       "\"imbrast-sim\" (thread 41), \"llvmpipe-0\" (thread 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(imbrast::sim::ThreadsLeftLine(c.threads), c.line);
  }
}

}  // namespace
