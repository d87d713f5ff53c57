// A base that gives an object its own mutex.
#pragma once

#include <mutex>

namespace norvik::thread {

class Lockable {
 public:
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }

 protected:
  Lockable() = default;
  ~Lockable() = default;

 private:
  mutable std::mutex mutex_;
};

}  // namespace norvik::thread
