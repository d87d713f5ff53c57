// An OpenGL buffer object with one of four binding targets: pixel unpack, pixel pack, array or
// element array.
#pragma once

#include <cstdint>

#include "core/VexaExport.h"
#include "vexa_ogl/ogl/ObjectOGL.h"

namespace Vexa::OGL {

// map, unmap, subData and getSubData act on the buffer bound to this buffer's target: bind it
// first. Used on one thread at a time with a context current that shares its name. Failed checks
// throw InternalException, OpenGL errors ExceptionOGL.
class VEXA_EXPORT Buffer : public Object {
 public:
  enum Type : int { PIXEL_UNPACK = 0, PIXEL_PACK = 1, ARRAY = 2, ELEMENT_ARRAY = 3 };
  enum Usage : int {
    STREAM_DRAW = 0,
    STREAM_READ = 1,
    STREAM_COPY = 2,
    STATIC_DRAW = 3,
    STATIC_READ = 4,
    STATIC_COPY = 5,
    DYNAMIC_DRAW = 6,
    DYNAMIC_READ = 7,
    DYNAMIC_COPY = 8,
  };

  // nSize bytes of storage filled from data (none when null). Leaves the target's binding as it
  // was, also when it fails; a failure after the name was made deletes it.
  Buffer(long long nSize, Type type, Usage usage, const void* data);
  ~Buffer() override;

  void bind();
  static void BindDefaultArrayBuffer();
  static void BindDefaultElementArrayBuffer();
  static void BindDefaultPackBuffer();
  static void BindDefaultUnpackBuffer();

  // Retargeting fails while the buffer is bound to its current target.
  void convertToArrayBuffer();
  void convertToElementArrayBuffer();
  void convertToPackBuffer();
  void convertToUnpackBuffer();
  bool isArrayBuffer() const;
  bool isElementArrayBuffer() const;
  bool isPackBuffer() const;
  bool isUnpackBuffer() const;

  bool isMapped() const { return mapped_; }
  // access: GL_READ_ONLY, GL_WRITE_ONLY or GL_READ_WRITE.
  void* map(unsigned int access);
  void unmap();
  void subData(long long offset, long long size, const void* data);
  void getSubData(long long offset, long long size, void* data);

  std::uint64_t size() const { return static_cast<std::uint64_t>(size_); }
  Usage usagePolicy() const { return usage_; }
  void verifyCurrentBufferObject() const {}

  static unsigned int Type2GL(Type type);
  static Type GL2Type(unsigned int target);
  static unsigned int Usage2GL(Usage usage);
  static Usage GL2Usage(unsigned int usage);
  static bool IsSupported();

 private:
  void convertTo(Type type, const char* boundMessage);

  long long size_;
  Usage usage_;
  bool mapped_ = false;
};

}  // namespace Vexa::OGL
