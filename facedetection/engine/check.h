// Check macros of the engine: a failed condition is thrown as caffe::EngineError with the condition's
// text, the values compared and a message; the library reports the message to its caller's log.
#pragma once

#include <sstream>
#include <string>

#include "engine/common.h"

namespace caffe::internal {

// Holds the message of a failed check while it is streamed in.
class CheckMessage {
 public:
  std::ostringstream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// Throws the streamed message with the condition's text; `&` binds after every `<<` of the message.
struct CheckThrower {
  [[noreturn]] void operator&(std::ostream& message) const;
  const char* file;
  int line;
  std::string condition;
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
    ::caffe::internal::CheckThrower{__FILE__, __LINE__, text} & ::caffe::internal::CheckMessage().stream()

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
  ::caffe::internal::CheckThrower{__FILE__, __LINE__, std::string()} & ::caffe::internal::CheckMessage().stream()
