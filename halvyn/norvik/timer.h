// A periodic timer that fires on its creating thread through that thread's message loop.
#pragma once

#include <functional>
#include <memory>

#include "norvik/lockable.h"

namespace norvik::thread {

// An object whose timer handler should stop when the object goes away passes itself as the owner.
class TimerOwner {
 public:
  virtual ~TimerOwner();
};

class Timer : public Lockable {
 public:
  using Handler = std::function<void(const std::shared_ptr<Timer>&)>;

  // Call on the thread that is to receive the ticks.
  static std::shared_ptr<Timer> Create();
  virtual ~Timer();

  // Any thread; the next tick uses the new owner and handler. With an owner given, ticks call the
  // handler only while the owner is alive.
  void SetHandler(const std::shared_ptr<TimerOwner>& owner, Handler handler);

  // On the creating thread. The period is rounded to whole milliseconds; the system raises it to its
  // minimum of 10 ms. A negative or NaN period stops the timer; periods beyond the system's maximum
  // (an infinite one included) run at that maximum.
  virtual void Start(double seconds) = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;

 protected:
  Timer() = default;
  void Fire();

  std::weak_ptr<Timer> self_;

 private:
  bool ownerGiven_ = false;
  std::weak_ptr<TimerOwner> owner_;
  Handler handler_;
};

}  // namespace norvik::thread
