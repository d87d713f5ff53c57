// The device properties and the value type the library registers for each, which typed device
// queries check before they reach the runtime.
#pragma once

#include <string>
#include <typeinfo>

#include "core/VexaExport.h"
#include "vexa_ocl/OpenCLHeaders.h"

namespace Vexa {
namespace OCL {
namespace Enum {

// Values are the cl_device_info codes 0x1000 to 0x103D.
enum DeviceProperty : unsigned int {
  DEVICE_TYPE = 0x1000,
  DEVICE_VENDOR_ID,
  DEVICE_MAX_COMPUTE_UNITS,
  DEVICE_MAX_WORK_ITEM_DIMENSIONS,
  DEVICE_MAX_WORK_GROUP_SIZE,
  DEVICE_MAX_WORK_ITEM_SIZES,
  DEVICE_PREFERRED_VECTOR_WIDTH_CHAR,
  DEVICE_PREFERRED_VECTOR_WIDTH_SHORT,
  DEVICE_PREFERRED_VECTOR_WIDTH_INT,
  DEVICE_PREFERRED_VECTOR_WIDTH_LONG,
  DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT,
  DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE,
  DEVICE_MAX_CLOCK_FREQUENCY,
  DEVICE_ADDRESS_BITS,
  DEVICE_MAX_READ_IMAGE_ARGS,
  DEVICE_MAX_WRITE_IMAGE_ARGS,
  DEVICE_MAX_MEM_ALLOC_SIZE,
  DEVICE_IMAGE2D_MAX_WIDTH,
  DEVICE_IMAGE2D_MAX_HEIGHT,
  DEVICE_IMAGE3D_MAX_WIDTH,
  DEVICE_IMAGE3D_MAX_HEIGHT,
  DEVICE_IMAGE3D_MAX_DEPTH,
  DEVICE_IMAGE_SUPPORT,
  DEVICE_MAX_PARAMETER_SIZE,
  DEVICE_MAX_SAMPLERS,
  DEVICE_MEM_BASE_ADDR_ALIGN,
  DEVICE_MIN_DATA_TYPE_ALIGN_SIZE,
  DEVICE_SINGLE_FP_CONFIG,
  DEVICE_GLOBAL_MEM_CACHE_TYPE,
  DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
  DEVICE_GLOBAL_MEM_CACHE_SIZE,
  DEVICE_GLOBAL_MEM_SIZE,
  DEVICE_MAX_CONSTANT_BUFFER_SIZE,
  DEVICE_MAX_CONSTANT_ARGS,
  DEVICE_LOCAL_MEM_TYPE,
  DEVICE_LOCAL_MEM_SIZE,
  DEVICE_ERROR_CORRECTION_SUPPORT,
  DEVICE_PROFILING_TIMER_RESOLUTION,
  DEVICE_ENDIAN_LITTLE,
  DEVICE_AVAILABLE,
  DEVICE_COMPILER_AVAILABLE,
  DEVICE_EXECUTION_CAPABILITIES,
  DEVICE_QUEUE_PROPERTIES,
  DEVICE_NAME,
  DEVICE_VENDOR,
  DRIVER_VERSION,
  DEVICE_PROFILE,
  DEVICE_VERSION,
  DEVICE_EXTENSIONS,
  DEVICE_PLATFORM,
  DEVICE_DOUBLE_FP_CONFIG,
  DEVICE_HALF_FP_CONFIG,
  DEVICE_PREFERRED_VECTOR_WIDTH_HALF,
  DEVICE_HOST_UNIFIED_MEMORY,
  DEVICE_NATIVE_VECTOR_WIDTH_CHAR,
  DEVICE_NATIVE_VECTOR_WIDTH_SHORT,
  DEVICE_NATIVE_VECTOR_WIDTH_INT,
  DEVICE_NATIVE_VECTOR_WIDTH_LONG,
  DEVICE_NATIVE_VECTOR_WIDTH_FLOAT,
  DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE,
  DEVICE_NATIVE_VECTOR_WIDTH_HALF,
  DEVICE_OPENCL_C_VERSION
};
static_assert(DEVICE_OPENCL_C_VERSION == 0x103D, "62 codes");

// The name the registry uses for a value type; aliases of one type share a name.
template <class T>
std::string GetTypeName() {
  return typeid(T).name();
}
template <>
inline std::string GetTypeName<cl_platform_id>() {
  return "cl_platform_id";
}

// The registered type name of a property, empty for one not registered (or before the layer was
// first initialised). A code outside 0x1000 to 0x103D throws InternalException.
VEXA_EXPORT const std::string& GetPropertyTypeName(DeviceProperty property);

}  // namespace Enum

// Fills the type table; run by the layer's initialisation, does nothing once the layer is initialised.
void fillDevicePropertyTypeTable();

}  // namespace OCL
}  // namespace Vexa
