// OpenCL programs (from source or per-device binaries), their builds and kernels.
#pragma once

#include <string>
#include <vector>

#include "core/VexaExport.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/Kernel.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

// Every runtime refusal throws ExceptionOCL with the runtime's status (a failed compile:
// CL_BUILD_PROGRAM_FAILURE; read the reason with buildLog).
class VEXA_EXPORT Program : public OpenCLObjectWrapper<cl_program> {
 public:
  enum BuildStatus : int { BUILD_NONE = 0, BUILD_ERROR = 1, BUILD_SUCCESS = 2, BUILD_IN_PROGRESS = 3 };

  // Called by the runtime, on a thread of its choosing, when an asynchronous build has finished.
  class VEXA_EXPORT NotifyCallback {
   public:
    using Function = void (*)(cl_program program, void* userData);
    NotifyCallback(Function function = nullptr, void* userData = nullptr)  // NOLINT
        : pf_notify_(function), user_data_(userData) {}
    Function pf_notify() const { return pf_notify_; }
    void* user_data() const { return user_data_; }

   private:
    Function pf_notify_;
    void* user_data_;
  };

  // Per-device binaries, owned by the array.
  class VEXA_EXPORT BinaryArray {
   public:
    // Throws InternalException when the three counts differ or a size exceeds its binary.
    BinaryArray(const std::vector<Device>& devices, const std::vector<size_t>& sizes,
                const std::vector<std::vector<unsigned char>>& binaries);
    // One size and one binary pointer per device; throws InternalException for a missing one.
    BinaryArray(const std::vector<cl_device_id>& devices, const size_t* sizes,
                const unsigned char** binaries);
    BinaryArray(const BinaryArray& other) = default;
    BinaryArray(BinaryArray&& other) : BinaryArray(static_cast<const BinaryArray&>(other)) {}
    ~BinaryArray() = default;

    const std::vector<cl_device_id>& devices() const { return devices_; }
    const size_t* sizes() const { return sizes_.data(); }
    size_t nBinary() const { return devices_.size(); }
    // The first byte of each binary, valid while the array lives unchanged.
    std::vector<const unsigned char*> binaries() const;

   private:
    std::vector<cl_device_id> devices_;
    std::vector<size_t> sizes_;
    std::vector<std::vector<unsigned char>> binaries_;
  };

  // Only the text before a NUL is compiled; the whole text is kept.
  Program(const Context& context, const std::string& source);
  Program(const Context& context, const BinaryArray& binaries);
  Program(const Program& other) = default;
  Program(Program&& other)
      : OpenCLObjectWrapper<cl_program>(other), context_(other.context_), source_(std::move(other.source_)) {}
  Program& operator=(const Program& other) = default;
  Program& operator=(Program&& other);
  ~Program() = default;

  // Blocking builds; an empty device list builds for every device of the program, empty options
  // pass none.
  void build(const std::string& options);
  void build(const std::vector<Device>& devices, const std::string& options);
  // Returns at once when the callback has a function; the runtime calls it when the build is done.
  void buildAsync(const std::vector<Device>& devices, const std::string& options,
                  const NotifyCallback& callback);

  std::string buildLog(const Device& device) const;
  BuildStatus buildStatus(const Device& device) const;

  Kernel kernel(const std::string& name) const;
  std::vector<Kernel> kernels() const;

 private:
  static BuildStatus OCLBuildStatus(cl_build_status status);
  static cl_build_status OpenCLBuildStatus(BuildStatus status);
  friend struct ProgramTestAccess;

  Context context_;
  std::string source_;
};

}  // namespace OCL
}  // namespace Vexa
