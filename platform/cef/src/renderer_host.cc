// Launching a render process with posix_spawn (never a shell), its channel on the IO thread, and its end.
#include "renderer_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "paint.h"
#include "runtime.h"
#include "standin/cef_runtime_testing.h"

extern char** environ;

namespace cef_impl {
namespace {

// The descriptor numbers the channel and the task record have in the child.
constexpr int kChildChannelFd = 3;
constexpr int kChildTaskRecordFd = 4;
// How long a closed browser's render process has to take the frames still queued for it.
constexpr int64_t kCloseWriteMs = 5000;
// A process whose channel closed has this long (on the runtime's clock) to exit before it is killed; it
// is looked at every kReapPollMs meanwhile.
constexpr uint64_t kReapGraceMs = 2000;
constexpr int64_t kReapPollMs = 10;
// How often a frame left unfinished is looked at.
constexpr int64_t kStallCheckMs = 100;
// How often the task a render process runs is looked at.
constexpr int64_t kTaskCheckMs = 250;
// Frames of a render process read and waiting for the UI thread: the most there may be before the
// process is read again.
constexpr int kMaxFramesOnUi = 1024;

// Ends a render process and every process of its group, which it leads; only while it is not reaped.
void KillGroup(pid_t pid) { kill(-pid, SIGKILL); }

std::mutex gUnresponsiveHookMutex;
cef_standin::UnresponsiveRendererHook& UnresponsiveHook() {
  static auto* hook = new cef_standin::UnresponsiveRendererHook();
  return *hook;
}

// Argument shapes of the frames a renderer may send.
bool ShapeOk(const Frame& f) {
  auto a = f.message->GetArgumentList();
  auto is = [&](std::initializer_list<cef_value_type_t> types) {
    if (a->GetSize() != types.size()) return false;
    size_t i = 0;
    for (auto t : types) {
      if (a->GetType(i++) != t) return false;
    }
    return true;
  };
  switch (f.kind) {
    case kFrameProcessMessage:
    case kFrameSubframeMessage:
      return true;
    case kFrameConsole:
      return is({VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_INT, VTYPE_DOUBLE}) ||
             is({VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_INT});
    case kFrameResourceRequest:
      return is({VTYPE_INT, VTYPE_STRING}) || is({VTYPE_INT, VTYPE_STRING, VTYPE_INT});
    case kFrameCommitted:
      return is({VTYPE_INT, VTYPE_STRING});
    case kFrameLoadDone: {
      PaintSpec spec;
      return is({VTYPE_INT, VTYPE_LIST}) && PaintSpecFromList(a->GetList(1), spec);
    }
    case kFrameNavigate:
      return is({VTYPE_STRING});
    case kFrameOpenPopup:
      return is({VTYPE_STRING, VTYPE_STRING});
    case kFrameSubframeAttached:
      return is({VTYPE_INT, VTYPE_INT, VTYPE_STRING, VTYPE_BOOL});
    case kFrameSubframeDetached:
      return is({VTYPE_INT});
    case kFrameSubframeNavigate:
      return is({VTYPE_INT, VTYPE_STRING});
    case kFrameSubframeCommitted:
    case kFrameSubframeLoadDone:
      return is({VTYPE_INT, VTYPE_INT});
    case kFrameCursor:
      return is({VTYPE_STRING});
    case kFramePopupElement:
      return is({VTYPE_BOOL, VTYPE_INT, VTYPE_INT, VTYPE_INT, VTYPE_INT, VTYPE_STRING});
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<RendererHost> RendererHost::Launch(int browser_id, Events events) {
  const CefSettings& settings = RuntimeSettings();
  auto cmd = CefCommandLine::CreateCommandLine();
  cmd->SetProgram(settings.browser_subprocess_path);
  cmd->AppendSwitchWithValue("type", "renderer");
  cmd->AppendSwitchWithValue("renderer-client-id", std::to_string(browser_id));
  if (!settings.locale.empty()) cmd->AppendSwitchWithValue("lang", settings.locale);
  if (auto bph = BrowserProcessHandler()) {
    RequireUiThread("OnBeforeChildProcessLaunch");
    bph->OnBeforeChildProcessLaunch(cmd);
  }
  std::shared_ptr<RendererHost> host(new RendererHost(browser_id, std::move(events)));
  // The runtime's own switches come last so that the application cannot redirect them.
  cmd->AppendSwitchWithValue("cef-channel", std::to_string(kChildChannelFd));
  if (host->tasks_.fd() >= 0)
    cmd->AppendSwitchWithValue(kTaskRecordSwitch, std::to_string(kChildTaskRecordFd));

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  int child = fds[1];
  if (child == kChildChannelFd) {  // dup2 onto itself would keep close-on-exec
    child = fcntl(fds[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    close(fds[1]);
  }
  std::vector<CefString> argv;
  cmd->GetArgv(argv);
  for (auto& a : argv) host->argv_.push_back(a.ToString());
  std::vector<char*> cargv;
  for (auto& a : host->argv_) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, kChildChannelFd);
  if (host->tasks_.fd() >= 0)
    posix_spawn_file_actions_adddup2(&actions, host->tasks_.fd(), kChildTaskRecordFd);
  // The process leads a group of its own, so that its end takes what it started with it (a helper that
  // is a wrapper script runs the real one as its child).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, host->argv_[0].c_str(), &actions, &attributes, cargv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(child);
  host->tasks_.CloseFd();
  if (rc != 0) {
    std::fprintf(stderr, "[cef] cannot start the render process \"%s\": %s (error %d)\n", host->argv_[0].c_str(),
                 std::strerror(rc), rc);
    close(fds[0]);
    return nullptr;
  }
  host->pid_ = pid;
  host->fd_ = fds[0];
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return host;
}

void RendererHost::Begin() {
  auto self = shared_from_this();
  if (!PostIoTask([self] { self->Start(); })) Kill();
}

void RendererHost::Start() {
  auto extra = CefListValue::Create();
  if (auto bph = BrowserProcessHandler()) bph->OnRenderProcessThreadCreated(extra);
  auto init = CefProcessMessage::Create("init");
  auto args = init->GetArgumentList();
  args->SetList(0, extra->Copy());
  args->SetInt(1, RuntimeSettings().uncaught_exception_stack_size);
  std::vector<uint8_t> bytes;
  if (!EncodeFrame(kFrameInit, browser_id_, init, bytes)) {
    std::fprintf(stderr, "[cef] the start-up information cannot be sent to the render process\n");
    bytes.clear();
  }
  bool overflow = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    ready_ = true;
    if (!bytes.empty() && fd_open_) {
      out_bytes_ += bytes.size();
      out_.push_front(std::move(bytes));
      overflow = out_bytes_ > kMaxQueuedBytes;
      if (!overflow) FlushLocked();
    }
  }
  if (overflow) return End(true, "does not read what it is sent");
  if (ended_) return;
  auto self = shared_from_this();
  AddIoWatch(fd_, [self] { self->OnReadable(); });
  WatchTasks();
}

bool RendererHost::Send(uint8_t kind, CefRefPtr<CefProcessMessage> message) {
  std::vector<uint8_t> bytes;
  if (!EncodeFrame(kind, browser_id_, message, bytes)) return false;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_ || ended_ || !fd_open_) return false;
    if (out_bytes_ + bytes.size() <= kMaxQueuedBytes) {
      out_bytes_ += bytes.size();
      out_.push_back(std::move(bytes));
      if (ready_) FlushLocked();
      return true;
    }
    // Nothing more is taken from here on; the process is ended on the IO thread.
    closed_ = true;
  }
  auto self = shared_from_this();
  PostIoTask([self] { self->End(true, "does not read what it is sent"); });
  return false;
}

void RendererHost::FlushLocked() {
  while (!out_.empty()) {
    const std::vector<uint8_t>& front = out_.front();
    ssize_t n =
        send(fd_, front.data() + out_offset_, front.size() - out_offset_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The peer is gone; the reader sees the end of the channel.
      out_.clear();
      out_offset_ = out_bytes_ = 0;
      break;
    }
    out_offset_ += static_cast<size_t>(n);
    out_bytes_ -= static_cast<size_t>(n);
    if (out_offset_ == front.size()) {
      out_.pop_front();
      out_offset_ = 0;
    }
  }
  if (out_.empty()) {
    if (write_watched_) RemoveIoWriteWatch(fd_);
    write_watched_ = false;
    if (shut_when_written_) shutdown(fd_, SHUT_WR);
    shut_when_written_ = false;
    return;
  }
  if (!write_watched_) {
    write_watched_ = true;
    auto self = shared_from_this();
    AddIoWriteWatch(fd_, [self] { self->OnWritable(); });
  }
}

void RendererHost::OnWritable() {
  std::lock_guard<std::mutex> l(mu_);
  if (fd_open_) FlushLocked();
}

void RendererHost::OnReadable() {
  const uint64_t now_ms = NowMicros() / 1000;
  // A large frame is taken in larger pieces, fewer calls for the same bytes.
  const size_t chunk = reader_.Wanted(64u << 10, 1u << 20);
  ssize_t n = recv(fd_, reader_.Room(chunk), chunk, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    End(false, nullptr);
    return;
  }
  reader_.Commit(static_cast<size_t>(n));
  bool completed = false;
  for (;;) {
    Frame frame;
    int r = reader_.Next(frame);
    if (r == 0) break;
    if (r < 0) return End(true, "sent a malformed frame");
    if (frame.browser_id != browser_id_) return End(true, "sent a frame for another browser");
    if (!ShapeOk(frame)) return End(true, "sent a frame of unknown kind or shape");
    completed = true;
    if (!quiet_) {
      auto on_frame = events_.on_frame;
      std::weak_ptr<RendererHost> weak = weak_from_this();
      ++frames_on_ui_;
      PostUiTask([on_frame, frame, weak] {
        on_frame(frame);
        if (auto self = weak.lock()) self->FrameTaken();
      });
    }
  }
  // A page that writes faster than the UI thread takes its frames in waits in its own send, rather than
  // filling this process with them.
  if (frames_on_ui_ >= kMaxFramesOnUi && !reading_paused_ && !ended_) {
    reading_paused_ = true;
    RemoveIoWatch(fd_);
  }
  // The time a frame may take starts with its first bytes.
  if (reader_.buffered() == 0) {
    partial_ = false;
  } else if (!partial_ || completed) {
    partial_ = true;
    partial_since_ms_ = now_ms;
    CheckStall();
  }
}

void RendererHost::FrameTaken() {
  if (--frames_on_ui_ != kMaxFramesOnUi / 2) return;
  auto self = shared_from_this();
  PostIoTask([self] { self->ResumeReading(); });
}

void RendererHost::ResumeReading() {
  if (!reading_paused_ || ended_) return;
  reading_paused_ = false;
  auto self = shared_from_this();
  AddIoWatch(fd_, [self] { self->OnReadable(); });
}

void RendererHost::CheckStall() {
  if (ended_ || !partial_ || stall_check_posted_) return;
  // While this side does not read, the rest of a frame cannot come.
  if (reading_paused_) partial_since_ms_ = NowMicros() / 1000;
  if (NowMicros() / 1000 - partial_since_ms_ >= kMaxFrameStallMs)
    return End(true, "left a frame unfinished for 10 s");
  // Checked often in real time, so that a clock moved by hand is followed too.
  auto self = shared_from_this();
  stall_check_posted_ = PostIoTask(
      [self] {
        self->stall_check_posted_ = false;
        self->CheckStall();
      },
      kStallCheckMs);
}

void RendererHost::SetPage(const std::string& url) {
  std::lock_guard<std::mutex> l(mu_);
  page_ = url.substr(0, 2000);
}

void RendererHost::WatchTasks() {
  if (ended_ || quiet_) return;
  RunningTask task;
  const bool running = tasks_.Running(pid_, task);
  if (reported_task_ && (!running || task.started != reported_task_)) {
    std::string page;
    {
      std::lock_guard<std::mutex> l(mu_);
      page = page_;
    }
    std::fprintf(stderr,
                 "[cef] the script of the page %s returned after %lld ms or more of processor time: render "
                 "process %d runs its tasks again\n",
                 page.c_str(), static_cast<long long>(reported_task_ms_), static_cast<int>(pid_));
    reported_task_ = 0;
  }
  if (running && reported_task_ == task.started) reported_task_ms_ = task.cpu_ms;
  if (running && !reported_task_ && task.cpu_ms >= cef_standin::kRendererUnresponsiveMs) {
    reported_task_ = task.started;
    reported_task_ms_ = task.cpu_ms;
    ReportTask(task, false);
  }
  auto self = shared_from_this();
  PostIoTask([self] { self->WatchTasks(); }, kTaskCheckMs);
}

void RendererHost::CheckTaskAtClose() {
  if (ended_ || close_checked_.exchange(true)) return;
  RunningTask task;
  if (tasks_.Running(pid_, task) && task.cpu_ms >= cef_standin::kRendererBusyAtCloseMs)
    ReportTask(task, true);
}

void RendererHost::ReportTask(const RunningTask& task, bool at_close) {
  cef_standin::UnresponsiveRenderer report;
  report.browser_id = browser_id_;
  report.pid = static_cast<int>(pid_);
  report.task_ms = task.cpu_ms;
  report.at_close = at_close;
  {
    std::lock_guard<std::mutex> l(mu_);
    report.url = page_;
  }
  if (at_close) {
    std::fprintf(stderr,
                 "[cef] the script of the page %s had been running for %lld ms of processor time when its "
                 "browser closed (render process %d)\n",
                 report.url.c_str(), static_cast<long long>(task.cpu_ms), report.pid);
  } else {
    std::fprintf(stderr,
                 "[cef] the script of the page %s has not returned for %d s: render process %d has run one "
                 "task for %lld ms of processor time\n",
                 report.url.c_str(), cef_standin::kRendererUnresponsiveMs / 1000, report.pid,
                 static_cast<long long>(task.cpu_ms));
  }
  cef_standin::UnresponsiveRendererHook hook;
  {
    std::lock_guard<std::mutex> l(gUnresponsiveHookMutex);
    hook = UnresponsiveHook();
  }
  if (hook) hook(report);
}

void RendererHost::End(bool cut_off, const char* why) {
  if (ended_.exchange(true)) return;
  RemoveIoWatch(fd_);
  RemoveIoWriteWatch(fd_);
  if (cut_off) {
    std::fprintf(stderr, "[cef] render process %d %s; it is cut off\n", static_cast<int>(pid_), why);
    KillGroup(pid_);
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    CloseLocked();
  }
  Reap(cut_off, NowMicros() / 1000);
}

void RendererHost::Reap(bool killed, uint64_t since_ms) {
  int status = 0;
  pid_t r = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (reaped_) return;
    // Looked at without reaping: until it is reaped its number still names its group, whose processes
    // left behind end with it.
    siginfo_t info{};
    r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ? -1 : info.si_pid;
    if (r > 0) {
      KillGroup(pid_);
      r = waitpid(pid_, &status, 0);
    }
    // A process whose channel closed is ending; it has a moment before it is forced.
    if (r == 0 && !killed && NowMicros() / 1000 - since_ms >= kReapGraceMs) {
      KillGroup(pid_);
      killed = true;
    }
    reaped_ = r != 0;
  }
  if (r == 0) {
    auto self = shared_from_this();
    PostIoTask([self, killed, since_ms] { self->Reap(killed, since_ms); }, kReapPollMs);
    return;
  }
  cef_termination_status_t end = TS_ABNORMAL_TERMINATION;
  // The runtime's log tells the end as it was, with the exit status or the signal.
  std::string how = "ended, its status unknown";
  if (r > 0 && WIFEXITED(status)) how = "exited with status " + std::to_string(WEXITSTATUS(status));
  if (killed) {
    end = TS_PROCESS_WAS_KILLED;
  } else if (r > 0 && WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
    end = crash ? TS_PROCESS_CRASHED : TS_PROCESS_WAS_KILLED;
  }
  if (r > 0 && WIFSIGNALED(status)) {
    std::string sig = std::to_string(WTERMSIG(status));
    how = end == TS_PROCESS_CRASHED ? "crashed (signal " + sig + ")" : "was killed by signal " + sig;
  }
  if (!quiet_) {
    std::fprintf(stderr, "[cef] render process %d %s\n", static_cast<int>(pid_), how.c_str());
    auto on_ended = events_.on_ended;
    PostUiTask([on_ended, end] { on_ended(end); });
  }
}

void RendererHost::CloseLocked() {
  closed_ = true;
  if (!fd_open_) return;
  fd_open_ = false;
  write_watched_ = false;
  out_.clear();
  out_offset_ = out_bytes_ = 0;
  close(fd_);
}

void RendererHost::Close() {
  CheckTaskAtClose();
  quiet_ = true;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_ || !fd_open_) return;
    closed_ = true;
    if (!out_.empty()) {
      shut_when_written_ = true;
    } else {
      shutdown(fd_, SHUT_WR);
      return;
    }
  }
  // A process that does not take its last frames is not waited for.
  auto self = shared_from_this();
  PostIoTask(
      [self] {
        std::lock_guard<std::mutex> l(self->mu_);
        if (!self->shut_when_written_ || !self->fd_open_) return;
        self->shut_when_written_ = false;
        KillGroup(self->pid_);
      },
      kCloseWriteMs);
}

void RendererHost::Kill() {
  CheckTaskAtClose();
  quiet_ = true;
  // The IO thread may be stopped already: end here.
  if (!ended_.exchange(true)) {
    RemoveIoWatch(fd_);
    RemoveIoWriteWatch(fd_);
  }
  std::lock_guard<std::mutex> l(mu_);
  CloseLocked();
  if (reaped_) return;
  KillGroup(pid_);
  int status;
  waitpid(pid_, &status, 0);
  reaped_ = true;
}

}  // namespace cef_impl

void cef_standin::SetUnresponsiveRendererHookForTesting(UnresponsiveRendererHook hook) {
  std::lock_guard<std::mutex> l(cef_impl::gUnresponsiveHookMutex);
  cef_impl::UnresponsiveHook() = std::move(hook);
}
