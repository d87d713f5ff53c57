// The exception of a failed internal check (see core/InternalCheck.h).
#pragma once

#include "core/LogicalException.h"

namespace Vexa {

class VEXA_EXPORT InternalException : public LogicalException {
 public:
  InternalException();
  InternalException(const char* file, int line, const char* message);
  InternalException(const InternalException& other);
  InternalException& operator=(const InternalException& other);
  ~InternalException() override;

  ExceptionBase* clone() const override;
};

}  // namespace Vexa
