// The OpenCL exception and the names of the OpenCL 1.0 statuses.
#include "vexa_ocl/ExceptionOCL.h"

#include "core/ExceptionClone.h"
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr int kLineClone = 118;

constexpr const char* kUnknown = "UNKNOWN CL ERROR CODE";

// Statuses 0 down to -12.
constexpr const char* kGeneralNames[] = {"CL_SUCCESS",
                                         "CL_DEVICE_NOT_FOUND",
                                         "CL_DEVICE_NOT_AVAILABLE",
                                         "CL_COMPILER_NOT_AVAILABLE",
                                         "CL_MEM_OBJECT_ALLOCATION_FAILURE",
                                         "CL_OUT_OF_RESOURCES",
                                         "CL_OUT_OF_HOST_MEMORY",
                                         "CL_PROFILING_INFO_NOT_AVAILABLE",
                                         "CL_MEM_COPY_OVERLAP",
                                         "CL_IMAGE_FORMAT_MISMATCH",
                                         "CL_IMAGE_FORMAT_NOT_SUPPORTED",
                                         "CL_BUILD_PROGRAM_FAILURE",
                                         "CL_MAP_FAILURE"};

// Statuses -30 down to -62.
constexpr const char* kInvalidNames[] = {"CL_INVALID_VALUE",           "CL_INVALID_DEVICE_TYPE",
                                         "CL_INVALID_PLATFORM",        "CL_INVALID_DEVICE",
                                         "CL_INVALID_CONTEXT",         "CL_INVALID_QUEUE_PROPERTIES",
                                         "CL_INVALID_COMMAND_QUEUE",   "CL_INVALID_HOST_PTR",
                                         "CL_INVALID_MEM_OBJECT",      "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
                                         "CL_INVALID_IMAGE_SIZE",      "CL_INVALID_SAMPLER",
                                         "CL_INVALID_BINARY",          "CL_INVALID_BUILD_OPTIONS",
                                         "CL_INVALID_PROGRAM",         "CL_INVALID_PROGRAM_EXECUTABLE",
                                         "CL_INVALID_KERNEL_NAME",     "CL_INVALID_KERNEL_DEFINITION",
                                         "CL_INVALID_KERNEL",          "CL_INVALID_ARG_INDEX",
                                         "CL_INVALID_ARG_VALUE",       "CL_INVALID_ARG_SIZE",
                                         "CL_INVALID_KERNEL_ARGS",     "CL_INVALID_WORK_DIMENSION",
                                         "CL_INVALID_WORK_GROUP_SIZE", "CL_INVALID_WORK_ITEM_SIZE",
                                         "CL_INVALID_GLOBAL_OFFSET",   "CL_INVALID_EVENT_WAIT_LIST",
                                         "CL_INVALID_EVENT",           "CL_INVALID_OPERATION",
                                         "CL_INVALID_GL_OBJECT",       "CL_INVALID_BUFFER_SIZE",
                                         "CL_INVALID_MIP_LEVEL"};

static_assert(std::size(kGeneralNames) + std::size(kInvalidNames) == 46);
}  // namespace

ExceptionOCL::ExceptionOCL(const char* file, unsigned int line, const char* message, unsigned int error)
    : LogicalException(file, static_cast<int>(line), message),
      errorNumber_(error),
      errorDescription_(std::string("OCL Exception: ") + ErrorToCString(static_cast<int>(error))) {}

ExceptionOCL::ExceptionOCL(const ExceptionOCL& other) = default;

ExceptionOCL& ExceptionOCL::operator=(const ExceptionOCL& other) {
  if (this == &other) return *this;
  LogicalException::operator=(other);
  errorNumber_ = other.errorNumber_;
  errorDescription_ = other.errorDescription_;
  return *this;
}

ExceptionOCL::~ExceptionOCL() = default;

const char* ExceptionOCL::what() const noexcept { return errorDescription_.c_str(); }

Vexa::ExceptionBase* ExceptionOCL::clone() const {
  return Vexa_private::CloneException(*this, kFile, kLineClone);
}

const char* ExceptionOCL::ErrorToCString(int status) {
  if (status <= 0 && status >= -12) return kGeneralNames[-status];
  if (status <= -30 && status >= -62) return kInvalidNames[-30 - status];
  return kUnknown;
}

}  // namespace OCL
}  // namespace Vexa
