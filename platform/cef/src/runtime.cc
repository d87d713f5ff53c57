// The browser-process runtime: start-up and shutdown, the UI queue, the IO thread with its descriptor
// watches, task runners, rule checks, tracing and the loopback developer-tools server.
#include "runtime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "cef_trace.h"
#include "file_reader.h"
#include "standin/cef_runtime_testing.h"
#include "ui_task_queue.h"
#include "wrapper/cef_closure_task.h"

namespace cef_impl {

// Runs the browser process on two threads: UI tasks wait in a queue until the host calls for a
// pass, and an IO thread sleeps in poll until a task, a descriptor or a wake-up needs it. One
// heap-allocated state object, guarded by its mutex, links them, while the IO thread keeps its own
// lock for its tasks and watches. Posting UI work asks the application for a pump, and a pass ends
// by asking for the next if work remains. CefInitialize must come first, and its calling thread
// becomes the UI thread. CefShutdown must run there too, and joins the IO thread before releasing
// what that thread uses.
void RunUiPass();
std::string DevToolsListJson();

namespace {

// Guards the handler returned by CheckHandler. As a function-local static it is built on first
// use, whatever the order of static initialisation.
std::mutex& CheckLock() {
  static std::mutex lock;
  return lock;
}
cef_standin::CheckFailureHandler& CheckHandler() {
  static cef_standin::CheckFailureHandler handler;
  return handler;
}

// The most tasks one CefDoMessageLoopWork runs: the host's own loop gets its turn between passes.
constexpr int kMaxTasksPerPass = 256;

// The IO thread: tasks and descriptor watches over one poll loop, woken through an eventfd.
class IoThread {
 public:
  // The eventfd exists before the thread does, so the first poll already has something to be woken
  // through. It is non-blocking, so draining it cannot stall the loop.
  void Start() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
  // Tasks not yet run are dropped. The order matters: the flag is set, the loop is woken to see
  // it, and the eventfd is closed only after the join, so the loop never polls a closed or reused
  // descriptor. It cannot be called on the IO thread, which cannot join itself.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    close(wake_);
    wake_ = -1;
    std::lock_guard<std::mutex> l(mu_);
    tasks_.clear();
    watches_.clear();
    writers_.clear();
  }
  // Returns false before Start and once Stop has begun. A negative delay counts as zero.
  bool Post(std::function<void()> fn, int64_t delay_ms) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (wake_ < 0 || stop_) return false;
      auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, delay_ms));
      tasks_.push_back({due, std::move(fn)});
    }
    Wake();
    return true;
  }
  // A second watch for the same descriptor and direction replaces the first. The wake-up makes a
  // sleeping loop rebuild its poll set, which otherwise would not include the new descriptor.
  void Watch(int fd, std::function<void()> fn, bool write = false) {
    {
      std::lock_guard<std::mutex> l(mu_);
      (write ? writers_ : watches_)[fd] = std::make_shared<std::function<void()>>(std::move(fn));
    }
    Wake();
  }
  // Does not wait for a callback already running on the IO thread. That callback stays alive
  // through the reference Loop holds.
  void Unwatch(int fd, bool write = false) {
    {
      std::lock_guard<std::mutex> l(mu_);
      (write ? writers_ : watches_).erase(fd);
    }
    Wake();
  }
  std::thread::id id() const { return id_.load(); }

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    std::function<void()> fn;
  };
  // Wake-ups add up in the eventfd's counter, so several before the loop gets to run cost it one
  // extra round.
  void Wake() {
    if (wake_ >= 0) {
      uint64_t one = 1;
      ssize_t n = write(wake_, &one, sizeof one);
      (void)n;
    }
  }
  // Each round copies the descriptors and the nearest deadline under the lock, then polls and runs
  // callbacks without it, so that callbacks may post, watch and unwatch.
  void Loop() {
    pthread_setname_np(pthread_self(), "cef-io");
    id_ = std::this_thread::get_id();
    for (;;) {
      // Slot 0 is the eventfd; the scan for watch callbacks therefore starts at 1.
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      int timeout = -1;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (stop_) break;
        for (auto& w : watches_) fds.push_back({w.first, POLLIN, 0});
        for (auto& w : writers_) fds.push_back({w.first, POLLOUT, 0});
        auto now = std::chrono::steady_clock::now();
        for (auto& t : tasks_) {
          // Rounded down, so the wait asked for does not pass the deadline: 2.7 ms left gives a
          // timeout of 2, and a remainder under 1 ms gives 0 until the task is due.
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
          ms = std::max<int64_t>(0, ms);
          // A negative timeout means no task has been seen yet, and if it stays so poll waits
          // without limit.
          if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
        }
      }
      poll(fds.data(), fds.size(), timeout);
      // Reading resets the counter to zero; left unread, it would make every later poll return at
      // once.
      if (fds[0].revents) {
        uint64_t v;
        ssize_t n = read(wake_, &v, sizeof v);
        (void)n;
      }
      // Tasks go before watch callbacks, so a task that ends a connection also cancels the
      // callback for an event polled in the same round.
      RunDueTasks();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        std::shared_ptr<std::function<void()>> fn;
        {
          std::lock_guard<std::mutex> l(mu_);
          auto& watches = fds[i].events == POLLOUT ? writers_ : watches_;
          // Looked up again because a task or an earlier callback of this round may have removed
          // the watch after the poll set was built. The copied pointer keeps the function alive if
          // it removes its own watch.
          auto it = watches.find(fds[i].fd);
          if (it != watches.end()) fn = it->second;
        }
        if (fn) (*fn)();
      }
    }
    id_ = std::thread::id();
  }
  // Due tasks run in the order they were posted, not by deadline: if one due at 5 ms was posted
  // before one due at 3 ms and both are overdue, the first posted runs first. What they post waits
  // for the next round.
  void RunDueTasks() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto now = std::chrono::steady_clock::now();
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(it->fn));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& fn : due) fn();
  }

  std::mutex mu_;
  std::thread thread_;
  std::atomic<std::thread::id> id_{};
  // Below zero while the thread is not running, which Post and Wake test.
  int wake_ = -1;
  bool stop_ = false;
  std::deque<Task> tasks_;
  std::map<int, std::shared_ptr<std::function<void()>>> watches_;
  std::map<int, std::shared_ptr<std::function<void()>>> writers_;
};

struct Tracing {
  bool running = false;
  std::string categories;
  // Each entry is a finished JSON object, ready to be joined with commas.
  std::vector<std::string> events;
};

// mu guards the queue, the pump flag, the handlers and the trace. started and ui are atomic so
// that thread checks need no lock and also work while mu is held.
struct State {
  std::mutex mu;
  std::atomic<bool> started{false};
  // Stays true after shutdown, so the runtime can be started once per process.
  bool ever_initialized = false;
  std::atomic<std::thread::id> ui{};
  CefSettings settings;
  CefRefPtr<CefApp> app;
  CefRefPtr<CefBrowserProcessHandler> bph;
  UiTaskQueue ui_tasks;
  // A pump was asked for since the last pass began; more immediate work needs no second request.
  bool pump_asked = false;
  std::condition_variable ui_cv;
  IoThread io;
  Tracing tracing;
  int devtools_fd = -1;
  int devtools_port = 0;
};

// Never deleted, so code still running during process exit finds it intact.
State& S() {
  static State* s = new State();
  return *s;
}

// The handler is copied under the lock and called outside it, because it may post tasks, which
// takes the same lock.
void SchedulePump(int64_t delay_ms) {
  CefRefPtr<CefBrowserProcessHandler> bph;
  {
    std::lock_guard<std::mutex> l(S().mu);
    bph = S().bph;
  }
  if (bph) bph->OnScheduleMessagePumpWork(delay_ms);
}

// One connection of the developer-tools server. Its request is read and its reply written as the socket
// allows, so that a client that sends or reads nothing holds up no one; each is closed after a while.
struct DevToolsConnection {
  int fd = -1;
  std::string request;
  std::string reply;
  // Bytes of the reply already handed to the socket; a later write goes on from here.
  size_t sent = 0;
};
constexpr size_t kMaxDevToolsConnections = 16;
constexpr int64_t kDevToolsConnectionMs = 10000;

// IO thread (and shutdown, once it stopped).
std::map<int, std::shared_ptr<DevToolsConnection>>& DevToolsConnections() {
  static auto* connections = new std::map<int, std::shared_ptr<DevToolsConnection>>();
  return *connections;
}

// May be called more than once for a connection, by the finished reply and by the deadline task.
// The pointer is compared because descriptor numbers return: if 20 was closed and given to a new
// client, the old deadline finds another object there and leaves it alone.
void EndDevToolsConnection(const std::shared_ptr<DevToolsConnection>& c) {
  auto it = DevToolsConnections().find(c->fd);
  if (it == DevToolsConnections().end() || it->second != c) return;
  // Both watches go before the close, since the next accepted client may receive the same number.
  RemoveIoWatch(c->fd);
  RemoveIoWriteWatch(c->fd);
  close(c->fd);
  DevToolsConnections().erase(it);
}

// Sends until the socket is full, then continues from a write watch at the saved offset.
// Completion and errors other than an interruption or a full socket both end the connection.
void WriteDevToolsReply(const std::shared_ptr<DevToolsConnection>& c) {
  while (c->sent < c->reply.size()) {
    ssize_t n =
        send(c->fd, c->reply.data() + c->sent, c->reply.size() - c->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      AddIoWriteWatch(c->fd, [c] { WriteDevToolsReply(c); });
      return;
    }
    if (n <= 0) break;
    c->sent += static_cast<size_t>(n);
  }
  EndDevToolsConnection(c);
}

void ReadDevToolsRequest(const std::shared_ptr<DevToolsConnection>& c) {
  constexpr size_t kMaxRequest = 2048;
  char buf[kMaxRequest];
  // Asks for no more than the room left: with 2000 bytes held, at most 48 are read. The room is
  // never zero here, since a full request is answered and its watch removed.
  ssize_t n = recv(c->fd, buf, kMaxRequest - c->request.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n > 0) c->request.append(buf, static_cast<size_t>(n));
  // The request line is all that is read: answered once it is complete, the client stops sending or
  // the request fills its room.
  if (n > 0 && c->request.find("\r\n") == std::string::npos && c->request.size() < kMaxRequest) return;
  // This drops the stored callback that owns c, but the IO loop still holds a reference to it
  // until the call returns.
  RemoveIoWatch(c->fd);
  // A prefix test, so paths that continue after /json get the list as well; other requests get an
  // empty object.
  std::string body = c->request.rfind("GET /json", 0) == 0 ? DevToolsListJson() : std::string("{}");
  c->reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  WriteDevToolsReply(c);
}

// Accepts until none is waiting. Clients over the limit are accepted and closed at once, because
// leaving them queued would keep the listening socket readable and the loop spinning.
void ServeDevToolsClient(int server) {
  for (;;) {
    int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (DevToolsConnections().size() >= kMaxDevToolsConnections) {
      close(fd);
      continue;
    }
    auto c = std::make_shared<DevToolsConnection>();
    c->fd = fd;
    DevToolsConnections()[fd] = c;
    AddIoWatch(fd, [c] { ReadDevToolsRequest(c); });
    // The deadline counts from acceptance, not from the last activity. Its capture keeps the
    // object alive until then, even if the connection ended earlier.
    PostIoTask([c] { EndDevToolsConnection(c); }, kDevToolsConnectionMs);
  }
}

// Needs no watch removal, because stopping the IO thread has already cleared the watches.
void CloseDevToolsConnections() {
  for (auto& [fd, c] : DevToolsConnections()) close(fd);
  DevToolsConnections().clear();
}

// The developer-tools server listens on loopback only, whatever address is asked for.
bool StartDevToolsServer(int port) {
  // Non-blocking, so the accept loop ends with an error instead of waiting for another client.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int one = 1;
  // Lets a restarted process bind the port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "[cef] remote debugging: cannot listen on 127.0.0.1:%d\n", port);
    close(fd);
    return false;
  }
  S().devtools_fd = fd;
  // Read back from the socket because port 0 lets the kernel choose one.
  S().devtools_port = ntohs(addr.sin_port);
  AddIoWatch(fd, [fd] { ServeDevToolsClient(fd); });
  return true;
}

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

// The handler is called outside the lock, so it may install another. If it returns, so does this
// function, and callers must then leave by themselves.
void CheckFailed(const std::string& text) {
  cef_standin::CheckFailureHandler handler;
  {
    std::lock_guard<std::mutex> l(CheckLock());
    handler = CheckHandler();
  }
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "[cef] check failed: %s\n", text.c_str());
  std::abort();
}

void RequireUiThread(const char* what) {
  if (!OnUiThread()) CheckFailed(std::string(what) + " called off the UI thread");
}

bool IsRuntimeStarted() { return S().started; }
const CefSettings& RuntimeSettings() { return S().settings; }
CefRefPtr<CefApp> RuntimeApp() {
  std::lock_guard<std::mutex> l(S().mu);
  return S().app;
}
CefRefPtr<CefBrowserProcessHandler> BrowserProcessHandler() {
  std::lock_guard<std::mutex> l(S().mu);
  return S().bph;
}

bool OnUiThread() { return S().started && S().ui.load() == std::this_thread::get_id(); }
bool OnIoThread() { return S().started && S().io.id() == std::this_thread::get_id(); }

// Immediate posts share one pump request: three before the next pass ask once. A delayed post asks
// each time with its own delay and leaves the flag alone.
bool PostUiTask(std::function<void()> task, int64_t delay_ms) {
  const int64_t delay = std::max<int64_t>(0, delay_ms);
  bool ask = true;
  {
    std::lock_guard<std::mutex> l(S().mu);
    // Tested under the lock in which shutdown clears the flag and empties the queue, so no task
    // slips in afterwards.
    if (!S().started) return false;
    S().ui_tasks.Push(GetTickCount64() + static_cast<uint64_t>(delay), std::move(task));
    if (delay == 0) {
      ask = !S().pump_asked;
      S().pump_asked = true;
    }
  }
  S().ui_cv.notify_all();
  if (ask) SchedulePump(delay);
  return true;
}

bool PostIoTask(std::function<void()> task, int64_t delay_ms) {
  if (!S().started) return false;
  return S().io.Post(std::move(task), delay_ms);
}

void AddIoWatch(int fd, std::function<void()> on_readable) { S().io.Watch(fd, std::move(on_readable)); }
void RemoveIoWatch(int fd) { S().io.Unwatch(fd); }
void AddIoWriteWatch(int fd, std::function<void()> on_writable) {
  S().io.Watch(fd, std::move(on_writable), true);
}
void RemoveIoWriteWatch(int fd) { S().io.Unwatch(fd, true); }

// Millisecond ticks scaled up, so values are multiples of 1000 and shorter events can show a
// duration of 0.
uint64_t NowMicros() { return GetTickCount64() * 1000; }

// The name is escaped but the category is written as it stands, so it must need no JSON escaping.
// Once 100000 events are held, further ones are dropped.
void TraceEvent(const char* category, const std::string& name, uint64_t begin_us, uint64_t end_us) {
  std::lock_guard<std::mutex> l(S().mu);
  if (!S().tracing.running) return;
  std::ostringstream e;
  e << "{\"name\":\"" << JsonEscape(name) << "\",\"cat\":\"" << category
    << "\",\"ph\":\"X\",\"ts\":" << begin_us << ",\"dur\":" << (end_us - begin_us) << ",\"pid\":" << getpid()
    << ",\"tid\":1}";
  if (S().tracing.events.size() < 100000) S().tracing.events.push_back(e.str());
}

std::string JsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Tasks run without the lock, so they may post more work.
void RunUiPass() {
  if (!S().started) return;
  if (!OnUiThread()) {
    CheckFailed("CefDoMessageLoopWork called off the UI thread");
    return;
  }
  uint64_t begin = NowMicros();
  const uint64_t begin_ms = GetTickCount64();
  uint64_t last;
  {
    std::lock_guard<std::mutex> l(S().mu);
    last = S().ui_tasks.LastSeq();
    // Cleared before the tasks run, so immediate work they post asks for a new pump.
    S().pump_asked = false;
  }
  // Only work due and queued when the pass began runs in it (what it queues waits for the next pass),
  // and no more than a bounded amount of it.
  for (int n = 0; n < kMaxTasksPerPass; ++n) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> l(S().mu);
      if (!S().ui_tasks.TakeDue(begin_ms, last, fn)) break;
    }
    fn();
  }
  TraceEvent("toplevel", "CefDoMessageLoopWork", begin, NowMicros());
  // The application hears when the next pass is wanted: now for work that is due, later for delayed work.
  int64_t next = -1;
  {
    std::lock_guard<std::mutex> l(S().mu);
    const uint64_t due = S().ui_tasks.EarliestDue(), now = GetTickCount64();
    if (due != UiTaskQueue::kNone && due > now) {
      next = static_cast<int64_t>(due - now);
    } else if (due != UiTaskQueue::kNone && !S().pump_asked) {
      next = 0;
      S().pump_asked = true;
    }
  }
  if (next >= 0) SchedulePump(next);
}

}  // namespace cef_impl

using cef_impl::S;

// Failures over the subprocess path or the loop settings return before any runtime state is set,
// so the call can be made again.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* /*windows_sandbox_info*/) {
  {
    std::lock_guard<std::mutex> l(S().mu);
    if (S().ever_initialized) {
      // Checked outside the lock: the handler may call back into the runtime.
    }
  }
  if (S().ever_initialized) {
    cef_impl::CheckFailed("CefInitialize called a second time in the process");
    return false;
  }
  cef_impl::InitGlobalCommandLine(args);
  // The application edits a copy, which is then merged into the global command line.
  auto command_line = CefCommandLine::GetGlobalCommandLine()->Copy();
  if (application) application->OnBeforeCommandLineProcessing(CefString(), command_line);
  cef_impl::AppendToGlobalCommandLine(command_line);

  std::string path = settings.browser_subprocess_path.ToString();
  if (!cef_impl::Executable(path)) {
    std::fprintf(stderr, "[cef] CefInitialize: browser_subprocess_path \"%s\" is not an executable\n",
                 path.c_str());
    return false;
  }
  if (settings.multi_threaded_message_loop && settings.external_message_pump) {
    std::fprintf(stderr, "[cef] CefInitialize: a multi-threaded message loop cannot be pumped externally\n");
    return false;
  }
  {
    std::lock_guard<std::mutex> l(S().mu);
    S().ever_initialized = true;
    S().settings = settings;
    S().app = application;
    S().bph = application ? application->GetBrowserProcessHandler() : nullptr;
    S().ui = std::this_thread::get_id();
    S().ui_tasks = cef_impl::UiTaskQueue();
    S().pump_asked = false;
    // Set last, so a thread that sees it true without taking the lock also sees the UI thread's
    // id.
    S().started = true;
  }
  S().io.Start();

  int port = settings.remote_debugging_port;
  auto global = CefCommandLine::GetGlobalCommandLine();
  // The switch wins over the setting: a setting of 9222 with a switch value of 0 lets the kernel
  // pick the port. A failure to listen does not fail initialisation.
  if (global->HasSwitch("remote-debugging-port"))
    port = std::atoi(global->GetSwitchValue("remote-debugging-port").c_str());
  bool wanted = settings.remote_debugging_port > 0 || global->HasSwitch("remote-debugging-port");
  if (wanted && port >= 0 && port <= 65535) cef_impl::StartDevToolsServer(port);

  // Queued, not called, so the application hears of it from a later pass. The pump request for it,
  // however, reaches the handler before CefInitialize returns.
  cef_impl::PostUiTask([] {
    if (auto bph = cef_impl::BrowserProcessHandler()) bph->OnContextInitialized();
  });
  return true;
}

void CefShutdown() {
  if (!S().started) return;
  if (!cef_impl::OnUiThread()) {
    cef_impl::CheckFailed("CefShutdown called off the UI thread");
    return;
  }
  if (int open = cef_impl::OpenBrowserCount()) {
    // If the installed handler returns, shutdown carries on.
    cef_impl::CheckFailed("CefShutdown with " + std::to_string(open) + " browser(s) still open");
  }
  cef_impl::CloseAllRenderersForShutdown();
  cef_impl::StopFileThread();
  if (S().devtools_fd >= 0) {
    cef_impl::RemoveIoWatch(S().devtools_fd);
  }
  S().io.Stop();
  // Runs after the IO thread is joined, because the connection map has no lock of its own.
  cef_impl::CloseDevToolsConnections();
  if (S().devtools_fd >= 0) close(S().devtools_fd);
  S().devtools_fd = -1;
  S().devtools_port = 0;
  // Declared outside the locked block so that the unrun tasks are destroyed after mu is released;
  // what their captures release may call back into the runtime.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> l(S().mu);
    S().started = false;
    S().ui = std::thread::id();
    dropped = S().ui_tasks.TakeAll();
    S().app = nullptr;
    S().bph = nullptr;
    S().tracing = {};
  }
}

void CefRunMessageLoop() {
  // The stand-in is always pumped externally.
  cef_impl::CheckFailed("CefRunMessageLoop is not available with the external message pump");
}
void CefQuitMessageLoop() {}

// Ids other than the UI and renderer ones all stand for the single IO thread. This process has no
// renderer thread, so that id is never current.
bool CefCurrentlyOn(CefThreadId threadId) {
  if (threadId == TID_UI) return cef_impl::OnUiThread();
  if (threadId == TID_RENDERER) return false;
  return cef_impl::OnIoThread();
}

// Uses the same mapping of ids as CefCurrentlyOn. False means the task was not queued and will not
// run.
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task) return false;
  auto run = [task] { task->Execute(); };
  if (threadId == TID_UI) return cef_impl::PostUiTask(run, delay_ms);
  if (threadId == TID_RENDERER) return false;
  return cef_impl::PostIoTask(run, delay_ms);
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  return CefPostDelayedTask(threadId, task, 0);
}

namespace {
class TaskRunnerImpl : public CefTaskRunner {
 public:
  // Folds the id to one of two values, so runners made for different non-UI threads compare as the
  // same.
  explicit TaskRunnerImpl(CefThreadId id) : id_(id == TID_UI ? TID_UI : TID_IO) {}
  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* t = dynamic_cast<TaskRunnerImpl*>(that.get());
    return t && t->id_ == id_;
  }
  bool BelongsToCurrentThread() override { return CefCurrentlyOn(id_); }
  bool BelongsToThread(CefThreadId threadId) override {
    // The renderer id is kept apart so that it matches no runner; folded with the rest it would
    // match the IO one.
    return (threadId == TID_UI ? TID_UI : threadId == TID_RENDERER ? TID_RENDERER : TID_IO) == id_;
  }
  bool PostTask(CefRefPtr<CefTask> task) override { return CefPostTask(id_, task); }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    return CefPostDelayedTask(id_, task, delay_ms);
  }

 private:
  CefThreadId id_;
  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};
}  // namespace

// Threads other than the runtime's own two get null.
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  if (cef_impl::OnUiThread()) return new TaskRunnerImpl(TID_UI);
  if (cef_impl::OnIoThread()) return new TaskRunnerImpl(TID_IO);
  return nullptr;
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
  if (!S().started || threadId == TID_RENDERER) return nullptr;
  return new TaskRunnerImpl(threadId);
}

bool CefBeginTracing(const CefString& categories, CefRefPtr<CefCompletionCallback> callback) {
  {
    std::lock_guard<std::mutex> l(S().mu);
    if (!S().started || S().tracing.running) return false;
    S().tracing.running = true;
    S().tracing.categories = categories.ToString();
    S().tracing.events.clear();
  }
  if (callback) cef_impl::PostUiTask([callback] { callback->OnComplete(); });
  return true;
}

// Takes the events out under the lock, which also stops recording, then writes the file on the IO
// thread and reports back on the UI thread.
bool CefEndTracing(const CefString& tracing_file, CefRefPtr<CefEndTracingCallback> callback) {
  cef_impl::Tracing trace;
  {
    std::lock_guard<std::mutex> l(S().mu);
    if (!S().started || !S().tracing.running) return false;
    trace = std::move(S().tracing);
    S().tracing = {};
  }
  std::string path = tracing_file.ToString();
  if (path.empty()) {
    char name[] = "/tmp/cef-trace-XXXXXX.json";
    // An array, because mkstemps writes the chosen name into it; 5 is the length of the ".json"
    // suffix.
    int fd = mkstemps(name, 5);
    if (fd < 0) return false;
    close(fd);
    path = name;
  }
  return cef_impl::PostIoTask([trace = std::move(trace), path, callback] {
    std::ofstream out(path, std::ios::trunc);
    out << "{\"traceEvents\":[";
    for (size_t i = 0; i < trace.events.size(); ++i) out << (i ? "," : "") << trace.events[i];
    out << "],\"metadata\":{\"categories\":\"" << cef_impl::JsonEscape(trace.categories) << "\"}}\n";
    out.close();
    if (callback) cef_impl::PostUiTask([callback, path] { callback->OnEndTracingComplete(path); });
  });
}

int64_t CefNowFromSystemTraceTime() { return static_cast<int64_t>(cef_impl::NowMicros()); }

namespace cef_standin {

// An empty handler brings back the default of printing and aborting.
void SetCheckFailureHandler(CheckFailureHandler handler) {
  std::lock_guard<std::mutex> l(cef_impl::CheckLock());
  cef_impl::CheckHandler() = std::move(handler);
}

int GetRemoteDebuggingPortForTesting() { return S().devtools_port; }

int CountOpenBrowsers() { return cef_impl::OpenBrowserCount(); }

bool PageLoadedInWindowForTesting(CefWindowHandle window) { return cef_impl::PageLoadedIn(window); }

// True once a task is due, one was queued after the call began, or the runtime is not running.
// PostUiTask wakes the wait, and the condition is tested again at the timeout, so a delayed task
// that has come due by then counts.
bool WaitForUiWorkForTesting(int timeout_ms) {
  std::unique_lock<std::mutex> l(S().mu);
  uint64_t seen = S().ui_tasks.LastSeq();
  auto ready = [&] {
    return S().ui_tasks.EarliestDue() <= GetTickCount64() || S().ui_tasks.LastSeq() != seen || !S().started;
  };
  return S().ui_cv.wait_for(l, std::chrono::milliseconds(timeout_ms), ready);
}

}  // namespace cef_standin
