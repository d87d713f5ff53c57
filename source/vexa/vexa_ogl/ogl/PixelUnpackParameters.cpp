// The unpack record and the pixel-store calls that apply it.
#include "vexa_ogl/ogl/PixelUnpackParameters.h"

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

// Translates a description of host memory into OpenGL unpack state. The setters only fill the
// record; nothing reaches the context until apply() writes it, which has to happen before the
// upload that reads the memory. Alignment is kept as an enumerator, so a byte count is converted
// here and converted back in apply().
void PixelUnpackParameters::setAlignment(unsigned int bytes) {
  switch (bytes) {
    case 1:
      alignment_ = ALIGNMENT_1;
      break;
    case 2:
      alignment_ = ALIGNMENT_2;
      break;
    case 4:
      alignment_ = ALIGNMENT_4;
      break;
    case 8:
      alignment_ = ALIGNMENT_8;
      break;
    default:
      VEXA_THROW("!\"Unsupported aligment in PixelUnpackParameters::setAlignment!\"");
  }
}

void PixelUnpackParameters::apply() const {
  // Checked before any state changes, so a bad record leaves the context as it was.
  int alignmentBytes = 0;
  // Enumerators are indices, not byte counts: ALIGNMENT_8 has the value 3 but must send 8.
  switch (alignment_) {
    case ALIGNMENT_1:
      alignmentBytes = 1;
      break;
    case ALIGNMENT_2:
      alignmentBytes = 2;
      break;
    case ALIGNMENT_4:
      alignmentBytes = 4;
      break;
    case ALIGNMENT_8:
      alignmentBytes = 8;
      break;
    default:
      VEXA_THROW("Enum value not recognized");
  }
  VEXA_GL(PixelStorei, GL_UNPACK_SWAP_BYTES, swapBytes_ ? 1 : 0);
  VEXA_GL(PixelStorei, GL_UNPACK_LSB_FIRST, lsbFirst_ ? 1 : 0);
  // Zero tells OpenGL to take the row length from the width of the upload.
  VEXA_GL(PixelStorei, GL_UNPACK_ROW_LENGTH, static_cast<int>(rowLength_));
  VEXA_GL(PixelStorei, GL_UNPACK_SKIP_PIXELS, static_cast<int>(skipPixels_));
  VEXA_GL(PixelStorei, GL_UNPACK_SKIP_ROWS, static_cast<int>(skipRows_));
  // Contexts without 3D textures do not know these two parameters and would raise an error.
  if (internal::CurrentManager().supportsTexture3D()) {
    VEXA_GL(PixelStorei, GL_UNPACK_IMAGE_HEIGHT, static_cast<int>(imageHeight_));
    VEXA_GL(PixelStorei, GL_UNPACK_SKIP_IMAGES, static_cast<int>(skipImages_));
  }
  VEXA_GL(PixelStorei, GL_UNPACK_ALIGNMENT, alignmentBytes);
}

}  // namespace Vexa::OGL
