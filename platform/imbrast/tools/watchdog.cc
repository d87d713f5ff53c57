// The watchdog thread and the end of a run it stops.
#include "watchdog.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "sample_run.h"

namespace imbrast::sim {
namespace {

struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  std::string what;
  int milliseconds = 0;
  std::chrono::steady_clock::time_point deadline;
  uint64_t generation = 0;
  bool stopping = false;
  std::thread thread;
  pid_t stepThread = 0;        // the host's main thread, which runs the step
  uint64_t waitedAtStart = 0;  // its time waiting for a processor when the step began (ns)
};

// The time |thread| of this process has spent ready to run but waiting for a processor, in
// nanoseconds; 0 where the system does not say.
uint64_t RunQueueWait(pid_t thread) {
  std::ifstream stats("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  uint64_t ran = 0, waited = 0;
  return stats >> ran >> waited ? waited : 0;
}

Watch& W() {
  static auto* watch = new Watch();
  return *watch;
}

[[noreturn]] void EndTheRun(const std::string& what, int milliseconds) {
  // The plug-in's helpers would outlive the run.
  for (const std::string& child : ChildProcesses()) {
    const long pid = std::strtol(child.c_str(), nullptr, 10);
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  StderrWatch::PassOnBeforeExit();
  std::fprintf(stderr,
               "imbrast-sim: %s did not come back within its %d ms and %d ms more: the plug-in holds the "
               "host's main thread, so the run ends here\n",
               what.c_str(), milliseconds, kWatchdogLeewayMs);
  std::printf("FAILED\n");
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(kWatchdogExitStatus);
}

void Run() {
  pthread_setname_np(pthread_self(), "imbrast-watch");
  Watch& w = W();
  std::unique_lock lock(w.mutex);
  while (!w.stopping) {
    if (!w.armed) {
      w.changed.wait(lock);
      continue;
    }
    const uint64_t generation = w.generation;
    if (w.changed.wait_until(lock, w.deadline, [&] { return w.generation != generation || w.stopping; }))
      continue;
    // A loaded machine makes the step slow without the plug-in holding anything: the time the main
    // thread waited for a processor does not count. A thread that is blocked or runs does not wait.
    const uint64_t waited = RunQueueWait(w.stepThread);
    if (waited > w.waitedAtStart + 1000000) {
      w.deadline += std::chrono::nanoseconds(waited - w.waitedAtStart);
      w.waitedAtStart = waited;
      continue;
    }
    EndTheRun(w.what, w.milliseconds);
  }
}

}  // namespace

WatchdogStep::WatchdogStep(const std::string& what, int milliseconds) {
  Watch& w = W();
  std::lock_guard lock(w.mutex);
  if (w.armed) return;
  if (!w.thread.joinable()) w.thread = std::thread(Run);
  outer_ = true;
  w.armed = true;
  w.what = what;
  w.milliseconds = milliseconds;
  w.stepThread = static_cast<pid_t>(::syscall(SYS_gettid));
  w.waitedAtStart = RunQueueWait(w.stepThread);
  w.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds) +
               std::chrono::milliseconds(kWatchdogLeewayMs);
  ++w.generation;
  w.changed.notify_all();
}

WatchdogStep::~WatchdogStep() {
  if (!outer_) return;
  Watch& w = W();
  std::lock_guard lock(w.mutex);
  w.armed = false;
  ++w.generation;
  w.changed.notify_all();
}

void StopWatchdog() {
  Watch& w = W();
  std::thread thread;
  {
    std::lock_guard lock(w.mutex);
    w.stopping = true;
    w.changed.notify_all();
    thread.swap(w.thread);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(w.mutex);
  w.stopping = false;
}

}  // namespace imbrast::sim
