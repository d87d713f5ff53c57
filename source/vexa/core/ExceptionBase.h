// The exception classes of the core: a described base, a logical error with its throw site,
// and the error of a failed internal check.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

#include "core/VexaExport.h"

namespace Vexa {

class VEXA_EXPORT ExceptionBase : public std::exception {
 public:
  ExceptionBase();
  explicit ExceptionBase(const char* description);
  ExceptionBase(const ExceptionBase& other);
  ExceptionBase& operator=(const ExceptionBase& other);
  ~ExceptionBase() override;

  const char* what() const noexcept override;
  // A heap copy of the same dynamic type, owned by the caller; null when allocation yields null.
  virtual ExceptionBase* clone() const;
  virtual void write(std::ostream& os) const;

 protected:
  std::string description_;
};

class VEXA_EXPORT LogicalException : public ExceptionBase {
 public:
  LogicalException();
  LogicalException(const char* file, int line, const char* message);
  LogicalException(const LogicalException& other);
  LogicalException& operator=(const LogicalException& other);

  ExceptionBase* clone() const override;
  void write(std::ostream& os) const override;

  const char* file() const { return file_.c_str(); }
  int line() const { return line_; }
  const char* message() const { return message_.c_str(); }

 private:
  void initialize(const char* file, int line, const char* message);

  std::string file_;
  int line_ = 0;
  std::string message_;
};

class VEXA_EXPORT InternalException : public LogicalException {
 public:
  InternalException();
  InternalException(const char* file, int line, const char* message);
  InternalException(const InternalException& other) = default;
  InternalException& operator=(const InternalException& other) = default;

  ExceptionBase* clone() const override;
};

VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const ExceptionBase& e);

}  // namespace Vexa
