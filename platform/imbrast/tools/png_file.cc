// PNG writer over libpng's simplified interface, which takes the browser's BGRA rows as they are.
#include "png_file.h"

#include <png.h>

namespace imbrast::sim {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      bgra.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // 8-bit samples with a straight alpha are written unconverted: the file keeps the painted values.
  image.format = PNG_FORMAT_BGRA;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), width * 4, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace imbrast::sim
