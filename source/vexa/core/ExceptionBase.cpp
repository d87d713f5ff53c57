// The core exception classes.
#include "core/ExceptionBase.h"

#include <ostream>

namespace Vexa {
namespace {
constexpr const char* kUndefined = "Undefined";

template <class T>
ExceptionBase* CloneOf(const T& source) {
  return new T(source);
}
}  // namespace

ExceptionBase::ExceptionBase() : description_("Vexa exception") {}
ExceptionBase::ExceptionBase(const char* description) : description_(description ? description : "") {}
ExceptionBase::ExceptionBase(const ExceptionBase& other) = default;
ExceptionBase& ExceptionBase::operator=(const ExceptionBase& other) = default;
ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::what() const noexcept { return description_.c_str(); }
ExceptionBase* ExceptionBase::clone() const { return CloneOf(*this); }
void ExceptionBase::write(std::ostream& os) const { os << what(); }

LogicalException::LogicalException() { initialize(nullptr, 0, nullptr); }
LogicalException::LogicalException(const char* file, int line, const char* message) {
  initialize(file, line, message);
}
LogicalException::LogicalException(const LogicalException& other) = default;
LogicalException& LogicalException::operator=(const LogicalException& other) = default;

void LogicalException::initialize(const char* file, int line, const char* message) {
  description_ = "Vexa logical exception";
  line_ = line;
  file_ = file ? file : kUndefined;
  message_ = message ? message : kUndefined;
}

ExceptionBase* LogicalException::clone() const { return CloneOf(*this); }

void LogicalException::write(std::ostream& os) const {
  os << what() << " " << file_ << ":" << line_ << " (" << message_ << ")";
}

InternalException::InternalException() { description_ = "Vexa Internal exception"; }
InternalException::InternalException(const char* file, int line, const char* message)
    : LogicalException(file, line, message) {
  description_ = "Vexa Internal exception";
}

ExceptionBase* InternalException::clone() const { return CloneOf(*this); }

std::ostream& operator<<(std::ostream& os, const ExceptionBase& e) {
  e.write(os);
  return os;
}

}  // namespace Vexa
