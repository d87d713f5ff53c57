// A C-heap block that grows in granularity steps, doubling while it is small.
#pragma once

#include <cstddef>

namespace norvik::serialize {

class GrowableBuffer {
 public:
  // granularity is a power of two; growth mode 1 doubles a capacity below 1,000,000 bytes.
  GrowableBuffer(size_t granularity, int growthMode) : granularity_(granularity), growthMode_(growthMode) {}
  ~GrowableBuffer();
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;

  // Ensures capacity for required bytes; null when that fails (the old block then stays).
  // A required size of 0 returns the current block, possibly null.
  void* Grow(size_t required, bool* allocated = nullptr);
  void* FreeAndGrow(size_t required);

  void* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  void* data_ = nullptr;
  size_t capacity_ = 0;
  size_t granularity_;
  int growthMode_;
};

}  // namespace norvik::serialize
