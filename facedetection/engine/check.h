// Check macros of the engine: a failed condition is logged at error level and thrown as
// caffe::EngineError with the condition's text, the values compared and a message.
#pragma once

#include <sstream>
#include <string>

#include "engine/common.h"

namespace caffe::internal {

// Holds the text of a failed check while its message is streamed in.
class CheckMessage {
 public:
  explicit CheckMessage(const std::string& condition) {
    if (!condition.empty()) stream_ << "Check failed: " << condition << ' ';
  }
  std::ostringstream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// Logs and throws the streamed message; `&` binds after every `<<` of the message.
struct CheckThrower {
  [[noreturn]] void operator&(std::ostream& message) const;
  const char* file;
  int line;
};

template <typename A, typename B>
std::string Compared(const char* text, const A& a, const B& b) {
  std::ostringstream s;
  s << text << " (" << a << " vs. " << b << ")";
  return s.str();
}

}  // namespace caffe::internal

#define ENGINE_CHECK_IMPL(ok, text) \
  if (ok) {                         \
  } else                            \
    ::caffe::internal::CheckThrower{__FILE__, __LINE__} & ::caffe::internal::CheckMessage(text).stream()

#define CHECK_OR_THROW(cond) ENGINE_CHECK_IMPL((cond), #cond)
#define CHECK_OP_OR_THROW(a, op, b) \
  ENGINE_CHECK_IMPL(((a)op(b)), ::caffe::internal::Compared(#a " " #op " " #b, (a), (b)))
#define CHECK_EQ_OR_THROW(a, b) CHECK_OP_OR_THROW(a, ==, b)
#define CHECK_LE_OR_THROW(a, b) CHECK_OP_OR_THROW(a, <=, b)
#define CHECK_LT_OR_THROW(a, b) CHECK_OP_OR_THROW(a, <, b)
#define CHECK_GE_OR_THROW(a, b) CHECK_OP_OR_THROW(a, >=, b)
#define CHECK_GT_OR_THROW(a, b) CHECK_OP_OR_THROW(a, >, b)
// An unconditional failure whose message is all that follows; no branch, so callers need no return after it.
#define FAIL_OR_THROW() \
  ::caffe::internal::CheckThrower{__FILE__, __LINE__} & ::caffe::internal::CheckMessage(std::string()).stream()
