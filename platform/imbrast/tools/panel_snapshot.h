// The presented frame of an off-screen panel, read back from its window's OpenGL surface with a
// context of the host's own, as a screen capture would.
#pragma once

#include <cstdint>
#include <vector>

namespace snapshot {

// The frame of the first panel window (the one carrying the plug-in's panel property) that has an
// OpenGL surface: BGRA rows top first. False when there is none.
bool ReadPanelFrame(int& width, int& height, std::vector<uint8_t>& bgra);
// The frame of one panel window (an HWND), the same way; false when it has no OpenGL surface.
bool ReadWindowFrame(void* window, int& width, int& height, std::vector<uint8_t>& bgra);

}  // namespace snapshot
