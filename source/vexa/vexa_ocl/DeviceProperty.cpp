// The registry of device-property value types: the static list of registered properties and the
// table by property code that the typed device queries consult.
#include "vexa_ocl/DeviceProperty.h"

#include "vexa_ocl/OCLCommon.h"
#include "vexa_ocl/OCLLibrary.h"
#include "vexa_ocl/Range.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr int kLineIndex = 329;
constexpr int kLineLookup = 340;
constexpr unsigned int kFirstCode = 0x1000;
constexpr unsigned int kTableSize = 62;

struct DevicePropertyEntry {
  Enum::DeviceProperty code;
  std::string typeName;
};

using namespace Enum;

// Every property with its value type; the bit-field types are cl_ulong.
const DevicePropertyEntry devicePropertyList[] = {
    {DEVICE_TYPE, GetTypeName<cl_ulong>()},
    {DEVICE_VENDOR_ID, GetTypeName<cl_uint>()},
    {DEVICE_MAX_COMPUTE_UNITS, GetTypeName<cl_uint>()},
    {DEVICE_MAX_WORK_ITEM_DIMENSIONS, GetTypeName<cl_uint>()},
    {DEVICE_MAX_WORK_GROUP_SIZE, GetTypeName<size_t>()},
    {DEVICE_MAX_WORK_ITEM_SIZES, GetTypeName<Range<3>>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, GetTypeName<cl_uint>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, GetTypeName<cl_uint>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_INT, GetTypeName<cl_uint>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_LONG, GetTypeName<cl_uint>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, GetTypeName<cl_uint>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, GetTypeName<cl_uint>()},
    {DEVICE_MAX_CLOCK_FREQUENCY, GetTypeName<cl_uint>()},
    {DEVICE_ADDRESS_BITS, GetTypeName<cl_uint>()},
    {DEVICE_MAX_READ_IMAGE_ARGS, GetTypeName<cl_uint>()},
    {DEVICE_MAX_WRITE_IMAGE_ARGS, GetTypeName<cl_uint>()},
    {DEVICE_MAX_MEM_ALLOC_SIZE, GetTypeName<cl_ulong>()},
    {DEVICE_IMAGE2D_MAX_WIDTH, GetTypeName<size_t>()},
    {DEVICE_IMAGE2D_MAX_HEIGHT, GetTypeName<size_t>()},
    {DEVICE_IMAGE3D_MAX_WIDTH, GetTypeName<size_t>()},
    {DEVICE_IMAGE3D_MAX_HEIGHT, GetTypeName<size_t>()},
    {DEVICE_IMAGE3D_MAX_DEPTH, GetTypeName<size_t>()},
    {DEVICE_IMAGE_SUPPORT, GetTypeName<cl_bool>()},
    {DEVICE_MAX_PARAMETER_SIZE, GetTypeName<size_t>()},
    {DEVICE_MAX_SAMPLERS, GetTypeName<cl_uint>()},
    {DEVICE_MEM_BASE_ADDR_ALIGN, GetTypeName<cl_uint>()},
    {DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, GetTypeName<cl_uint>()},
    {DEVICE_SINGLE_FP_CONFIG, GetTypeName<cl_device_fp_config>()},
    {DEVICE_GLOBAL_MEM_CACHE_TYPE, GetTypeName<cl_device_mem_cache_type>()},
    {DEVICE_GLOBAL_MEM_CACHELINE_SIZE, GetTypeName<cl_uint>()},
    {DEVICE_GLOBAL_MEM_CACHE_SIZE, GetTypeName<cl_ulong>()},
    {DEVICE_GLOBAL_MEM_SIZE, GetTypeName<cl_ulong>()},
    {DEVICE_MAX_CONSTANT_BUFFER_SIZE, GetTypeName<cl_ulong>()},
    {DEVICE_MAX_CONSTANT_ARGS, GetTypeName<cl_uint>()},
    {DEVICE_LOCAL_MEM_TYPE, GetTypeName<cl_device_local_mem_type>()},
    {DEVICE_LOCAL_MEM_SIZE, GetTypeName<cl_ulong>()},
    {DEVICE_ERROR_CORRECTION_SUPPORT, GetTypeName<cl_bool>()},
    {DEVICE_PROFILING_TIMER_RESOLUTION, GetTypeName<size_t>()},
    {DEVICE_ENDIAN_LITTLE, GetTypeName<cl_bool>()},
    {DEVICE_AVAILABLE, GetTypeName<cl_bool>()},
    {DEVICE_COMPILER_AVAILABLE, GetTypeName<cl_bool>()},
    {DEVICE_EXECUTION_CAPABILITIES, GetTypeName<cl_device_exec_capabilities>()},
    {DEVICE_QUEUE_PROPERTIES, GetTypeName<cl_command_queue_properties>()},
    {DEVICE_NAME, GetTypeName<char*>()},
    {DEVICE_VENDOR, GetTypeName<char*>()},
    {DRIVER_VERSION, GetTypeName<char*>()},
    {DEVICE_PROFILE, GetTypeName<char*>()},
    {DEVICE_VERSION, GetTypeName<char*>()},
    {DEVICE_EXTENSIONS, GetTypeName<char*>()},
    {DEVICE_PLATFORM, GetTypeName<cl_platform_id>()},
    {DEVICE_DOUBLE_FP_CONFIG, GetTypeName<cl_device_fp_config>()},
    {DEVICE_HALF_FP_CONFIG, GetTypeName<cl_device_fp_config>()},
    {DEVICE_PREFERRED_VECTOR_WIDTH_HALF, GetTypeName<cl_uint>()},
    {DEVICE_HOST_UNIFIED_MEMORY, GetTypeName<cl_bool>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_CHAR, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_SHORT, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_INT, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_LONG, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, GetTypeName<cl_uint>()},
    {DEVICE_NATIVE_VECTOR_WIDTH_HALF, GetTypeName<cl_uint>()},
    {DEVICE_OPENCL_C_VERSION, GetTypeName<char*>()},
};

DevicePropertyEntry devicePropertyTypeTable[kTableSize] = {};
}  // namespace

void fillDevicePropertyTypeTable() {
  if (Library::IsInitialized()) return;
  for (const DevicePropertyEntry& entry : devicePropertyList) {
    const unsigned int index = entry.code - kFirstCode;
    if (!(index < kTableSize)) detail::ThrowInternal(kFile, kLineIndex, "property_index < table_size");
    devicePropertyTypeTable[index].code = entry.code;
    devicePropertyTypeTable[index].typeName = entry.typeName;
  }
}

namespace Enum {
const std::string& GetPropertyTypeName(DeviceProperty property) {
  const unsigned int index = static_cast<unsigned int>(property) - kFirstCode;
  if (!(index < kTableSize)) detail::ThrowInternal(kFile, kLineLookup, "property_index < table_size");
  return devicePropertyTypeTable[index].typeName;
}
}  // namespace Enum

}  // namespace OCL
}  // namespace Vexa

static_assert(Vexa::OCL::Enum::DEVICE_MAX_WORK_ITEM_SIZES == CL_DEVICE_MAX_WORK_ITEM_SIZES);
static_assert(Vexa::OCL::Enum::DEVICE_IMAGE_SUPPORT == CL_DEVICE_IMAGE_SUPPORT);
static_assert(Vexa::OCL::Enum::DEVICE_QUEUE_PROPERTIES == CL_DEVICE_QUEUE_PROPERTIES);
static_assert(Vexa::OCL::Enum::DRIVER_VERSION == CL_DRIVER_VERSION);
static_assert(Vexa::OCL::Enum::DEVICE_PLATFORM == CL_DEVICE_PLATFORM);
static_assert(Vexa::OCL::Enum::DEVICE_HOST_UNIFIED_MEMORY == 0x1035);
