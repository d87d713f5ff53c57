// The exception of a failed OpenCL call: a logical exception carrying the OpenCL status and its name.
#pragma once

#include <string>

#include "core/LogicalException.h"
#include "core/VexaExport.h"

namespace Vexa {
namespace OCL {

class VEXA_EXPORT ExceptionOCL : public Vexa::LogicalException {
 public:
  // error is the status as received; what() reads "OCL Exception: " and the status's name.
  ExceptionOCL(const char* file, unsigned int line, const char* message, unsigned int error);
  ExceptionOCL(const ExceptionOCL& other);
  ExceptionOCL& operator=(const ExceptionOCL& other);
  ~ExceptionOCL() override;

  const char* what() const noexcept override;
  // A heap copy through the allocation hooks; the caller deletes it through the virtual destructor.
  Vexa::ExceptionBase* clone() const override;

  unsigned int errorNumber() const { return errorNumber_; }
  const std::string& errorDescription() const { return errorDescription_; }

  // The standard name of an OpenCL 1.0 status, "UNKNOWN CL ERROR CODE" for any other value.
  static const char* ErrorToCString(int status);

 private:
  unsigned int errorNumber_;
  std::string errorDescription_;
};

}  // namespace OCL
}  // namespace Vexa
