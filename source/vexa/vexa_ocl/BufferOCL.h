// OpenCL buffers: over a caller's block, sized, copied from a block, or shared with an OpenGL buffer.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/Memory.h"

namespace Vexa {
namespace OCL {

// Every constructor throws InternalException for a missing host block (before any runtime call)
// and ExceptionOCL when the runtime refuses; no buffer exists then.
class VEXA_EXPORT Buffer : public Memory {
 public:
  // The caller's block is the buffer's storage for as long as the buffer lives.
  Buffer(const Context& context, MemoryAccessFlags access, size_t size, void* hostMemory);
  Buffer(const Context& context, MemoryAccessFlags access, bool allocateHost, size_t size);
  // The block is copied during construction.
  Buffer(const Context& context, MemoryAccessFlags access, bool allocateHost, size_t size, void* hostMemory);
  // Shares an OpenGL buffer object (Vexa::OGL::Buffer) of a context this context shares; acquire it
  // on a queue before use.
  template <detail::GLObject GLBuffer>
  Buffer(const Context& context, MemoryAccessFlags access, GLBuffer& glBuffer) {
    createFromGL(context, access, static_cast<cl_GLuint>(glBuffer.objectID()));
  }
  Buffer(const Buffer& other) = default;
  Buffer& operator=(const Buffer& other) = default;
  ~Buffer() = default;

 private:
  void create(const Context& context, cl_mem_flags flags, size_t size, void* hostMemory);
  void createFromGL(const Context& context, MemoryAccessFlags access, cl_GLuint name);
};

}  // namespace OCL
}  // namespace Vexa
