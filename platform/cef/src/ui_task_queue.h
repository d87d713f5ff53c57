// The UI thread's task queue: tasks ordered by due time, then by the order they were posted. Not
// locked: the runtime holds its lock around every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace cef_impl {

class UiTaskQueue {
 public:
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

  // Queues |fn| to run once the clock reached |due_ms|; returns its sequence number.
  uint64_t Push(uint64_t due_ms, std::function<void()> fn) {
    heap_.push_back({due_ms, ++seq_, std::move(fn)});
    std::push_heap(heap_.begin(), heap_.end(), Later);
    return seq_;
  }
  // Takes the first task when it is due by |now_ms| and was posted no later than |last_seq|.
  bool TakeDue(uint64_t now_ms, uint64_t last_seq, std::function<void()>& fn) {
    if (heap_.empty() || heap_.front().due_ms > now_ms || heap_.front().seq > last_seq) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    fn = std::move(heap_.back().fn);
    heap_.pop_back();
    return true;
  }
  // The due time of the first task, kNone when there is none.
  uint64_t EarliestDue() const { return heap_.empty() ? kNone : heap_.front().due_ms; }
  uint64_t LastSeq() const { return seq_; }
  size_t Size() const { return heap_.size(); }
  // Hands every task over (to be destroyed outside the caller's lock).
  std::vector<std::function<void()>> TakeAll() {
    std::vector<std::function<void()>> all;
    all.reserve(heap_.size());
    for (auto& t : heap_) all.push_back(std::move(t.fn));
    heap_.clear();
    return all;
  }

 private:
  struct Task {
    uint64_t due_ms;
    uint64_t seq;
    std::function<void()> fn;
  };
  // The heap keeps its earliest task in front.
  static bool Later(const Task& a, const Task& b) {
    return a.due_ms != b.due_ms ? a.due_ms > b.due_ms : a.seq > b.seq;
  }

  std::vector<Task> heap_;
  uint64_t seq_ = 0;
};

}  // namespace cef_impl
