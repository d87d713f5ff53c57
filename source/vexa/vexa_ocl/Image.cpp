// OpenCL images: creation from host memory or OpenGL objects, pitch checks and image queries.
#include "vexa_ocl/Image.h"

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Creates OpenCL 2D and 3D images and reads their properties back. Each constructor turns its
// choice of host memory into memory flags and calls the create of its class, which checks the
// pitches before it asks the runtime for the image. Images made from OpenGL textures and
// renderbuffers skip that check, as OpenGL has already fixed their layout. The runtime calls go
// through the table from detail::Table, and a new handle is adopted before its status is checked.
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr const char* kNoHost2D = "NULL host memory pointer passed to Image2D constructor.";
constexpr const char* kNoHost3D = "NULL host memory pointer passed to Image3D constructor.";

// Bytes per pixel, 0 for a format the layer does not know (the runtime judges those).
size_t ElementSize(const cl_image_format& format) {
  // The packed types are settled first because they hold a whole pixel in one value; multiplying
  // by a channel count would be wrong for them. CL_RGB, the order used with them, is therefore
  // absent from the switch below.
  switch (format.image_channel_data_type) {
    case CL_UNORM_SHORT_565:
    case CL_UNORM_SHORT_555:
      return 2;
    case CL_UNORM_INT_101010:
      return 4;
    default:
      break;
  }
  size_t channels = 0;
  switch (format.image_channel_order) {
    case CL_R:
    case CL_A:
    case CL_INTENSITY:
    case CL_LUMINANCE:
      channels = 1;
      break;
    case CL_RG:
    case CL_RA:
      channels = 2;
      break;
    case CL_RGBA:
    case CL_BGRA:
    case CL_ARGB:
      channels = 4;
      break;
    default:
      // 0 makes CheckPitches accept the pitches unseen, so an order missing here is left to the
      // runtime rather than refused.
      return 0;
  }
  switch (format.image_channel_data_type) {
    case CL_SNORM_INT8:
    case CL_UNORM_INT8:
    case CL_SIGNED_INT8:
    case CL_UNSIGNED_INT8:
      return channels;
    case CL_SNORM_INT16:
    case CL_UNORM_INT16:
    case CL_SIGNED_INT16:
    case CL_UNSIGNED_INT16:
    case CL_HALF_FLOAT:
      // For example, CL_RGBA with CL_HALF_FLOAT gives 4 * 2 = 8 bytes.
      return channels * 2;
    case CL_SIGNED_INT32:
    case CL_UNSIGNED_INT32:
    case CL_FLOAT:
      return channels * 4;
    default:
      return 0;
  }
}

// Pitches must be 0 without a host block; with one, a row holds the width and a slice the height
// of rows, in whole elements. Runtimes differ in what they let through, so the layer checks.
void CheckPitches(const cl_image_format& format, bool hostMemory, size_t width, size_t height,
                  size_t rowPitch, size_t slicePitch) {
  bool fits = true;
  if (!hostMemory) {
    fits = rowPitch == 0 && slicePitch == 0;
  } else if (const size_t element = ElementSize(format)) {
    // A row pitch of 0 stands for tightly packed rows. With 4-byte pixels, width 100 and height
    // 50, row is 400 and a slice pitch must be a multiple of 400 from 20000 up. With a row pitch
    // of 512 the slice pitch must be a multiple of 512 from 25600 up, while a row pitch of 402
    // fails because it is not a multiple of 4.
    const size_t row = rowPitch ? rowPitch : width * element;
    fits = (rowPitch == 0 || (rowPitch >= width * element && rowPitch % element == 0)) &&
           (slicePitch == 0 || (slicePitch >= row * height && slicePitch % row == 0));
  }
  if (!fits) detail::ThrowStatus(kFile, __LINE__, CL_INVALID_IMAGE_SIZE);
}

cl_mem_flags HostFlags(bool allocateHost) { return allocateHost ? CL_MEM_ALLOC_HOST_PTR : 0; }
}  // namespace

cl_uint Image::ConvertImageInfo(ImageInfo info) {
  const auto index = static_cast<unsigned int>(info);
  // Relies on ImageInfo following the order of the consecutive CL_IMAGE_ constants from
  // CL_IMAGE_FORMAT on. A value past IMAGE_INFO_DEPTH becomes 0, which is no image query, so the
  // runtime refuses it.
  return index <= IMAGE_INFO_DEPTH ? CL_IMAGE_FORMAT + index : 0;
}

void Image::getInfo(ImageInfo info, size_t size, void* value, size_t* sizeReturned) const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  detail::Check(
      VEXA_OCL_ENTRY(t, clGetImageInfo)(handle(), ConvertImageInfo(info), size, value, sizeReturned), kFile,
      __LINE__);
}

Image2D::Image2D(const Context& context, MemoryAccessFlags access, cl_image_format format, size_t width,
                 size_t height, size_t rowPitch, void* hostMemory) {
  if (!hostMemory) detail::ThrowInternal(kFile, __LINE__, kNoHost2D);
  // With CL_MEM_USE_HOST_PTR the image works on the caller's block, which must stay valid as long
  // as the image exists. OpenCL forbids combining this flag with CL_MEM_ALLOC_HOST_PTR, so there
  // is no allocateHost choice here.
  create(context, AccessFlags(access) | CL_MEM_USE_HOST_PTR, format, width, height, rowPitch, hostMemory);
}

Image2D::Image2D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
                 size_t width, size_t height, size_t rowPitch, void* hostMemory) {
  if (!hostMemory) detail::ThrowInternal(kFile, __LINE__, kNoHost2D);
  // The runtime copies the block while creating the image, so the caller may release it
  // afterwards.
  create(context, AccessFlags(access) | CL_MEM_COPY_HOST_PTR | HostFlags(allocateHost), format, width, height,
         rowPitch, hostMemory);
}

Image2D::Image2D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
                 size_t width, size_t height, size_t rowPitch) {
  // Without host memory CheckPitches accepts no row pitch but 0.
  create(context, AccessFlags(access) | HostFlags(allocateHost), format, width, height, rowPitch, nullptr);
}

void Image2D::create(const Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width,
                     size_t height, size_t rowPitch, void* hostMemory) {
  // A 2D image has no slices; the 0 passes the slice test in both branches.
  CheckPitches(format, hostMemory != nullptr, width, height, rowPitch, 0);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  // On failure OpenCL returns a null object and sets status, so adopt receives no live handle in
  // that case.
  adopt(VEXA_OCL_ENTRY(t, clCreateImage2D)(context.handle(), flags, &format, width, height, rowPitch,
                                           hostMemory, &status));
  detail::Check(status, kFile, __LINE__);
}

void Image2D::createFromGLTexture(const Context& context, MemoryAccessFlags access, cl_GLenum target,
                                  unsigned int mipLevel, cl_GLuint name) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  // This entry belongs to the 1.0 group, so no extension has to be loaded first. The context must
  // have been created for sharing with OpenGL, or the runtime reports an error.
  adopt(VEXA_OCL_ENTRY(t, clCreateFromGLTexture2D)(context.handle(), AccessFlags(access), target,
                                                   static_cast<cl_GLint>(mipLevel), name, &status));
  detail::Check(status, kFile, __LINE__);
}

void Image2D::createFromGLRenderbuffer(const Context& context, MemoryAccessFlags access, cl_GLuint name) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateFromGLRenderbuffer)(context.handle(), AccessFlags(access), name, &status));
  detail::Check(status, kFile, __LINE__);
}

Image3D::Image3D(const Context& context, MemoryAccessFlags access, cl_image_format format, size_t width,
                 size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostMemory) {
  if (!hostMemory) detail::ThrowInternal(kFile, __LINE__, kNoHost3D);
  // As in 2D, the caller's block must outlive the image; it has to cover depth slices, not just
  // one.
  create(context, AccessFlags(access) | CL_MEM_USE_HOST_PTR, format, width, height, depth, rowPitch,
         slicePitch, hostMemory);
}

Image3D::Image3D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
                 size_t width, size_t height, size_t depth, size_t rowPitch, size_t slicePitch,
                 void* hostMemory) {
  if (!hostMemory) detail::ThrowInternal(kFile, __LINE__, kNoHost3D);
  create(context, AccessFlags(access) | CL_MEM_COPY_HOST_PTR | HostFlags(allocateHost), format, width, height,
         depth, rowPitch, slicePitch, hostMemory);
}

Image3D::Image3D(const Context& context, MemoryAccessFlags access, bool allocateHost, cl_image_format format,
                 size_t width, size_t height, size_t depth, size_t rowPitch, size_t slicePitch) {
  create(context, AccessFlags(access) | HostFlags(allocateHost), format, width, height, depth, rowPitch,
         slicePitch, nullptr);
}

void Image3D::create(const Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width,
                     size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostMemory) {
  // Depth is not part of the check, which looks at a single slice; a bad depth is left to the
  // runtime.
  CheckPitches(format, hostMemory != nullptr, width, height, rowPitch, slicePitch);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateImage3D)(context.handle(), flags, &format, width, height, depth, rowPitch,
                                           slicePitch, hostMemory, &status));
  detail::Check(status, kFile, __LINE__);
}

void Image3D::createFromGLTexture(const Context& context, MemoryAccessFlags access, cl_GLenum target,
                                  unsigned int mipLevel, cl_GLuint name) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  // As for 2D textures, commands may use the image only between acquiring and releasing it with
  // clEnqueueAcquireGLObjects and clEnqueueReleaseGLObjects.
  adopt(VEXA_OCL_ENTRY(t, clCreateFromGLTexture3D)(context.handle(), AccessFlags(access), target,
                                                   static_cast<cl_GLint>(mipLevel), name, &status));
  detail::Check(status, kFile, __LINE__);
}

}  // namespace OCL
}  // namespace Vexa
