// Output streams for test and diagnostic output: flushed text reaches a virtual Write chunk by chunk.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include "norvik/lockable.h"

namespace norvik::unittest {

class DebugStream;

class OStream : public thread::Lockable {
 public:
  OStream();
  virtual ~OStream();
  OStream(const OStream&) = delete;
  OStream& operator=(const OStream&) = delete;

  // Receives each flushed chunk.
  virtual void Write(const std::string& chunk) = 0;

  // Writes the text and flushes it, so it arrives as one chunk.
  void WriteText(const char* text);
  // 0 writes "Info: ", 1 marks the stream failed and writes "FAILURE: ", others nothing.
  void WritePrefix(int kind);
  void ApplyManipulator(std::ostream& (*manipulator)(std::ostream&));

  // The stream itself: what is written reaches Write at the next flush.
  std::ostream& stream();
  int failed() const { return failed_.load(); }

 private:
  std::unique_ptr<DebugStream> debug_;
  std::atomic<int> failed_{0};
};

// Forwards every chunk to another stream (not owned).
class OStreamAccumulator : public OStream {
 public:
  explicit OStreamAccumulator(std::ostream* target) : target_(target) {}
  ~OStreamAccumulator() override;
  void Write(const std::string& chunk) override;

 private:
  std::ostream* target_;
};

class OStreamNull : public OStream {
 public:
  ~OStreamNull() override;
  void Write(const std::string&) override {}
};

}  // namespace norvik::unittest
