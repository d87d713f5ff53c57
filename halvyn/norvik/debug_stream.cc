// The debug stream and its buffer, which hands each flushed chunk to its OStream.
#include "norvik/debug_stream.h"

#include <sstream>

namespace norvik::unittest {

namespace {
class DebugStreamBuf : public std::stringbuf {
 public:
  explicit DebugStreamBuf(OStream* owner) : std::stringbuf(std::ios_base::out), owner_(owner) {}

 protected:
  // Runs on each flush. Emptying the buffer afterwards keeps old text out of the next chunk: "ab",
  // flush, "c", flush arrives as "ab" and then "c".
  int sync() override {
    std::string chunk = str();
    if (owner_) owner_->Write(chunk);
    str(std::string());
    return 0;
  }

 private:
  OStream* owner_;
};
}  // namespace

class DebugStream : public std::ostream {
 public:
  // The base is built before buffer_ exists, so it starts with a null buffer; rdbuf then attaches
  // the real one and clears the error state.
  explicit DebugStream(OStream* owner) : std::ostream(nullptr), buffer_(owner) { rdbuf(&buffer_); }

 private:
  DebugStreamBuf buffer_;
};

OStream::OStream() : debug_(std::make_unique<DebugStream>(this)) {}
OStream::~OStream() = default;

std::ostream& OStream::stream() { return *debug_; }

void OStream::WriteText(const char* text) {
  auto lock = Lock();
  *debug_ << (text ? text : "");
  debug_->flush();
}

void OStream::WritePrefix(int kind) {
  if (kind == 0) {
    WriteText("Info: ");
  } else if (kind == 1) {
    // Set before the text is written, so a Write that checks failed() already sees 1.
    failed_ = 1;
    WriteText("FAILURE: ");
  }
}

void OStream::ApplyManipulator(std::ostream& (*manipulator)(std::ostream&)) {
  auto lock = Lock();
  // A flushing manipulator such as std::endl calls Write while the lock is held.
  if (manipulator) manipulator(*debug_);
}

OStreamAccumulator::~OStreamAccumulator() = default;
void OStreamAccumulator::Write(const std::string& chunk) {
  if (target_) *target_ << chunk;
}

OStreamNull::~OStreamNull() = default;

}  // namespace norvik::unittest
