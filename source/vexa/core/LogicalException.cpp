// The exception with a throw site.
#include "core/LogicalException.h"

#include <ostream>

#include "core/ExceptionClone.h"
#include "core/InternalCheck.h"

namespace Vexa {
namespace {
// Stores where and why an exception was thrown and prints it on one line. Both constructors go
// through initialize, which fills the fields; a derived constructor may replace the description
// afterwards, and write then starts with the new text because it prints what().
constexpr int kCloneLine = 70;
constexpr const char* kUndefined = "Undefined";
}  // namespace

LogicalException::LogicalException() { initialize(nullptr, 0, nullptr); }

LogicalException::LogicalException(const char* file, int line, const char* message) {
  initialize(file, line, message);
}

LogicalException::LogicalException(const LogicalException& other) = default;

LogicalException& LogicalException::operator=(const LogicalException& other) {
  if (this != &other) {
    ExceptionBase::operator=(other);
    file_ = other.file_;
    line_ = other.line_;
    message_ = other.message_;
  }
  return *this;
}

LogicalException::~LogicalException() = default;

void LogicalException::initialize(const char* file, int line, const char* message) {
  description_ = "Vexa logical exception";
  line_ = line;
  file_ = file ? file : kUndefined;
  message_ = message ? message : kUndefined;
}

ExceptionBase* LogicalException::clone() const {
  return Vexa_private::CloneException(*this, VEXA_SOURCE_FILE, kCloneLine);
}

void LogicalException::write(std::ostream& os) const {
  os << what() << " " << file_ << ":" << line_ << " (" << message_ << ")";
}

}  // namespace Vexa
