// Window timers on a hidden message-only window; ticks find their timer through a window property.
#include "norvik/timer.h"

#include <windows.h>

#include <atomic>
#include <cmath>

#include "norvik/spin_lock.h"
#include "norvik/system_interfaces.h"

namespace norvik::thread {
namespace {

const char kProperty[] = "norvik.timer";
constexpr UINT_PTR kTimerId = 1;

struct TimerWindowRecord;

class TimerImpl : public Timer {
 public:
  TimerImpl() {
    window_ = CreateWindowInActivationContext(0, u"Static", nullptr, WS_DISABLED, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, nullptr, nullptr);
  }
  ~TimerImpl() override;

  void Attach(const std::shared_ptr<TimerImpl>& self);
  void Start(double seconds) override;
  void Stop() override;
  bool IsRunning() const override { return running_.load(); }
  void FireTimer() { Fire(); }

 private:
  static void CALLBACK TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

  HWND window_ = nullptr;
  std::atomic<bool> running_{false};
  // Owned here, not through the property: a window that went first (its thread ended) leaves no
  // record behind.
  std::unique_ptr<TimerWindowRecord> record_;
};

struct TimerWindowRecord {
  std::weak_ptr<TimerImpl> timer;
};

void TimerImpl::Attach(const std::shared_ptr<TimerImpl>& self) {
  self_ = self;
  if (!window_) return;
  record_ = std::make_unique<TimerWindowRecord>(TimerWindowRecord{self});
  SetPropA(window_, kProperty, record_.get());
}

// Milliseconds for the 32-bit elapse, rounded half up; -1 when the period has no meaning.
int64_t ElapseOf(double seconds) {
  if (std::isnan(seconds) || seconds < 0) return -1;
  double ms = seconds * 1000.0 + 0.5;
  if (!(ms < double(USER_TIMER_MAXIMUM))) return USER_TIMER_MAXIMUM;  // too long (or infinite) for the elapse
  return static_cast<int64_t>(ms);
}

void TimerImpl::Start(double seconds) {
  if (!window_) return;
  auto lock = Lock();
  if (running_) KillTimer(window_, kTimerId);
  int64_t elapse = ElapseOf(seconds);
  if (elapse < 0) {
    running_ = false;
    return;
  }
  running_ = SetTimer(window_, kTimerId, static_cast<UINT>(elapse), TimerProc) != 0;
}

void TimerImpl::Stop() {
  auto lock = Lock();
  if (window_ && running_) KillTimer(window_, kTimerId);
  running_ = false;
}

TimerImpl::~TimerImpl() {
  if (!window_) return;
  try {
    {
      AddressSpinLockGuard guard(reinterpret_cast<uintptr_t>(window_));
      RemovePropA(window_, kProperty);
      record_.reset();
    }
    if (running_) KillTimer(window_, kTimerId);
    if (GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window_);
    } else {
      SendNotifyMessageW(window_, WM_CLOSE, 0, 0);
    }
  } catch (...) {
  }
}

void CALLBACK TimerImpl::TimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  try {
    std::shared_ptr<TimerImpl> timer;
    {
      AddressSpinLockGuard guard(reinterpret_cast<uintptr_t>(hwnd));
      if (auto* record = static_cast<TimerWindowRecord*>(GetPropA(hwnd, kProperty)))
        timer = record->timer.lock();
    }
    if (timer) timer->FireTimer();
    // A timer whose last outside reference is gone ends here, after its handler returned.
  } catch (...) {
  }
}

}  // namespace

TimerOwner::~TimerOwner() = default;
Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::Create() {
  auto timer = std::make_shared<TimerImpl>();
  timer->Attach(timer);
  return timer;
}

void Timer::SetHandler(const std::shared_ptr<TimerOwner>& owner, Handler handler) {
  auto lock = Lock();
  owner_ = owner;
  ownerGiven_ = owner != nullptr;
  handler_ = std::move(handler);
}

void Timer::Fire() {
  std::shared_ptr<TimerOwner> owner;
  Handler handler;
  {
    auto lock = Lock();
    owner = owner_.lock();
    if (!ownerGiven_ || owner) handler = handler_;
  }
  if (!handler) return;
  auto self = self_.lock();
  try {
    handler(self);
  } catch (...) {
  }
  // The owner stays alive until the handler returned.
}

}  // namespace norvik::thread
