// Scopes of the texel transfers: the saved client pixel-store state, a saved binding, and a
// check of transfer regions. Internal to the library.
#pragma once

#include <cstddef>
#include <string>

#include "vexa_ogl/ogl/BufferOGL.h"
#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL::internal {

// Pushes the client pixel-store state and pops it when the scope ends, also on a failure.
class ClientPixelStoreScope {
 public:
  ClientPixelStoreScope() { VEXA_GL(PushClientAttrib, GL_CLIENT_PIXEL_STORE_BIT); }
  ~ClientPixelStoreScope() {
    try {
      VEXA_GL(PopClientAttrib);
    } catch (...) {
    }
  }
  ClientPixelStoreScope(const ClientPixelStoreScope&) = delete;
  ClientPixelStoreScope& operator=(const ClientPixelStoreScope&) = delete;
};

// Binds a buffer to its target and binds the name found there before when the scope ends.
class BufferBindingScope {
 public:
  explicit BufferBindingScope(Buffer& buffer) : target_(buffer.target()), previous_(buffer.getBoundID()) {
    buffer.bind();
  }
  ~BufferBindingScope() {
    try {
      VEXA_GL(BindBuffer, target_, previous_);
    } catch (...) {
    }
  }
  BufferBindingScope(const BufferBindingScope&) = delete;
  BufferBindingScope& operator=(const BufferBindingScope&) = delete;

 private:
  unsigned int target_;
  unsigned int previous_;
};

// Binds a texture name to a target and binds the name found there before when the scope ends.
class TextureBindingScope {
 public:
  TextureBindingScope(unsigned int target, unsigned int previous, unsigned int name)
      : target_(target), previous_(previous) {
    VEXA_GL(BindTexture, target, name);
  }
  ~TextureBindingScope() {
    try {
      VEXA_GL(BindTexture, target_, previous_);
    } catch (...) {
    }
  }
  TextureBindingScope(const TextureBindingScope&) = delete;
  TextureBindingScope& operator=(const TextureBindingScope&) = delete;

 private:
  unsigned int target_;
  unsigned int previous_;
};

// One extent of a transfer region against the texture's level-0 extent. A wide extent is written
// with two blanks before "of" in the three-dimensional messages.
struct RegionExtent {
  const char* name;
  std::size_t value;
  std::size_t limit;
  bool wide;
};

// Zero extents, then a negative level, then extents beyond level 0; "subimage" or "copySubimage".
void CheckRegion(const char* operation, int level, const RegionExtent* extents, std::size_t count);
// The offset lies inside the buffer and the buffer is not mapped.
void CheckPixelBuffer(const Buffer& pbo, std::size_t offset);

}  // namespace Vexa::OGL::internal
