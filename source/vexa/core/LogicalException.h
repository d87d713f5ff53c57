// An exception with its throw site: source file, line and message.
#pragma once

#include <string>

#include "core/ExceptionBase.h"

namespace Vexa {

class VEXA_EXPORT LogicalException : public ExceptionBase {
 public:
  LogicalException();
  // A null file or message is stored as "Undefined".
  LogicalException(const char* file, int line, const char* message);
  LogicalException(const LogicalException& other);
  LogicalException& operator=(const LogicalException& other);
  ~LogicalException() override;

  ExceptionBase* clone() const override;
  // what(), " ", file, ":", line, " (", message, ")".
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

}  // namespace Vexa
