// The threads left at the end of a run, read from the kernel's list, and the few that may stay.
#include "thread_check.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace imbrast::sim {
namespace {

// The threads that system libraries start for themselves and end only with the process, by the start
// of the name the kernel keeps, each with why it may stay. None does today: the host's, the plug-in's
// and the stand-ins' threads are joined before the run ends, and the GL driver's (its rasteriser,
// compute and shader-cache threads) end with the display. A thread named here is one the run cannot
// end, and one the leak checker must be able to stop at exit.
struct RuntimeThread {
  const char* namePrefix;
  const char* why;
};
constexpr std::array<RuntimeThread, 0> kRuntimeThreads{};

}  // namespace

std::vector<ThreadSeen> OtherThreads() {
  std::vector<ThreadSeen> threads;
  const long self = ::gettid();
  DIR* list = ::opendir("/proc/self/task");
  if (!list) return threads;
  while (dirent* entry = ::readdir(list)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (tid <= 0 || *end || tid == self) continue;
    std::string name;
    std::getline(std::ifstream("/proc/self/task/" + std::string(entry->d_name) + "/comm"), name);
    threads.push_back({tid, name});
  }
  ::closedir(list);
  return threads;
}

bool IsRuntimeThread(const std::string& name) {
  return std::any_of(kRuntimeThreads.begin(), kRuntimeThreads.end(),
                     [&](const RuntimeThread& t) { return name.rfind(t.namePrefix, 0) == 0; });
}

std::vector<ThreadSeen> ThreadsLeftRunning(int graceMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    std::vector<ThreadSeen> left = OtherThreads();
    left.erase(
        std::remove_if(left.begin(), left.end(), [](const ThreadSeen& t) { return IsRuntimeThread(t.name); }),
        left.end());
    if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ThreadsLeftLine(const std::vector<ThreadSeen>& threads) {
  if (threads.empty()) return {};
  std::string line = std::to_string(threads.size()) + (threads.size() == 1 ? " thread" : " threads") +
                     " still running at the end of the run, neither joined nor a system library's own:";
  for (size_t i = 0; i < threads.size(); ++i)
    line += (i ? ", \"" : " \"") + threads[i].name + "\" (thread " + std::to_string(threads[i].tid) + ")";
  return line;
}

std::string CheckThreadsAtEnd() {
#if defined(__SANITIZE_ADDRESS__)
  // A thread that is ending is gone within moments; one still listed after this is running.
  constexpr int kGraceMs = 2000;
  return ThreadsLeftLine(ThreadsLeftRunning(kGraceMs));
#else
  return {};
#endif
}

}  // namespace imbrast::sim
