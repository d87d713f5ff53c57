// Vexa as a host's code uses it: the installed headers, the library and its exceptions.
#include "core/InternalException.h"
#include "vexa_ogl/ogl/Texture.h"

// The project leaves the standard to its default (C++17); Vexa's target raises it.
static_assert(__cplusplus >= 202002L, "Vexa::vexa did not bring C++20 to its user");

int OwnSystemHeadersUsed();

int main() {
  using Vexa::OGL::Texture;
  if (OwnSystemHeadersUsed() != 2) return 4;
  if (Texture::InternalFormat2GL(Texture::INTERNAL_FORMAT_RGBA8) != 0x8058u) return 1;
  if (Texture::GL2WrapMode(0x2901u) != Texture::WRAP_MODE_REPEAT) return 2;
  try {
    Texture::GL2Filter(0xFFFFu);
    return 3;
  } catch (const Vexa::InternalException&) {
  }
  return 0;
}
