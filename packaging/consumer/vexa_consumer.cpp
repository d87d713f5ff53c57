// Vexa as a host's code uses it: the installed headers, the library and its exceptions.
#include "core/InternalException.h"
#include "vexa_ogl/ogl/Texture.h"

int main() {
  using Vexa::OGL::Texture;
  if (Texture::InternalFormat2GL(Texture::INTERNAL_FORMAT_RGBA8) != 0x8058u) return 1;
  if (Texture::GL2WrapMode(0x2901u) != Texture::WRAP_MODE_REPEAT) return 2;
  try {
    Texture::GL2Filter(0xFFFFu);
    return 3;
  } catch (const Vexa::InternalException&) {
  }
  return 0;
}
