// A picture written as a PNG file a person can open: 8-bit RGBA, compressed by libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imbrast::sim {

// |bgra| holds width * height pixels, rows top to bottom, each pixel B, G, R, A as the browser paints
// them; the file holds the same pixel values. False when the sizes do not match or the file cannot be
// written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& bgra);

}  // namespace imbrast::sim
