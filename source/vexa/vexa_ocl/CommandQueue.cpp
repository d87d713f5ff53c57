// OpenCL command queues: creation and every enqueue operation.
#include "vexa_ocl/CommandQueue.h"

#include <limits>

#include "core/IntegerRect.h"
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Creates command queues and turns each enqueue method into an OpenCL runtime call. The public
// overloads only fix the number of dimensions or the blocking flag and forward to a shared method.
// That method converts the wait list to raw handles, fetches the function table, makes the call,
// lets Check throw on a bad status and wraps the resulting event. Callers chain commands by
// putting returned events in the wait lists of later ones.
constexpr const char* kFile = VEXA_SOURCE_FILE;

// The handles of a wait list and the two arguments the runtime takes for it.
class WaitList {
 public:
  // A null pointer means the same as an empty list: nothing to wait for.
  explicit WaitList(const std::vector<Event>* events) {
    if (events) handles_ = detail::Handles(*events);
  }
  cl_uint count() const { return static_cast<cl_uint>(handles_.size()); }
  // OpenCL demands a null pointer when the count is zero and reports an invalid wait list
  // otherwise. An empty vector's data() may be non-null, hence the explicit test.
  const cl_event* data() const { return handles_.empty() ? nullptr : handles_.data(); }

 private:
  // Held as a member so that the pointer from data() stays valid until the runtime call has
  // returned.
  std::vector<cl_event> handles_;
};
}  // namespace

// Without the first flag commands run in the order they were queued. With it, order comes only
// from wait lists and barriers, so callers must state every dependency.
CommandQueue::CommandQueue(const Context& context, const Device& device, bool outOfOrder, bool profiling) {
  // Both flags are passed when both are asked for.
  const cl_command_queue_properties properties =
      (outOfOrder ? CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE : 0) | (profiling ? CL_QUEUE_PROFILING_ENABLE : 0);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateCommandQueue)(context.handle(), device.handle(), properties, &status));
  detail::Check(status, kFile, __LINE__);
}

// Shared by the three overloads. The arrays carry no length, so global, and local when it is used,
// must hold at least as many values as dimensions says. The third array is accepted but not used.
Event CommandQueue::enqueueKernel_(const CommandQueue& queue, const Kernel& kernel, int dimensions,
                                   const size_t* global, const size_t* local, const size_t* /*third*/,
                                   const std::vector<Event>* waitList) {
  const WaitList wait(waitList);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  // A null local size lets the runtime choose the work-group size. Only the first component marks
  // it as unset: (0, 8) is sent as null, while (8, 0) is passed on for the runtime to judge. The
  // null before global is the offset, so global ids start at 0.
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueNDRangeKernel)(
                    queue.handle(), kernel.handle(), static_cast<cl_uint>(dimensions), nullptr, global,
                    (local && local[0] != 0) ? local : nullptr, wait.count(), wait.data(), &event),
                kFile, __LINE__);
  return Event(event);
}

// The literal 1 must match the Range dimension, since begin() gives a bare pointer; a larger
// number would read past the range.
Event CommandQueue::enqueueKernel(const Kernel& kernel, const Range<1>& global, const Range<1>& local,
                                  const Range<1>& third, const std::vector<Event>& waitList) {
  return enqueueKernel_(*this, kernel, 1, global.begin(), local.begin(), third.begin(), &waitList);
}

Event CommandQueue::enqueueKernel(const Kernel& kernel, const Range<2>& global, const Range<2>& local,
                                  const Range<2>& third, const std::vector<Event>& waitList) {
  return enqueueKernel_(*this, kernel, 2, global.begin(), local.begin(), third.begin(), &waitList);
}

Event CommandQueue::enqueueKernel(const Kernel& kernel, const Range<3>& global, const Range<3>& local,
                                  const Range<3>& third, const std::vector<Event>& waitList) {
  return enqueueKernel_(*this, kernel, 3, global.begin(), local.begin(), third.begin(), &waitList);
}

// Returns without waiting, so the source block must stay alive and unchanged until the returned
// event completes.
Event CommandQueue::enqueueWrite(Buffer& buffer, size_t offset, size_t size, const void* source,
                                 const std::vector<Event>& waitList) {
  return enqueueWriteImpl(buffer, false, offset, size, source, waitList);
}

// The source block may be reused or freed as soon as this returns.
Event CommandQueue::enqueueBlockingWrite(Buffer& buffer, size_t offset, size_t size, const void* source,
                                         const std::vector<Event>& waitList) {
  return enqueueWriteImpl(buffer, true, offset, size, source, waitList);
}

// The destination holds no usable data until the returned event completes, and must stay alive
// until then.
Event CommandQueue::enqueueRead(const Buffer& buffer, size_t offset, size_t size, void* destination,
                                const std::vector<Event>& waitList) {
  return enqueueReadImpl(buffer, false, offset, size, destination, waitList);
}

// Returns once the data is in place. That includes waiting for the wait list, so an event in it
// that never completes blocks the caller.
Event CommandQueue::enqueueBlockingRead(const Buffer& buffer, size_t offset, size_t size, void* destination,
                                        const std::vector<Event>& waitList) {
  return enqueueReadImpl(buffer, true, offset, size, destination, waitList);
}

// Offset and size are in bytes and are not checked here. For a 16-byte buffer, offset 12 with size
// 8 ends at 20, which the runtime refuses and Check turns into an exception.
Event CommandQueue::enqueueWriteImpl(Buffer& buffer, bool blocking, size_t offset, size_t size,
                                     const void* source, const std::vector<Event>& waitList) {
  const WaitList wait(&waitList);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  detail::Check(
      VEXA_OCL_ENTRY(t, clEnqueueWriteBuffer)(handle(), buffer.handle(), blocking ? CL_TRUE : CL_FALSE,
                                              offset, size, source, wait.count(), wait.data(), &event),
      kFile, __LINE__);
  return Event(event);
}

Event CommandQueue::enqueueReadImpl(const Buffer& buffer, bool blocking, size_t offset, size_t size,
                                    void* destination, const std::vector<Event>& waitList) {
  const WaitList wait(&waitList);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  detail::Check(
      VEXA_OCL_ENTRY(t, clEnqueueReadBuffer)(handle(), buffer.handle(), blocking ? CL_TRUE : CL_FALSE, offset,
                                             size, destination, wait.count(), wait.data(), &event),
      kFile, __LINE__);
  return Event(event);
}

// A 2D image needs depth origin 0, region depth 1 and slice pitch 0. A row pitch of 0 means
// tightly packed rows.
Event CommandQueue::enqueueRead(const Image2D& image, IntegerRect rect, void* destination, int rowPitch,
                                const std::vector<Event>& waitList) {
  return enqueueReadImpl(image, false, rect, 0, 1, destination, rowPitch, 0, waitList);
}

Event CommandQueue::enqueueBlockingRead(const Image2D& image, IntegerRect rect, void* destination,
                                        int rowPitch, const std::vector<Event>& waitList) {
  return enqueueReadImpl(image, true, rect, 0, 1, destination, rowPitch, 0, waitList);
}

// Reads a rectangle of an image in three stages: query the image's flags, validate the coordinates
// and pitches, then enqueue. An invalid request throws before anything is queued.
Event CommandQueue::enqueueReadImpl(const Image& image, bool blocking, IntegerRect rect, int originDepth,
                                    size_t regionDepth, void* destination, int rowPitch, int slicePitch,
                                    const std::vector<Event>& waitList) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_mem_flags flags = 0;
  detail::Check(
      VEXA_OCL_ENTRY(t, clGetMemObjectInfo)(image.handle(), CL_MEM_FLAGS, sizeof(flags), &flags, nullptr),
      kFile, __LINE__);
  // One access bit is enough. The bits describe what kernels may do, not the host, so a write-only
  // image passes and can be read here.
  const bool isCompatible = (flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY)) != 0;
  VEXA_CHECK(isCompatible, __LINE__);

  // Negative coordinates or pitches would wrap into huge unsigned values, which some runtimes
  // accept and then read far outside the image; refuse them as a conformant runtime does.
  const int2& offset = rect.offset();
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // The sign tests come first, so the casts after them see no negative number. The ends are tested
  // by subtraction because a sum could wrap: offset 10 plus width kMax - 5 would come out as 4 and
  // look small.
  bool valid = offset.x >= 0 && offset.y >= 0 && originDepth >= 0 && rowPitch >= 0 && slicePitch >= 0 &&
               rect.width() <= kMax - static_cast<size_t>(offset.x) &&
               rect.height() <= kMax - static_cast<size_t>(offset.y);
  // A pitch of 0 skips this test, as the runtime then works out the row size itself.
  if (valid && rowPitch != 0) {
    size_t element = 0;
    image.getInfo(Image::IMAGE_INFO_ELEMENT_SIZE, sizeof(element), &element, nullptr);
    // The pitch is in bytes and the width in pixels. With 4-byte pixels and width 100, a pitch of
    // 400 gives 100 and passes, while 399 gives 99 and fails. Dividing the pitch avoids the
    // overflow that multiplying the width could cause, and an element size of 0 is replaced by 1
    // to avoid dividing by zero.
    valid = rect.width() <= static_cast<size_t>(rowPitch) / (element ? element : 1);
  }
  // Uses the runtime's own status code, so callers handle this refusal like one that came from
  // OpenCL.
  if (!valid) detail::ThrowStatus(kFile, __LINE__, CL_INVALID_VALUE);

  const WaitList wait(&waitList);
  const size_t origin[3] = {static_cast<size_t>(offset.x), static_cast<size_t>(offset.y),
                            static_cast<size_t>(originDepth)};
  // A zero width or height passes the checks above and is left to the runtime to judge.
  const size_t region[3] = {rect.width(), rect.height(), regionDepth};
  cl_event event = nullptr;
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueReadImage)(handle(), image.handle(), blocking ? CL_TRUE : CL_FALSE,
                                                      origin, region, static_cast<size_t>(rowPitch),
                                                      static_cast<size_t>(slicePitch), destination,
                                                      wait.count(), wait.data(), &event),
                kFile, __LINE__);
  return Event(event);
}

// The event completes once all commands queued before the marker have completed, which gives a
// single event to wait on for the whole batch.
Event CommandQueue::enqueueMarker() {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueMarker)(handle(), &event), kFile, __LINE__);
  return Event(event);
}

// Commands queued later do not start until the earlier ones have completed. This matters on an
// out-of-order queue; there is no event to wait on.
void CommandQueue::enqueueBarrier() {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueBarrier)(handle()), kFile, __LINE__);
}

// Must come before any command that uses the shared objects, and OpenGL must have finished its
// pending work on them first.
Event CommandQueue::enqueueAcquireGLObjects(const std::vector<Memory>& objects,
                                            const std::vector<Event>& waitList) {
  const std::vector<cl_mem> handles = detail::Handles(objects);
  const WaitList wait(&waitList);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  // As with wait lists, an empty object list has to be sent as a count of zero with a null
  // pointer.
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueAcquireGLObjects)(handle(), static_cast<cl_uint>(handles.size()),
                                                             handles.empty() ? nullptr : handles.data(),
                                                             wait.count(), wait.data(), &event),
                kFile, __LINE__);
  return Event(event);
}

// Hands the objects back after the last OpenCL command that uses them. On an out-of-order queue
// that command's event belongs in the wait list, or the release could overtake it.
Event CommandQueue::enqueueReleaseGLObjects(const std::vector<Memory>& objects,
                                            const std::vector<Event>& waitList) {
  const std::vector<cl_mem> handles = detail::Handles(objects);
  const WaitList wait(&waitList);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_event event = nullptr;
  detail::Check(VEXA_OCL_ENTRY(t, clEnqueueReleaseGLObjects)(handle(), static_cast<cl_uint>(handles.size()),
                                                             handles.empty() ? nullptr : handles.data(),
                                                             wait.count(), wait.data(), &event),
                kFile, __LINE__);
  return Event(event);
}

// Blocks until every command queued so far has completed.
void CommandQueue::finish() { VEXA_OCL_ENTRY(detail::Table(kFile, __LINE__), clFinish)(handle()); }

// Only submits the queued commands and does not wait for them. It is needed before another queue
// waits on an event from this one, which might otherwise never be submitted.
void CommandQueue::flush() { VEXA_OCL_ENTRY(detail::Table(kFile, __LINE__), clFlush)(handle()); }

}  // namespace OCL
}  // namespace Vexa
