// OpenCL command queues: kernel runs, buffer and image transfers, markers, barriers and the
// acquisition of objects shared with OpenGL. Every enqueue returns the command's event.
#pragma once

#include <vector>

#include "core/IntegerRect.h"
#include "core/VexaExport.h"
#include "vexa_ocl/BufferOCL.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/Event.h"
#include "vexa_ocl/Image.h"
#include "vexa_ocl/Kernel.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"
#include "vexa_ocl/Range.h"

namespace Vexa {
namespace OCL {

// Every operation throws ExceptionOCL with the runtime's status when it refuses a command; no
// event is made then. finish and flush never throw for a runtime failure.
class VEXA_EXPORT CommandQueue : public OpenCLObjectWrapper<cl_command_queue> {
 public:
  CommandQueue(const Context& context, const Device& device, bool outOfOrder, bool profiling);
  CommandQueue(const CommandQueue& other) = default;
  CommandQueue& operator=(const CommandQueue& other) = default;
  ~CommandQueue() = default;

  // Global sizes, local sizes (none when the first is 0: the runtime chooses), and a third range
  // that the call does not use.
  Event enqueueKernel(const Kernel& kernel, const Range<1>& global, const Range<1>& local,
                      const Range<1>& third, const std::vector<Event>& waitList = {});
  Event enqueueKernel(const Kernel& kernel, const Range<2>& global, const Range<2>& local,
                      const Range<2>& third, const std::vector<Event>& waitList = {});
  Event enqueueKernel(const Kernel& kernel, const Range<3>& global, const Range<3>& local,
                      const Range<3>& third, const std::vector<Event>& waitList = {});

  // Non-blocking transfers use the caller's memory until their event is complete.
  Event enqueueWrite(Buffer& buffer, size_t offset, size_t size, const void* source,
                     const std::vector<Event>& waitList = {});
  Event enqueueBlockingWrite(Buffer& buffer, size_t offset, size_t size, const void* source,
                             const std::vector<Event>& waitList = {});
  Event enqueueRead(const Buffer& buffer, size_t offset, size_t size, void* destination,
                    const std::vector<Event>& waitList = {});
  Event enqueueBlockingRead(const Buffer& buffer, size_t offset, size_t size, void* destination,
                            const std::vector<Event>& waitList = {});
  // Reads a rectangle of a 2-D image. A negative offset or row pitch, or a row pitch shorter than
  // a row of the rectangle, is refused with CL_INVALID_VALUE before anything is enqueued.
  Event enqueueRead(const Image2D& image, IntegerRect rect, void* destination, int rowPitch,
                    const std::vector<Event>& waitList = {});
  Event enqueueBlockingRead(const Image2D& image, IntegerRect rect, void* destination, int rowPitch,
                            const std::vector<Event>& waitList = {});

  Event enqueueMarker();
  void enqueueBarrier();
  // For memory objects made from OpenGL objects on a context that shares an OpenGL context.
  Event enqueueAcquireGLObjects(const std::vector<Memory>& objects, const std::vector<Event>& waitList = {});
  Event enqueueReleaseGLObjects(const std::vector<Memory>& objects, const std::vector<Event>& waitList = {});

  void finish();
  void flush();

 private:
  friend class Event;
  CommandQueue(cl_command_queue handle, const add_ref_tag& tag)
      : OpenCLObjectWrapper<cl_command_queue>(handle, tag) {}

  static Event enqueueKernel_(const CommandQueue& queue, const Kernel& kernel, int dimensions,
                              const size_t* global, const size_t* local, const size_t* third,
                              const std::vector<Event>* waitList);
  Event enqueueWriteImpl(Buffer& buffer, bool blocking, size_t offset, size_t size, const void* source,
                         const std::vector<Event>& waitList);
  Event enqueueReadImpl(const Buffer& buffer, bool blocking, size_t offset, size_t size, void* destination,
                        const std::vector<Event>& waitList);
  Event enqueueReadImpl(const Image& image, bool blocking, IntegerRect rect, int originDepth,
                        size_t regionDepth, void* destination, int rowPitch, int slicePitch,
                        const std::vector<Event>& waitList);
};

}  // namespace OCL
}  // namespace Vexa
