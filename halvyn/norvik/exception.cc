// The require failure and the exception base.
#include "norvik/exception.h"

namespace norvik {

Exception::~Exception() = default;

namespace {
// Local to this unit: callers catch it as norvik::Exception or std::exception.
class RequireException : public Exception {
 public:
  using Exception::Exception;
  ~RequireException() override = default;
};
}  // namespace

void RequireFailed() { throw RequireException(std::string("require failed")); }

}  // namespace norvik
