// Per-thread message queues: posted and sent messages, cross-thread SendMessageW, timers and hooks.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "internal.h"
#include "win32_standin.h"

namespace w32 {
namespace {

// An entry holds only a due time, and no WM_TIMER waits in a list for it: Retrieve builds the
// message when a reader finds the entry due. However many periods went by unread, that gives one
// message.
struct TimerRecord {
  HWND hwnd;
  UINT_PTR id;
  DWORD thread;
  // The interval as the caller gave it, kept beside the clamped one in elapse so that GetTimerInfo
  // and ThreadTimers can report both.
  UINT requested;
  UINT elapse;
  // When set, its address travels in the lParam of WM_TIMER and DispatchMessageW calls it in place
  // of the window procedure.
  TIMERPROC proc;
  uint64_t due;  // microseconds
};

struct HookRecord {
  HHOOK handle;
  int type;
  HOOKPROC proc;
  // Zero makes the hook apply to every thread. RemoveThreadStateLocked compares exact ids, so such
  // a hook outlives the thread that installed it.
  DWORD thread;
};

// Shared by all threads, so touch it only with UserLock() held; functions whose names end in
// Locked expect the caller to hold it already. The lock is a plain std::mutex that one thread must
// not take twice. Window, hook and timer procedures therefore have to run with it released, since
// they may call back into these functions.
struct QueueTable {
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> byThread;
  std::vector<TimerRecord> timers;
  std::vector<HookRecord> hooks;  // newest last
  // Ids for timers without a window are handed out downwards: 0x7FF0, then 0x7FEF, passing over
  // those in use.
  UINT_PTR nextTimerId = 0x7FF0;
  uintptr_t nextHook = 0x20010;
};

// Allocated once and never deleted, so a ThreadHolder destroyed while the process exits still
// finds the table.
QueueTable& Queues() {
  static QueueTable* table = new QueueTable;
  return *table;
}

// Marking the undelivered sent messages as done releases the threads blocked in SendInternal,
// which would otherwise wait for a reply that nobody is left to give. Erasing the queue from
// byThread makes later posts to this thread fail.
void ThreadGone(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard lock(UserLock());
  q->alive = false;
  for (auto& s : q->sent) {
    s->done = true;
    if (s->sender) s->sender->cv.notify_all();
  }
  q->sent.clear();
  q->posted.clear();
  q->input.clear();
  Queues().byThread.erase(q->thread);
  RemoveThreadStateLocked(q->thread);
  DropThreadWindowsLocked(q->thread);
}

// Set once the thread's holder is destroyed: objects destroyed later on that thread (process-wide
// statics at exit) must not reach the holder again.
thread_local bool tQueueGone = false;

// Its destructor ends the queue when the thread exits. A thread that never called CurrentQueue has
// no queue here, and nothing is undone for it.
struct ThreadHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadHolder() {
    if (queue) ThreadGone(queue);
    tQueueGone = true;
  }
};
thread_local ThreadHolder tHolder;

// Delivers the messages other threads sent to this one; true when there was any.
bool ProcessSentLocked(const std::shared_ptr<ThreadQueue>& q, std::unique_lock<std::mutex>& lock) {
  bool any = false;
  // The lock is released during each call, so the list is tested afresh every round and messages
  // that came in meanwhile are delivered too.
  while (!q->sent.empty()) {
    auto s = q->sent.front();
    // Removed before the call: if the window procedure sends or reads messages itself, a nested
    // ProcessSentLocked would otherwise deliver this one a second time.
    q->sent.pop_front();
    any = true;
    // A count and not a flag, because these calls nest. Two levels deep it is 2, and InSendMessage
    // stays true until both have returned.
    ++q->inSend;
    lock.unlock();
    LRESULT result = 0;
    try {
      result = CallCurrentProc(s->hwnd, s->message, s->wParam, s->lParam);
    } catch (...) {
      // An exception from the window procedure must still release the sender, or it would go on
      // waiting. Taking the lock again first also gives the caller back its lock in the state it
      // was in on entry.
      lock.lock();
      --q->inSend;
      s->done = true;
      if (s->sender) s->sender->cv.notify_all();
      throw;
    }
    lock.lock();
    --q->inSend;
    s->done = true;
    s->result = result;
    // There is no sender for SendNotifyMessageW, where nobody waits for the result.
    if (s->sender) s->sender->cv.notify_all();
  }
  return any;
}

// A null filter accepts every window as well as thread messages, while -1 accepts only messages
// without a window. The range 0 to 0 means no range; otherwise both ends count, so 0x100 to 0x108
// accepts 0x108 but not 0x109.
bool MatchesFilter(HWND msgHwnd, UINT message, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (msgHwnd) return false;
  } else if (filter && msgHwnd != filter) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// Gives the earliest timer the filter allows even if it is not due yet, because Retrieve also uses
// it to limit its sleep. The pointer leads into the timers vector, so it holds only until that
// vector changes and must not be used once the lock is released.
TimerRecord* NextTimerLocked(DWORD thread, HWND filter, UINT min, UINT max) {
  TimerRecord* best = nullptr;
  for (auto& t : Queues().timers) {
    if (t.thread != thread || !MatchesFilter(t.hwnd, WM_TIMER, filter, min, max)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  return best;
}

// Searches downwards from startIndex - 1, so the newest hook comes first: start 3 looks at 2, 1
// and 0. One procedure runs at most, and older hooks get their turn only if it calls
// CallNextHookEx. Without a match the result is 0.
LRESULT CallHook(size_t startIndex, int type, DWORD thread, int code, WPARAM wParam, LPARAM lParam) {
  HOOKPROC proc = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto& hooks = Queues().hooks;
    for (size_t i = startIndex; i-- > 0;) {
      if (hooks[i].type == type && (hooks[i].thread == thread || hooks[i].thread == 0)) {
        proc = hooks[i].proc;
        break;
      }
    }
  }
  // The lock is released by now, as it must be for a procedure that calls CallNextHookEx, which
  // locks again.
  return proc ? proc(code, wParam, lParam) : 0;
}

// The hooks get the caller's own MSG and may change it before GetMessageW or PeekMessageW returns;
// wParam tells them whether the message was removed or only peeked at.
void RunGetMessageHooks(MSG* msg, UINT removeFlag) {
  size_t count;
  {
    std::lock_guard lock(UserLock());
    count = Queues().hooks.size();
  }
  if (count)
    CallHook(count, WH_GETMESSAGE, GetCurrentThreadId(), HC_ACTION, removeFlag,
             reinterpret_cast<LPARAM>(msg));
}

// kQuit stands for the pending quit flag. A WM_QUIT that was posted like any other message comes
// back as kMessage.
enum class Got { kNone, kMessage, kQuit, kError };

// Each pass tries the sources in a fixed order: sent messages, posted messages, input, the quit
// flag, WM_PAINT, then due timers. A timer is thus reported only when nothing ahead of it
// qualifies. If a pass finds nothing, the call returns kNone or, with wait set, sleeps and starts
// the whole pass over.
Got Retrieve(MSG* out, HWND filter, UINT min, UINT max, UINT flags, bool wait) {
  auto q = CurrentQueue();
  bool remove = flags & PM_REMOVE;
  std::unique_lock lock(UserLock());
  // The value -1 selects thread messages and names no window, so it must skip the window lookup.
  if (filter && filter != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !FindWindowLocked(filter)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return Got::kError;
  }
  for (;;) {
    lock.unlock();
    RouteRawInput();
    lock.lock();
    // The handlers ran with the lock released and may have changed the queue or the windows, so
    // the pass restarts until no sent message is left.
    if (ProcessSentLocked(q, lock)) continue;
    // WaitMessage compares with these two values. Whatever arrived or fell due up to here counts
    // as seen, even if the filter below passes over it.
    q->arrivalsSeen = q->arrivals;
    q->lookedAt = NowMicros();
    // The first message of |list| the filter accepts; messages whose window is gone are dropped.
    auto take = [&](auto& list) {
      for (auto it = list.begin(); it != list.end();) {
        if (it->msg.hwnd && !FindWindowLocked(it->msg.hwnd)) {
          it = list.erase(it);
          continue;
        }
        // A rejected message keeps its place for a later call with another filter.
        if (!MatchesFilter(it->msg.hwnd, it->msg.message, filter, min, max)) {
          ++it;
          continue;
        }
        *out = it->msg;
        // MSG is not used to carry the extra info, so it is kept on the queue for
        // GetMessageExtraInfo, as the time is for GetMessageTime.
        q->extraInfo = it->extraInfo;
        q->lastTime = out->time;
        if (remove) list.erase(it);
        return true;
      }
      return false;
    };
    bool isInput = false;
    // Input comes after every posted message, as the system's raw input does.
    if (take(q->posted) || (isInput = take(q->input))) {
      lock.unlock();
      // The thread's key state moves on when input is taken out, not when it arrives, so peeking
      // without PM_REMOVE leaves it as it was.
      if (isInput && remove) UpdateThreadKeyState(*out);
      RunGetMessageHooks(out, remove ? PM_REMOVE : PM_NOREMOVE);
      return Got::kMessage;
    }
    // The filter is not applied here: a pending quit also reaches a reader that asked for one
    // window or one message range.
    if (q->quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, NowTicks(), {0, 0}};
      q->extraInfo = 0;
      if (remove) q->quit = false;
      lock.unlock();
      RunGetMessageHooks(out, remove ? PM_REMOVE : PM_NOREMOVE);
      return Got::kQuit;
    }
    // WM_PAINT stays until the window validates its update region.
    if (HWND painted = NextPaintWindowLocked(q->thread);
        painted && MatchesFilter(painted, WM_PAINT, filter, min, max)) {
      *out = MSG{painted, WM_PAINT, 0, 0, NowTicks(), {0, 0}};
      q->lastTime = out->time;
      q->extraInfo = 0;
      lock.unlock();
      RunGetMessageHooks(out, remove ? PM_REMOVE : PM_NOREMOVE);
      return Got::kMessage;
    }
    uint64_t now = NowMicros();
    TimerRecord* timer = NextTimerLocked(q->thread, filter, min, max);
    if (timer && timer->due <= now) {
      *out = MSG{timer->hwnd,
                 WM_TIMER,
                 timer->id,
                 reinterpret_cast<LPARAM>(timer->proc),
                 static_cast<DWORD>(now / 1000),
                 {0, 0}};
      q->lastTime = out->time;
      q->extraInfo = 0;
      // The next period counts from now and not from the old due time. A 100 ms timer due at 1000
      // ms but read at 1350 ms is next due at 1450 ms. Without removal it stays due, and the next
      // call reports it again.
      if (remove) timer->due = now + uint64_t{timer->elapse} * 1000;
      lock.unlock();
      RunGetMessageHooks(out, remove ? PM_REMOVE : PM_NOREMOVE);
      return Got::kMessage;
    }
    if (!wait) return Got::kNone;
    // A timer found here is due later than now, so the unsigned subtraction cannot wrap. Under the
    // manual clock real time says nothing about due, so the thread sleeps until it is notified.
    if (timer && !win32_standin::IsManualClock()) {
      q->cv.wait_for(lock, std::chrono::microseconds(timer->due - now));
    } else {
      q->cv.wait(lock);
    }
  }
}

// Both steps after the push matter: WaitMessage detects new messages by the arrivals count, and
// the notify wakes a thread asleep in Retrieve.
void PushPostedLocked(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT message, WPARAM wParam,
                      LPARAM lParam, LPARAM extraInfo) {
  q->posted.push_back({MSG{hwnd, message, wParam, lParam, NowTicks(), {0, 0}}, extraInfo});
  ++q->arrivals;
  q->cv.notify_all();
}

}  // namespace

// Fills the separate list that Retrieve reads after the posted one and whose messages update the
// key state when removed.
void PostInputLocked(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT message, WPARAM wParam,
                     LPARAM lParam, LPARAM extraInfo) {
  q->input.push_back({MSG{hwnd, message, wParam, lParam, NowTicks(), {0, 0}}, extraInfo});
  ++q->arrivals;
  q->cv.notify_all();
}

void PostWithExtraInfoLocked(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM lParam, LPARAM extraInfo) {
  PushPostedLocked(q, hwnd, message, wParam, lParam, extraInfo);
}

// The first call on a thread takes UserLock() to register the queue, so call this before locking,
// as the functions here do.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  // A bool needs no destructor, so it can still be read after tHolder is gone. Each call then gets
  // a fresh queue that is not in the table: other threads cannot find it, and its contents go with
  // the last reference.
  if (tQueueGone) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = GetCurrentThreadId();
    q->alive = false;
    return q;
  }
  if (!tHolder.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = GetCurrentThreadId();
    std::lock_guard lock(UserLock());
    Queues().byThread[q->thread] = q;
    tHolder.queue = q;
  }
  return tHolder.queue;
}

std::shared_ptr<ThreadQueue> FindQueueLocked(DWORD thread) {
  auto& m = Queues().byThread;
  auto it = m.find(thread);
  return it == m.end() ? nullptr : it->second;
}

// The waiting loops in Retrieve, WaitMessage and SendInternal check their conditions again after
// each wake, so a thread with nothing to do goes back to sleep.
void NotifyAllQueuesLocked() {
  for (auto& [id, q] : Queues().byThread) q->cv.notify_all();
}

void RemoveWindowTimersLocked(HWND hwnd) {
  auto& t = Queues().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const TimerRecord& r) { return r.hwnd == hwnd; }), t.end());
}

void RemoveThreadStateLocked(DWORD thread) {
  auto& t = Queues().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const TimerRecord& r) { return r.thread == thread; }),
          t.end());
  auto& h = Queues().hooks;
  h.erase(std::remove_if(h.begin(), h.end(), [&](const HookRecord& r) { return r.thread == thread; }),
          h.end());
}

// A window of the calling thread gets a direct call that bypasses the queue. For another thread's
// window the message is queued there and the caller blocks until it is answered or that thread
// ends.
LRESULT SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto me = CurrentQueue();
  std::unique_lock lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread == me->thread) {
    WNDPROC proc = w->proc;
    // Released before the call, since the window procedure may send, post or set timers, each of
    // which takes the lock again.
    lock.unlock();
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
  }
  auto target = FindQueueLocked(w->thread);
  if (!target || !target->alive) return 0;
  // Passing this queue as the sender lets the target wake it. Shared ownership keeps the record
  // alive after the target has dropped its own reference, because the result is read here later.
  auto s = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, me});
  target->sent.push_back(s);
  target->cv.notify_all();
  // While waiting for the reply this thread still answers messages sent to it, so two threads that
  // send to each other do not deadlock.
  while (!s->done && target->alive) {
    // The wait is on this thread's own cv, where both the reply and messages sent to this thread
    // are signalled. Posts and input wake it too, hence the loop.
    if (!ProcessSentLocked(me, lock)) me->cv.wait(lock);
  }
  return s->result;
}

}  // namespace w32

using namespace w32;

namespace win32_standin {
// A window's timer is found from any thread, but a timer without a window only from the thread
// that set it.
TimerInfo GetTimerInfo(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(UserLock());
  DWORD me = GetCurrentThreadId();
  for (auto& t : Queues().timers) {
    if (t.hwnd == hwnd && t.id == id && (hwnd || t.thread == me)) {
      return {true, t.hwnd, t.id, t.requested, t.elapse, t.thread};
    }
  }
  return {};
}

std::vector<TimerInfo> ThreadTimers() {
  std::lock_guard lock(UserLock());
  DWORD me = GetCurrentThreadId();
  std::vector<TimerInfo> out;
  for (auto& t : Queues().timers) {
    if (t.thread == me) out.push_back({true, t.hwnd, t.id, t.requested, t.elapse, t.thread});
  }
  return out;
}

int CountTimers(HWND hwnd) {
  std::lock_guard lock(UserLock());
  DWORD me = GetCurrentThreadId();
  int n = 0;
  for (auto& t : Queues().timers) n += t.hwnd == hwnd && (hwnd || t.thread == me);
  return n;
}
}  // namespace win32_standin

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window this becomes a thread message in the caller's own queue.
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  std::lock_guard lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  auto q = w ? FindQueueLocked(w->thread) : nullptr;
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  PushPostedLocked(q, hwnd, message, wParam, lParam, 0);
  return TRUE;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hwnd, message, wParam, lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a thread itself can create its queue. Posting to another thread that has none yet fails
  // with ERROR_INVALID_THREAD_ID.
  if (threadId == GetCurrentThreadId()) CurrentQueue();
  std::lock_guard lock(UserLock());
  auto q = FindQueueLocked(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  PushPostedLocked(q, nullptr, message, wParam, lParam, 0);
  return TRUE;
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendInternal(hwnd, message, wParam, lParam);
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendInternal(hwnd, message, wParam, lParam);
}

// Within one thread the window procedure has already run when this returns. Across threads it
// queues the message without a sender and does not wait, so the procedure's result is dropped.
BOOL WINAPI SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto me = CurrentQueue();
  std::unique_lock lock(UserLock());
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->thread == me->thread) {
    WNDPROC proc = w->proc;
    lock.unlock();
    if (proc) proc(hwnd, message, wParam, lParam);
    return TRUE;
  }
  auto target = FindQueueLocked(w->thread);
  if (!target) return FALSE;
  target->sent.push_back(std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, nullptr}));
  target->cv.notify_all();
  return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // FALSE is decided from the message as the hooks left it, so a posted WM_QUIT ends a message
  // loop just as the quit flag does. The error value -1 is not zero, so a loop that tests only for
  // zero would carry on.
  switch (Retrieve(msg, hwnd, filterMin, filterMax, PM_REMOVE, true)) {
    case Got::kError:
      return -1;
    default:
      return msg->message == WM_QUIT ? FALSE : TRUE;
  }
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A filter window that does not exist gives FALSE like an empty queue; the difference shows only
  // in the last error.
  Got got = Retrieve(msg, hwnd, filterMin, filterMax, removeMsg, false);
  return got == Got::kMessage || got == Got::kQuit;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a timer procedure that is still registered for this timer is called.
    TIMERPROC proc = nullptr;
    {
      std::lock_guard lock(UserLock());
      DWORD me = GetCurrentThreadId();
      for (auto& t : Queues().timers) {
        // The procedure address has to match as well, so a message read before KillTimer, or
        // before SetTimer gave the timer another procedure, calls nothing.
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.thread == me &&
            reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
          proc = t.proc;
        }
      }
    }
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(UserLock());
    auto w = FindWindowLocked(msg->hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A window procedure runs on the thread that owns the window, so a message for another
    // thread's window is refused here.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

// The character follows the thread's key state as the message's reader sees it: Shift and Caps Lock.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Retrieve takes posted messages before input, so the character is read ahead of keys still
  // waiting in the input list. A key without a character posts nothing, yet the result is TRUE.
  if (UINT ch = CharForThreadKey(static_cast<UINT>(msg->wParam)))
    PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
  return TRUE;
}

// Sets a flag instead of queuing a message, so matching messages already waiting are read first. A
// second call before the flag is read replaces the exit code.
void WINAPI PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  q->quit = true;
  q->quitCode = exitCode;
  ++q->arrivals;
  q->cv.notify_all();
}

BOOL WINAPI WaitMessage(void) {
  auto q = CurrentQueue();
  RouteRawInput();
  std::unique_lock lock(UserLock());
  for (;;) {
    // Handling a sent message counts as the new input WaitMessage waits for.
    if (ProcessSentLocked(q, lock)) return TRUE;
    // What counts is news since the last look, not whether the lists are empty. If arrivals stood
    // at 5 then and still does, the call sleeps even with unread messages left.
    if (q->arrivals != q->arrivalsSeen) return TRUE;
    // A timer already due at the last look was seen then; the next one to fall due is new input.
    uint64_t now = NowMicros();
    const TimerRecord* timer = nullptr;
    for (auto& t : Queues().timers) {
      // With the last look at 2000 microseconds, a timer due at 1500 is passed over and one due at
      // 2600 ends the wait.
      if (t.thread == q->thread && t.due > q->lookedAt && (!timer || t.due < timer->due)) timer = &t;
    }
    if (timer && timer->due <= now) return TRUE;
    if (timer && !win32_standin::IsManualClock()) {
      q->cv.wait_for(lock, std::chrono::microseconds(timer->due - now));
    } else {
      q->cv.wait(lock);
    }
  }
}

BOOL WINAPI InSendMessage(void) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  return q->inSend > 0;
}

LPARAM WINAPI GetMessageExtraInfo(void) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  return q->extraInfo;
}

LPARAM WINAPI SetMessageExtraInfo(LPARAM extraInfo) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  LPARAM old = q->extraInfo;
  q->extraInfo = extraInfo;
  return old;
}

LONG WINAPI GetMessageTime(void) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  return static_cast<LONG>(q->lastTime);
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC proc) {
  auto q = CurrentQueue();
  std::lock_guard lock(UserLock());
  if (hwnd) {
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Timers belong to the window's thread; other threads cannot set them.
    if (w->thread != q->thread) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  UINT effective = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  // Widened before multiplying: 5,000,000 ms makes 5,000,000,000 microseconds, more than 32 bits
  // can hold.
  uint64_t due = NowMicros() + uint64_t{effective} * 1000;
  auto& timers = Queues().timers;
  for (auto& t : timers) {
    // The same window, id and thread restart the existing timer instead of adding a second. A null
    // window with id 0 is kept from matching, so that request creates a new timer each time.
    if (t.hwnd == hwnd && t.id == idEvent && t.thread == q->thread && (hwnd || idEvent)) {
      t.requested = elapse;
      t.elapse = effective;
      t.proc = proc;
      t.due = due;
      q->cv.notify_all();
      return hwnd ? (idEvent ? idEvent : 1) : idEvent;
    }
  }
  UINT_PTR id = idEvent;
  if (!hwnd) {
    do {
      // A new timer without a window ignores the requested id, so the caller must keep the
      // returned one. The check covers such timers of all threads.
      id = Queues().nextTimerId--;
    } while (std::any_of(timers.begin(), timers.end(), [&](auto& t) { return !t.hwnd && t.id == id; }));
  }
  timers.push_back({hwnd, id, q->thread, elapse, effective, proc, due});
  q->cv.notify_all();
  // Zero means failure, so a window timer with id 0 reports 1. The stored id stays 0, and
  // KillTimer compares with that.
  return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR idEvent) {
  DWORD me = GetCurrentThreadId();
  std::lock_guard lock(UserLock());
  if (hwnd) {
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread != me) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  auto& timers = Queues().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerRecord& t) {
    return t.hwnd == hwnd && t.id == idEvent && t.thread == me;
  });
  if (it == timers.end()) {
    SetLastError(ERROR_INVALID_TIMER_ID);
    return FALSE;
  }
  timers.erase(it);
  return TRUE;
}

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  if (idHook < WH_MSGFILTER || idHook > WH_MOUSE_LL) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  // A thread hooking itself may not have a queue yet, and the lookup below would then refuse its
  // own id.
  if (threadId == GetCurrentThreadId()) CurrentQueue();
  std::lock_guard lock(UserLock());
  if (threadId && !FindQueueLocked(threadId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& qs = Queues();
  HHOOK handle = reinterpret_cast<HHOOK>(qs.nextHook);
  // Handles run 0x20010, 0x20012 and so on and are not handed out again after unhooking, so an old
  // handle does not match a newer hook.
  qs.nextHook += 2;
  // Appending keeps the order that CallHook's downward search relies on to reach the newest hook
  // first.
  qs.hooks.push_back({handle, idHook, proc, threadId});
  return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard lock(UserLock());
  auto& h = Queues().hooks;
  auto it = std::find_if(h.begin(), h.end(), [&](const HookRecord& r) { return r.handle == hook; });
  if (it == h.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  h.erase(it);
  return TRUE;
}

// The handle's position is the start of the search, which leaves out the hook itself and
// everything newer. If the hook has been removed in the meantime, the chain ends with 0.
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  size_t index = 0;
  int type = 0;
  {
    std::lock_guard lock(UserLock());
    auto& h = Queues().hooks;
    auto it = std::find_if(h.begin(), h.end(), [&](const HookRecord& r) { return r.handle == hook; });
    if (it == h.end()) return 0;
    index = static_cast<size_t>(it - h.begin());
    type = it->type;
  }
  return CallHook(index, type, GetCurrentThreadId(), code, wParam, lParam);
}
