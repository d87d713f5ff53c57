// Text form of the integer rectangle.
#include "core/IntegerRect.h"

#include <sstream>

namespace Vexa {

std::string IntegerRect::toString() const {
  if (isEmpty()) return "Empty";
  std::ostringstream os;
  os << "[o=" << offset_ << ", s=" << size_ << "]";
  return os.str();
}

std::ostream& operator<<(std::ostream& os, const IntegerRect& rect) { return os << rect.toString(); }

}  // namespace Vexa
