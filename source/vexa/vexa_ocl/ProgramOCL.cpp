// OpenCL programs: creation, builds, build information and kernel creation; the binary array.
#include "vexa_ocl/ProgramOCL.h"

#include <cstring>

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Creates OpenCL programs from source or per-device binaries, builds them and hands out their
// kernels. The constructors adopt the new handle and then check the status; both build() overloads
// end in buildAsync, after which buildStatus and buildLog report per device and kernel() or
// kernels() create Kernel objects. A program made from binaries also has to be built before it
// yields kernels. BinaryArray owns copies of the sizes and bytes, so the pointers passed to the
// runtime stay valid during creation.
constexpr const char* kFile = VEXA_SOURCE_FILE;
}  // namespace

Program::BinaryArray::BinaryArray(const std::vector<Device>& devices, const std::vector<size_t>& sizes,
                                  const std::vector<std::vector<unsigned char>>& binaries)
    : devices_(detail::Handles(devices)), sizes_(sizes), binaries_(binaries) {
  // Together with the next check this makes the three counts equal, which lets the loop index
  // binaries_ by a position in sizes_.
  if (!(devices_.size() == sizes_.size()))
    detail::ThrowInternal(kFile, __LINE__, "devs.size() == sizes.size()");
  if (!(sizes_.size() == binaries_.size()))
    detail::ThrowInternal(kFile, __LINE__, "sizes.size() == binaries.size()");
  // The sizes are what the runtime reads, so none may reach past its binary.
  for (size_t i = 0; i < sizes_.size(); ++i)
    if (!(sizes_[i] <= binaries_[i].size()))
      detail::ThrowInternal(kFile, __LINE__, "sizes[i] <= binaries[i].size()");
}

Program::BinaryArray::BinaryArray(const std::vector<cl_device_id>& devices, const size_t* sizes,
                                  const unsigned char** binaries)
    : devices_(devices) {
  // With no devices the two pointers are not looked at, so they may be null.
  if (devices_.empty()) return;
  if (!sizes || !binaries) detail::ThrowInternal(kFile, __LINE__, "sizes && binaries");
  sizes_.assign(sizes, sizes + devices_.size());
  for (size_t i = 0; i < devices_.size(); ++i) {
    // A null pointer is accepted for a size of 0 and becomes an empty binary. The check must
    // precede the copy, which reads sizes_[i] bytes from the pointer.
    if (!binaries[i] && sizes_[i] > 0) detail::ThrowInternal(kFile, __LINE__, "binaries[i]");
    binaries_.emplace_back(binaries[i], binaries[i] + sizes_[i]);
  }
}

std::vector<const unsigned char*> Program::BinaryArray::binaries() const {
  std::vector<const unsigned char*> pointers;
  pointers.reserve(binaries_.size());
  for (const auto& binary : binaries_) pointers.push_back(binary.data());
  return pointers;
}

Program::Program(const Context& context, const std::string& source) : context_(context), source_(source) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  const char* text = source_.c_str();
  // Measured up to the first NUL instead of taken from source_.size(): a text of "ab", NUL, "c"
  // has size 4 but passes length 2.
  const size_t length = std::strlen(text);
  cl_int status = CL_SUCCESS;
  // Adopting before the check costs nothing on failure: the runtime returns a null handle, so the
  // base destructor has nothing to release when Check throws.
  adopt(VEXA_OCL_ENTRY(t, clCreateProgramWithSource)(context_.handle(), 1, &text, &length, &status));
  detail::Check(status, kFile, __LINE__);
}

Program::Program(const Context& context, const BinaryArray& binaries) : context_(context) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  const std::vector<const unsigned char*> pointers = binaries.binaries();
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateProgramWithBinary)(
      context_.handle(), static_cast<cl_uint>(binaries.nBinary()),
      binaries.devices().empty() ? nullptr : binaries.devices().data(),
      binaries.nBinary() ? binaries.sizes() : nullptr,
      pointers.empty() ? nullptr : const_cast<const unsigned char**>(pointers.data()), nullptr, &status));
  detail::Check(status, kFile, __LINE__);
}

// The base assignment copies: it retains the handle for this object and leaves other holding its
// own reference. Only the source text is moved, and the self test keeps x = std::move(x) from
// losing it.
Program& Program::operator=(Program&& other) {
  OpenCLObjectWrapper<cl_program>::operator=(other);
  context_ = other.context_;
  if (this != &other) source_ = std::move(other.source_);
  return *this;
}

void Program::build(const std::string& options) { build(context_.devices(), options); }

void Program::build(const std::vector<Device>& devices, const std::string& options) {
  // An empty callback has a null function, which makes clBuildProgram return only after the build
  // is finished.
  buildAsync(devices, options, NotifyCallback());
}

void Program::buildAsync(const std::vector<Device>& devices, const std::string& options,
                         const NotifyCallback& callback) {
  const std::vector<cl_device_id> ids = detail::Handles(devices);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  // OpenCL demands that a count of 0 comes with a null list, which data() of an empty vector does
  // not guarantee.
  detail::Check(VEXA_OCL_ENTRY(t, clBuildProgram)(
                    handle(), static_cast<cl_uint>(ids.size()), ids.empty() ? nullptr : ids.data(),
                    options.empty() ? nullptr : options.c_str(), callback.pf_notify(), callback.user_data()),
                kFile, __LINE__);
}

std::string Program::buildLog(const Device& device) const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetProgramBuildInfo)(handle(), device.handle(), CL_PROGRAM_BUILD_LOG, 0,
                                                         nullptr, &size),
                kFile, __LINE__);
  if (size == 0) return std::string();
  std::string log(size, '\0');
  detail::Check(VEXA_OCL_ENTRY(t, clGetProgramBuildInfo)(handle(), device.handle(), CL_PROGRAM_BUILD_LOG,
                                                         size, log.data(), nullptr),
                kFile, __LINE__);
  return std::string(log.c_str());
}

Program::BuildStatus Program::buildStatus(const Device& device) const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  // Starting from CL_BUILD_NONE gives a defined result even if the runtime writes fewer bytes than
  // the status holds.
  cl_build_status status = CL_BUILD_NONE;
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetProgramBuildInfo)(handle(), device.handle(), CL_PROGRAM_BUILD_STATUS,
                                                         0, nullptr, &size),
                kFile, __LINE__);
  // Never more than the status itself, whatever size the runtime reports.
  detail::Check(VEXA_OCL_ENTRY(t, clGetProgramBuildInfo)(handle(), device.handle(), CL_PROGRAM_BUILD_STATUS,
                                                         std::min(size, sizeof(status)), &status, nullptr),
                kFile, __LINE__);
  return OCLBuildStatus(status);
}

Kernel Program::kernel(const std::string& name) const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  Kernel result(VEXA_OCL_ENTRY(t, clCreateKernel)(handle(), name.c_str(), &status));
  detail::Check(status, kFile, __LINE__);
  return result;
}

// The first call creates nothing: with a null list it only counts. The second creates that many
// kernels, and each handle is then wrapped in a Kernel of its own.
std::vector<Kernel> Program::kernels() const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_uint count = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clCreateKernelsInProgram)(handle(), 0, nullptr, &count), kFile, __LINE__);
  std::vector<cl_kernel> handles(count, nullptr);
  detail::Check(VEXA_OCL_ENTRY(t, clCreateKernelsInProgram)(
                    handle(), count, handles.empty() ? nullptr : handles.data(), nullptr),
                kFile, __LINE__);
  std::vector<Kernel> result;
  result.reserve(handles.size());
  for (cl_kernel k : handles) result.push_back(Kernel(k));
  return result;
}

// Switches by name because the numbers differ: CL_BUILD_SUCCESS is 0 while BUILD_SUCCESS is 2. An
// unknown status becomes BUILD_NONE.
Program::BuildStatus Program::OCLBuildStatus(cl_build_status status) {
  switch (status) {
    case CL_BUILD_ERROR:
      return BUILD_ERROR;
    case CL_BUILD_SUCCESS:
      return BUILD_SUCCESS;
    case CL_BUILD_IN_PROGRESS:
      return BUILD_IN_PROGRESS;
    default:
      return BUILD_NONE;
  }
}

// Inverse of OCLBuildStatus for the four named values; a value outside them becomes CL_BUILD_NONE.
cl_build_status Program::OpenCLBuildStatus(BuildStatus status) {
  switch (status) {
    case BUILD_ERROR:
      return CL_BUILD_ERROR;
    case BUILD_SUCCESS:
      return CL_BUILD_SUCCESS;
    case BUILD_IN_PROGRESS:
      return CL_BUILD_IN_PROGRESS;
    default:
      return CL_BUILD_NONE;
  }
}

}  // namespace OCL
}  // namespace Vexa
