// Launching a render process with posix_spawn (never a shell), its channel on the IO thread, and its end.
#include "renderer_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "paint.h"
#include "runtime.h"

extern char** environ;

namespace cef_impl {
namespace {

// The descriptor number the channel has in the child.
constexpr int kChildChannelFd = 3;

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
      return is({VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_INT});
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
  // The runtime's own switch comes last so that the application cannot redirect the channel.
  cmd->AppendSwitchWithValue("cef-channel", std::to_string(kChildChannelFd));

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  int child = fds[1];
  if (child == kChildChannelFd) {  // dup2 onto itself would keep close-on-exec
    child = fcntl(fds[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    close(fds[1]);
  }
  std::shared_ptr<RendererHost> host(new RendererHost(browser_id, std::move(events)));
  std::vector<CefString> argv;
  cmd->GetArgv(argv);
  for (auto& a : argv) host->argv_.push_back(a.ToString());
  std::vector<char*> cargv;
  for (auto& a : host->argv_) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, kChildChannelFd);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, host->argv_[0].c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(child);
  if (rc != 0) {
    std::fprintf(stderr, "[cef] cannot start the render process \"%s\" (error %d)\n", host->argv_[0].c_str(),
                 rc);
    close(fds[0]);
    return nullptr;
  }
  host->pid_ = pid;
  host->fd_ = fds[0];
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
  {
    std::lock_guard<std::mutex> l(mu_);
    bool ok = !closed_;
    ok = ok && !bytes.empty() && WriteAll(fd_, bytes);
    for (auto& p : pending_) ok = ok && WriteAll(fd_, p);
    pending_.clear();
    ready_ = true;
  }
  if (ended_) return;
  auto self = shared_from_this();
  AddIoWatch(fd_, [self] { self->OnReadable(); });
}

bool RendererHost::Send(uint8_t kind, CefRefPtr<CefProcessMessage> message) {
  std::vector<uint8_t> bytes;
  if (!EncodeFrame(kind, browser_id_, message, bytes)) return false;
  std::lock_guard<std::mutex> l(mu_);
  if (closed_ || ended_) return false;
  if (!ready_) {
    pending_.push_back(std::move(bytes));
    return true;
  }
  return WriteAll(fd_, bytes);
}

void RendererHost::OnReadable() {
  uint8_t buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    End(false, nullptr);
    return;
  }
  reader_.Append(buf, static_cast<size_t>(n));
  for (;;) {
    Frame frame;
    int r = reader_.Next(frame);
    if (r == 0) return;
    if (r < 0) return End(true, "a malformed frame");
    if (frame.browser_id != browser_id_) return End(true, "a frame for another browser");
    if (!ShapeOk(frame)) return End(true, "a frame of unknown kind or shape");
    if (!quiet_) {
      auto on_frame = events_.on_frame;
      PostUiTask([on_frame, frame] { on_frame(frame); });
    }
  }
}

void RendererHost::End(bool cut_off, const char* why) {
  if (ended_.exchange(true)) return;
  RemoveIoWatch(fd_);
  if (cut_off) {
    std::fprintf(stderr, "[cef] render process %d sent %s; it is cut off\n", static_cast<int>(pid_), why);
    kill(pid_, SIGKILL);
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
    close(fd_);
  }
  cef_termination_status_t status = Reap(pid_, cut_off);
  if (!quiet_) {
    auto on_ended = events_.on_ended;
    PostUiTask([on_ended, status] { on_ended(status); });
  }
}

cef_termination_status_t RendererHost::Reap(pid_t pid, bool killed) {
  int status = 0;
  pid_t r = 0;
  // A process whose channel closed is ending; give it a moment before forcing it.
  for (int i = 0; i < 200 && (r = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return TS_PROCESS_WAS_KILLED;
  }
  if (killed) return TS_PROCESS_WAS_KILLED;
  if (r > 0 && WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    bool crash = sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
    return crash ? TS_PROCESS_CRASHED : TS_PROCESS_WAS_KILLED;
  }
  return TS_ABNORMAL_TERMINATION;
}

void RendererHost::Close() {
  quiet_ = true;
  std::lock_guard<std::mutex> l(mu_);
  if (!closed_) shutdown(fd_, SHUT_WR);
  closed_ = true;
}

void RendererHost::Kill() {
  quiet_ = true;
  if (ended_) return;
  kill(pid_, SIGKILL);
  // The IO thread may be stopped already: end here.
  if (ended_.exchange(true)) return;
  RemoveIoWatch(fd_);
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
    close(fd_);
  }
  int status;
  waitpid(pid_, &status, 0);
}

}  // namespace cef_impl
