// The exception of a failed internal check.
#include "core/InternalException.h"

#include "core/ExceptionClone.h"
#include "core/InternalCheck.h"

namespace Vexa {
namespace {
// Relabels a LogicalException as an internal failure: the base constructor stores the throw site
// and its own description first, then the body here replaces that description, which what()
// returns.
constexpr int kCloneLine = 48;
constexpr const char* kDescription = "Vexa Internal exception";
}  // namespace

InternalException::InternalException() { description_ = kDescription; }

InternalException::InternalException(const char* file, int line, const char* message)
    : LogicalException(file, line, message) {
  description_ = kDescription;
}

InternalException::InternalException(const InternalException& other) = default;
InternalException& InternalException::operator=(const InternalException& other) = default;
InternalException::~InternalException() = default;

// Overridden so that CloneException copies a whole InternalException instead of slicing it to
// LogicalException.
ExceptionBase* InternalException::clone() const {
  return Vexa_private::CloneException(*this, VEXA_SOURCE_FILE, kCloneLine);
}

}  // namespace Vexa
