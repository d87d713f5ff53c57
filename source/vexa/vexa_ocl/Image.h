// OpenCL images: 2-D and 3-D images from host memory or shared with OpenGL textures and
// renderbuffers, and image queries.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/Memory.h"

namespace Vexa {
namespace OCL {

class VEXA_EXPORT Image : public Memory {
 public:
  enum ImageInfo : int {
    IMAGE_INFO_FORMAT = 0,
    IMAGE_INFO_ELEMENT_SIZE = 1,
    IMAGE_INFO_ROW_PITCH = 2,
    IMAGE_INFO_SLICE_PITCH = 3,
    IMAGE_INFO_WIDTH = 4,
    IMAGE_INFO_HEIGHT = 5,
    IMAGE_INFO_DEPTH = 6
  };

  Image() = default;
  Image(const Image& other) = default;
  Image& operator=(const Image& other) = default;
  ~Image() = default;

  // One clGetImageInfo call; throws ExceptionOCL when it fails.
  void getInfo(ImageInfo info, size_t size, void* value, size_t* sizeReturned) const;

 protected:
  static cl_uint ConvertImageInfo(ImageInfo info);
};

// Host-memory forms throw InternalException for a missing block and ExceptionOCL with
// CL_INVALID_IMAGE_SIZE for pitches that do not fit the image (a pitch without a host block
// included), before any runtime call; any runtime refusal throws ExceptionOCL.
class VEXA_EXPORT Image2D : public Image {
 public:
  // The caller's block is the image's storage for as long as the image lives.
  Image2D(const Context& context, MemoryAccessFlags access, cl_image_format format, size_t width,
          size_t height, size_t rowPitch, void* hostMemory);
  // The block is copied during construction.
  Image2D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
          size_t width, size_t height, size_t rowPitch, void* hostMemory);
  Image2D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
          size_t width, size_t height, size_t rowPitch);
  // Shares a 2-D or rectangle texture (Vexa::OGL::Texture2D, TextureRECT) at a mip level.
  template <detail::GLTexture GLTexture>
  Image2D(const Context& context, MemoryAccessFlags access, GLTexture& texture, unsigned int mipLevel) {
    createFromGLTexture(context, access, static_cast<cl_GLenum>(texture.target()), mipLevel,
                        static_cast<cl_GLuint>(texture.objectID()));
  }
  // Shares a renderbuffer (Vexa::OGL::Renderbuffer).
  template <detail::GLObject GLRenderbuffer>
  Image2D(const Context& context, MemoryAccessFlags access, GLRenderbuffer& renderbuffer) {
    createFromGLRenderbuffer(context, access, static_cast<cl_GLuint>(renderbuffer.objectID()));
  }
  Image2D(const Image2D& other) = default;
  Image2D& operator=(const Image2D& other) = default;
  ~Image2D() = default;

 private:
  Image2D() = default;
  void create(const Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width,
              size_t height, size_t rowPitch, void* hostMemory);
  void createFromGLTexture(const Context& context, MemoryAccessFlags access, cl_GLenum target,
                           unsigned int mipLevel, cl_GLuint name);
  void createFromGLRenderbuffer(const Context& context, MemoryAccessFlags access, cl_GLuint name);
};

class VEXA_EXPORT Image3D : public Image {
 public:
  Image3D(const Context& context, MemoryAccessFlags access, cl_image_format format, size_t width,
          size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostMemory);
  Image3D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
          size_t width, size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostMemory);
  Image3D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
          size_t width, size_t height, size_t depth, size_t rowPitch, size_t slicePitch);
  // Shares a 3-D texture (Vexa::OGL::Texture3D) at a mip level.
  template <detail::GLTexture GLTexture>
  Image3D(const Context& context, MemoryAccessFlags access, GLTexture& texture, unsigned int mipLevel) {
    createFromGLTexture(context, access, static_cast<cl_GLenum>(texture.target()), mipLevel,
                        static_cast<cl_GLuint>(texture.objectID()));
  }
  Image3D(const Image3D& other) = default;
  Image3D& operator=(const Image3D& other) = default;
  ~Image3D() = default;

 private:
  Image3D() = default;
  void create(const Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width,
              size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostMemory);
  void createFromGLTexture(const Context& context, MemoryAccessFlags access, cl_GLenum target,
                           unsigned int mipLevel, cl_GLuint name);
};

}  // namespace OCL
}  // namespace Vexa
