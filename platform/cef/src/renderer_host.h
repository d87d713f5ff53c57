// The browser process's side of one render process: launching it, the channel, and its end.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cef_values.h"
#include "channel.h"
#include "task_record.h"

namespace cef_impl {

class RendererHost : public std::enable_shared_from_this<RendererHost> {
 public:
  // UI thread: what the host reports, each on the UI thread.
  struct Events {
    std::function<void(const Frame&)> on_frame;              // a checked frame for this browser
    std::function<void(cef_termination_status_t)> on_ended;  // the process died or was cut off
  };

  // UI thread. Launches the subprocess for |browser_id| (OnBeforeChildProcessLaunch first); null when it
  // cannot be started. Begin starts the channel. The start-up information is gathered on the IO thread and
  // sent before any other frame.
  static std::shared_ptr<RendererHost> Launch(int browser_id, Events events);

  // Sets what an end reports, then starts the channel (until then nothing is read).
  void SetEndHandler(std::function<void(cef_termination_status_t)> on_ended) {
    events_.on_ended = std::move(on_ended);
  }
  void Begin();
  // Any thread, never waiting on the render process: the frame is queued and written as the channel takes
  // it (frames sent before the start-up frame wait for it). A render process that leaves more than
  // kMaxQueuedBytes unread is cut off. False once the channel is closed or cut off.
  bool Send(uint8_t kind, CefRefPtr<CefProcessMessage> message);
  // The browser closed: the channel is closed once the queued frames are written and the process left to
  // exit; no end is reported, but a task it has run for kRendererBusyAtCloseMs or more is.
  void Close();
  // Shutdown: kills the process and waits for it, reporting only such a task.
  void Kill();
  // Any thread: the page the browser sent last, for the report of a process that stops answering.
  void SetPage(const std::string& url);
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& argv() const { return argv_; }
  bool alive() const { return !ended_; }

 private:
  RendererHost(int browser_id, Events events) : browser_id_(browser_id), events_(std::move(events)) {}
  void Start();
  void OnReadable();
  void OnWritable();
  // Writes what the channel takes now and watches for room for the rest; with mu_ held.
  void FlushLocked();
  // Closes the descriptor and drops what is queued; with mu_ held.
  void CloseLocked();
  void End(bool cut_off, const char* why);
  // Reaps the ended process without waiting for it, then reports its end.
  void Reap(bool killed, uint64_t since_ms);
  void CheckStall();
  // IO thread: the watch over the task the render process runs.
  void WatchTasks();
  // The line in the runtime's log and the hook's call for a task that has run too long.
  void ReportTask(const RunningTask& task, bool at_close);
  // Closing and shutdown, once: the task the process is left in.
  void CheckTaskAtClose();
  // UI thread: a frame read was handled. IO thread: reading again once the UI thread has caught up.
  void FrameTaken();
  void ResumeReading();

  const int browser_id_;
  Events events_;
  pid_t pid_ = 0;
  int fd_ = -1;
  std::vector<std::string> argv_;
  std::mutex mu_;
  bool ready_ = false;
  bool closed_ = false;  // no more frames are taken
  bool fd_open_ = true;  // until End
  bool write_watched_ = false;
  bool shut_when_written_ = false;
  // Frames not yet taken by the channel; the first may be partly written (out_offset_ bytes of it).
  std::deque<std::vector<uint8_t>> out_;
  size_t out_offset_ = 0;
  size_t out_bytes_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<bool> quiet_{false};
  bool reaped_ = false;  // with mu_
  // IO thread: the frames read, and since when (on the runtime's clock) a frame waits to be completed.
  FrameReader reader_;
  bool partial_ = false;
  // Frames read and not yet handled on the UI thread; beyond kMaxFramesOnUi reading waits (IO thread)
  // until half of them are.
  std::atomic<int> frames_on_ui_{0};
  bool reading_paused_ = false;
  uint64_t partial_since_ms_ = 0;
  bool stall_check_posted_ = false;
  // The render thread's current task; its time is processor time, which a loaded machine does not
  // inflate. Made before the process is launched.
  TaskRecordView tasks_;
  // IO thread: the task reported as not returning (its start; zero when none) and its time when last seen.
  int64_t reported_task_ = 0;
  int64_t reported_task_ms_ = 0;
  std::atomic<bool> close_checked_{false};
  std::string page_;  // with mu_
};

}  // namespace cef_impl
