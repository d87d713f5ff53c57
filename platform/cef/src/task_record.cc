// The shared task record: the browser process's view of it and the render thread's marks.
#include "task_record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace cef_impl {
namespace {

// Above the descriptors a render process is given, so that handing them over never overwrites it.
constexpr int kLowestRecordFd = 10;

TaskRecord* MapRecord(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(sizeof(TaskRecord))) return nullptr;
  void* at = mmap(nullptr, sizeof(TaskRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return at == MAP_FAILED ? nullptr : static_cast<TaskRecord*>(at);
}

// The processor time thread |tid| of process |pid| has used, in ms; -1 when it cannot be read. A script
// that does not return spends it; a loaded machine only makes it come slower.
int64_t ThreadCpuMs(pid_t pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
  FILE* file = std::fopen(path, "re");
  if (!file) return -1;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = 0;
  // The name in parentheses may hold anything; the fields after it are numbers, utime and stime 12th and
  // 13th.
  const char* fields = std::strrchr(text, ')');
  unsigned long long user = 0, system = 0;
  if (!fields ||
      std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return -1;
  static const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<int64_t>((user + system) * 1000 / static_cast<unsigned long long>(ticks))
                   : -1;
}

int64_t ThisThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

TaskRecord* gRecord = nullptr;
int gDepth = 0;

void MarkStart() {
  if (gRecord) gRecord->started.store(ThisThreadCpuNs() + 1, std::memory_order_release);
}

}  // namespace

TaskRecordView::TaskRecordView() {
  const int made = memfd_create("cef-task-record", MFD_CLOEXEC);
  if (made < 0) return;
  fd_ = fcntl(made, F_DUPFD_CLOEXEC, kLowestRecordFd);
  close(made);
  if (fd_ >= 0 && ftruncate(fd_, sizeof(TaskRecord)) == 0) record_ = MapRecord(fd_);
  if (!record_) CloseFd();
}

TaskRecordView::~TaskRecordView() {
  CloseFd();
  if (record_) munmap(record_, sizeof(TaskRecord));
}

void TaskRecordView::CloseFd() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool TaskRecordView::Running(pid_t pid, RunningTask& task) const {
  if (!record_) return false;
  const int64_t started = record_->started.load(std::memory_order_acquire);
  if (started <= 0) return false;
  const int32_t thread = record_->thread.load(std::memory_order_relaxed);
  // Only a thread of the process itself is looked at, whatever the record says.
  const int64_t now = ThreadCpuMs(pid, thread > 0 ? thread : pid);
  if (now < 0) return false;
  task.started = started;
  // The kernel's figure is in whole ticks: just after the start it may read a little behind.
  task.cpu_ms = now > (started - 1) / 1000000 ? now - (started - 1) / 1000000 : 0;
  return true;
}

void OpenTaskRecord(int fd) {
  gRecord = MapRecord(fd);
  if (gRecord) gRecord->thread.store(static_cast<int32_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
}

void CloseTaskRecord() {
  if (gRecord) munmap(gRecord, sizeof(TaskRecord));
  gRecord = nullptr;
}

TaskScope::TaskScope() {
  if (gDepth++ == 0) MarkStart();
}

TaskScope::~TaskScope() {
  if (--gDepth == 0 && gRecord) gRecord->started.store(0, std::memory_order_release);
}

void NextTask() {
  if (gDepth == 1) MarkStart();
}

}  // namespace cef_impl
