// The task a render process's main thread is running (a script, a timer callback, an event's listeners, a
// message from the browser process), marked in a small memory file the browser process shares with it:
// the browser process tells how long the task has run without the render thread's help, which a script
// that does not return withholds.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace cef_impl {

// The switch that gives a render process the descriptor of its record.
constexpr const char* kTaskRecordSwitch = "cef-task-record";

// Written by the render thread alone, read by the browser process at any time.
struct TaskRecord {
  // The render thread's processor time (CLOCK_THREAD_CPUTIME_ID, ns) when its current task began, plus
  // one; zero between tasks.
  std::atomic<int64_t> started{0};
  // The render thread's id within its process; zero until it is known.
  std::atomic<int32_t> thread{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "the record is shared between processes");

// A task of a render process as the browser process sees it.
struct RunningTask {
  int64_t started = 0;  // as in the record: tells one task from the next
  int64_t cpu_ms = 0;   // processor time it has used so far
};

// Browser process: the record of one render process, made before the process is launched. Any thread.
class TaskRecordView {
 public:
  TaskRecordView();
  ~TaskRecordView();
  TaskRecordView(const TaskRecordView&) = delete;
  TaskRecordView& operator=(const TaskRecordView&) = delete;

  // The memory file to hand to the render process (close-on-exec); -1 when none could be made, and then
  // no task is ever seen.
  int fd() const { return fd_; }
  // Once the process has its copy.
  void CloseFd();
  // The task process |pid| runs now; false between tasks or when its thread's time cannot be read. The
  // time comes from the kernel, never from the render process.
  bool Running(pid_t pid, RunningTask& task) const;

 private:
  int fd_ = -1;
  TaskRecord* record_ = nullptr;
};

// Render process, main thread. Marks tasks in the record behind descriptor |fd| from now on; without one
// (a process the runtime did not start) the marks do nothing.
void OpenTaskRecord(int fd);
void CloseTaskRecord();

// A task of the render thread. Scopes nest: only the outermost one is a task, so a script that calls back
// into the runtime stays one task.
class TaskScope {
 public:
  TaskScope();
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
};

// In the outermost scope only: what follows is a new task (the next script of a document being loaded).
void NextTask();

}  // namespace cef_impl
