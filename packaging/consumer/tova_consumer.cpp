// Tova as a host's code uses it. The argument is the folder three levels above the installed library,
// where the built-in cascade would find its weights; none lie there.
#include <cstdint>
#include <string>
#include <vector>

#include "tova.h"

// Tova's interface asks for no more than the project's default standard (C++17 in its test).
static_assert(__cplusplus == 201703L, "the consumer is built with C++17 as its default");

int main(int argc, char** argv) {
  if (argc != 2) return 10;
  tovalib::Detector detector;
  std::vector<std::uint8_t> pixels(16 * 16 * 3, 100);
  const tovalib::Image image{16, 16, 0, pixels.data()};
  std::vector<tovalib::Detection> faces;
  if (tovalib::detect(image, detector, faces, {1.0f, 64, 0.1875f, 3, 1.5f, 12}) != tovalib::STATUS_NOT_LOADED)
    return 1;
  if (tovalib::loadDetector(detector) != tovalib::STATUS_LOAD_FAILED || detector.is_loaded()) return 2;
  if (tovalib::loadSDMModel(std::string(argv[1]), "no-model") != tovalib::STATUS_LOAD_FAILED) return 3;
  return tovalib::unloadSDMModel() == tovalib::STATUS_OK ? 0 : 4;
}
