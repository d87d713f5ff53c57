// How host memory handed to a texture upload is laid out: row length, skips, byte and bit order,
// row alignment.
#pragma once

#include <cstddef>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// A plain value; the default describes tightly packed rows (alignment 1).
class VEXA_EXPORT PixelUnpackParameters {
 public:
  enum Alignment : int { ALIGNMENT_1 = 0, ALIGNMENT_2 = 1, ALIGNMENT_4 = 2, ALIGNMENT_8 = 3 };

  PixelUnpackParameters() = default;

  void enableSwapBytes() { swapBytes_ = true; }
  void disableSwapBytes() { swapBytes_ = false; }
  bool swapBytes() const { return swapBytes_; }
  void makeFirstLSB() { lsbFirst_ = true; }
  void makeFirstMSB() { lsbFirst_ = false; }
  bool isFirstLSB() const { return lsbFirst_; }
  void setRowLength(std::size_t value) { rowLength_ = value; }
  std::size_t rowLength() const { return rowLength_; }
  void setImageHeight(std::size_t value) { imageHeight_ = value; }
  std::size_t imageHeight() const { return imageHeight_; }
  void setSkipPixels(std::size_t value) { skipPixels_ = value; }
  std::size_t skipPixels() const { return skipPixels_; }
  void setSkipRows(std::size_t value) { skipRows_ = value; }
  std::size_t skipRows() const { return skipRows_; }
  void setSkipImages(std::size_t value) { skipImages_ = value; }
  std::size_t skipImages() const { return skipImages_; }
  void setAlignment(Alignment alignment) { alignment_ = alignment; }
  // 1, 2, 4 or 8 bytes; any other value throws and keeps the alignment.
  void setAlignment(unsigned int bytes);
  Alignment alignment() const { return alignment_; }

  // Sets the unpack state of the current context. The caller saves and restores the client
  // pixel-store state around it. A record whose alignment is no enumerator changes nothing and
  // throws "Enum value not recognized".
  void apply() const;

 private:
  bool swapBytes_ = false;
  bool lsbFirst_ = false;
  std::size_t rowLength_ = 0;
  std::size_t imageHeight_ = 0;
  std::size_t skipPixels_ = 0;
  std::size_t skipRows_ = 0;
  std::size_t skipImages_ = 0;
  Alignment alignment_ = ALIGNMENT_1;
};

}  // namespace Vexa::OGL
