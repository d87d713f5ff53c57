// Region and pixel-buffer checks of the texel transfers.
#include "vexa_ogl/ogl/internal/TransferScopes.h"

namespace Vexa::OGL::internal {

// Rejects bad transfer arguments by throwing before any texel moves. CheckRegion goes over the
// extents twice, so a zero extent is reported ahead of a negative level, and that ahead of an
// oversized extent. CheckPixelBuffer tests the offset, then the mapping.
void CheckRegion(const char* operation, int level, const RegionExtent* extents, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const RegionExtent& e = extents[i];
    if (e.value == 0) {
      VEXA_THROW(std::string("error ") + operation + " " + e.name + (e.wide ? "  " : " ") +
                 "of zero supplied");
    }
  }
  if (level < 0) VEXA_THROW("a negative texture image mip-map level supplied");
  for (std::size_t i = 0; i < count; ++i) {
    const RegionExtent& e = extents[i];
    // An extent equal to the limit passes: with limit 64, 64 is accepted and 65 throws.
    if (e.value > e.limit) {
      VEXA_THROW(std::string(e.name) + "(" + std::to_string(e.value) + ") is greater than " + e.name +
                 (e.wide ? "  " : " ") + "of image (" + std::to_string(e.limit) + ") ");
    }
  }
}

void CheckPixelBuffer(const Buffer& pbo, std::size_t offset) {
  // The offset must name an existing byte, so an empty buffer fails even at offset 0.
  if (offset >= pbo.size()) {
    VEXA_THROW("offset(" + std::to_string(offset) + ") is greater than pixel buffer object size" +
               std::to_string(pbo.size()));
  }
  if (pbo.isMapped()) VEXA_THROW("Pixel Buffer Object cannot be memory mapped during data transfer");
}

}  // namespace Vexa::OGL::internal
