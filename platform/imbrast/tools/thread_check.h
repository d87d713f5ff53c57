// The threads a run leaves behind. At its end the process should be its main thread alone: the leak
// checker of the sanitizer build stops every thread at exit and reads its stack and storage, and a
// thread half gone, or one still in the unloaded plug-in's code, can make it fail.
#pragma once

#include <string>
#include <vector>

namespace imbrast::sim {

struct ThreadSeen {
  long tid = 0;
  std::string name;  // as the kernel keeps it: the process's name unless the thread was named
};

// The process's threads other than the calling one, from /proc/self/task, in the order listed.
std::vector<ThreadSeen> OtherThreads();

// Whether a thread of this name belongs to a system library that keeps it for the life of the process.
bool IsRuntimeThread(const std::string& name);

// The threads other than the calling one that are no runtime's own, waiting up to |graceMs| for those
// already ending (a joined thread leaves the kernel's list just after its join returns).
std::vector<ThreadSeen> ThreadsLeftRunning(int graceMs);

// One line naming |threads| by name and id, for a run's failure; empty when there are none.
std::string ThreadsLeftLine(const std::vector<ThreadSeen>& threads);

// The failure of a run that leaves threads running, or empty: checked in the sanitizer build only.
std::string CheckThreadsAtEnd();

}  // namespace imbrast::sim
