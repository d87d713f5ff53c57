// The file thread and the checks a page file passes before it is read.
#include "file_reader.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime.h"

namespace cef_impl {
namespace {

// What a file that is not a regular one is, for the refusal's text.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a file";
}

class FileThread {
 public:
  bool Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (stopping_) return false;
      if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
  }
  void Stop() {
    std::thread thread;
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> l(mu_);
      stopping_ = true;
      thread.swap(thread_);
    }
    cv_.notify_one();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> l(mu_);
    dropped.swap(jobs_);
    stopping_ = false;
  }

 private:
  void Loop() {
    pthread_setname_np(pthread_self(), "cef-file");
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
  bool stopping_ = false;
};

FileThread& Files() {
  static auto* files = new FileThread();
  return *files;
}

}  // namespace

PageFile ReadPageFile(const std::string& path) {
  PageFile file;
  // Opened without waiting, so that a named pipe with no writer is seen for what it is instead of
  // blocking; the checks are made on what was opened.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.error = ERR_FILE_NOT_FOUND;
    return file;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    file.error = ERR_FILE_NOT_FOUND;
    close(fd);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.error = ERR_ACCESS_DENIED;
    file.refusal = std::string("the file is ") + KindOf(st.st_mode) + ", not a regular file";
    close(fd);
    return file;
  }
  auto too_big = [&](const std::string& size) {
    file.error = ERR_ACCESS_DENIED;
    file.refusal = "the file has " + size + " bytes; a page file may have at most " +
                   std::to_string(kMaxPageFileBytes);
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxPageFileBytes) {
    too_big(std::to_string(st.st_size));
    close(fd);
    return file;
  }
  // A file that grows while it is read is cut off at the limit and refused all the same.
  file.text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == file.text.size()) {
      if (file.text.size() > kMaxPageFileBytes) break;
      file.text.resize(std::min(kMaxPageFileBytes + 1, file.text.size() + 65536));
    }
    ssize_t n = read(fd, file.text.data() + got, file.text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = ERR_FILE_NOT_FOUND;
      file.text.clear();
      close(fd);
      return file;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  file.text.resize(got);
  if (got > kMaxPageFileBytes) {
    file.text.clear();
    too_big("more than " + std::to_string(kMaxPageFileBytes));
  }
  return file;
}

bool ReadPageFileAsync(const std::string& path, std::function<void(PageFile)> done) {
  if (!IsRuntimeStarted()) return false;
  return Files().Post([path, done = std::move(done)]() mutable {
    auto file = std::make_shared<PageFile>(ReadPageFile(path));
    PostUiTask([file, done = std::move(done)] { done(std::move(*file)); });
  });
}

void StopFileThread() { Files().Stop(); }

}  // namespace cef_impl
