// Reference counting of the OpenCL handle wrappers through the entry-point table.
#include "vexa_ocl/OpenCLObjectWrapper.h"

// No object class may be seen before the explicit instantiations below, or an implicit
// instantiation would keep the hidden visibility of the handle types.
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;

// The retain and release entries of each handle type; none for platforms and devices. An entry
// the host emptied throws, except in the destructor, which then leaves the handle alone.
template <class T>
struct Counting {
  static constexpr bool kCounted = false;
  static cl_int Retain(const FunctionTable&, T) { return CL_SUCCESS; }
  static cl_int Release(const FunctionTable&, T) { return CL_SUCCESS; }
  static bool Ready(const FunctionTable&) { return true; }
};

#define VEXA_OCL_COUNTING(type, retainEntry, releaseEntry)                                               \
  template <>                                                                                            \
  struct Counting<type> {                                                                                \
    static constexpr bool kCounted = true;                                                               \
    static cl_int Retain(const FunctionTable& t, type h) { return VEXA_OCL_ENTRY(t, retainEntry)(h); }   \
    static cl_int Release(const FunctionTable& t, type h) { return VEXA_OCL_ENTRY(t, releaseEntry)(h); } \
    static bool Ready(const FunctionTable& t) { return t.retainEntry && t.releaseEntry; }                \
  };
VEXA_OCL_COUNTING(cl_context, clRetainContext, clReleaseContext)
VEXA_OCL_COUNTING(cl_command_queue, clRetainCommandQueue, clReleaseCommandQueue)
VEXA_OCL_COUNTING(cl_mem, clRetainMemObject, clReleaseMemObject)
VEXA_OCL_COUNTING(cl_sampler, clRetainSampler, clReleaseSampler)
VEXA_OCL_COUNTING(cl_program, clRetainProgram, clReleaseProgram)
VEXA_OCL_COUNTING(cl_kernel, clRetainKernel, clReleaseKernel)
VEXA_OCL_COUNTING(cl_event, clRetainEvent, clReleaseEvent)
#undef VEXA_OCL_COUNTING

template <class T>
cl_int RetainHandle(T handle, int line) {
  if (!Counting<T>::kCounted || !handle) return CL_SUCCESS;
  return Counting<T>::Retain(detail::Table(kFile, line), handle);
}

template <class T>
cl_int ReleaseHandle(T handle, int line) {
  if (!Counting<T>::kCounted || !handle) return CL_SUCCESS;
  return Counting<T>::Release(detail::Table(kFile, line), handle);
}
}  // namespace

template <class T>
OpenCLObjectWrapper<T>::OpenCLObjectWrapper(T handle, const add_ref_tag&) : handle_(handle) {
  RetainHandle(handle_, __LINE__);
}

template <class T>
OpenCLObjectWrapper<T>::OpenCLObjectWrapper(const OpenCLObjectWrapper& other) : handle_(other.handle_) {
  RetainHandle(handle_, __LINE__);
}

template <class T>
OpenCLObjectWrapper<T>& OpenCLObjectWrapper<T>::operator=(const OpenCLObjectWrapper& other) {
  if (handle_ == other.handle_) return *this;
  // Check the layer before touching anything, so a refused assignment leaves the object as it was.
  if (Counting<T>::kCounted && (handle_ || other.handle_) &&
      !Counting<T>::Ready(detail::Table(kFile, __LINE__)))
    detail::ThrowInternal(kFile, __LINE__, "retain and release entries");
  ReleaseHandle(handle_, __LINE__);
  handle_ = other.handle_;
  RetainHandle(handle_, __LINE__);
  return *this;
}

template <class T>
OpenCLObjectWrapper<T>::~OpenCLObjectWrapper() {
  if (!Counting<T>::kCounted || !handle_) return;
  const FunctionTable* table = detail::TableIfPresent();
  if (table && Counting<T>::Ready(*table)) Counting<T>::Release(*table, handle_);
}

template <class T>
int OpenCLObjectWrapper<T>::retain() const {
  return RetainHandle(handle_, __LINE__);
}

template <class T>
int OpenCLObjectWrapper<T>::release() const {
  return ReleaseHandle(handle_, __LINE__);
}

template class VEXA_EXPORT OpenCLObjectWrapper<cl_platform_id>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_device_id>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_context>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_command_queue>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_mem>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_sampler>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_program>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_kernel>;
template class VEXA_EXPORT OpenCLObjectWrapper<cl_event>;

}  // namespace OCL
}  // namespace Vexa
