// The 16-bit floating-point type of the library: Imath's half, unchanged.
#pragma once

#include <Imath/half.h>

namespace Vexa {
using half = Imath::half;
}  // namespace Vexa
