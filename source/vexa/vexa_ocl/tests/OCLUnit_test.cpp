// The OpenCL layer without a runtime: errors, ranges, extension names, the property registry before
// initialisation, and wrappers used while the layer is not initialised.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "core/CoreLibrary.h"
#include "core/VexaMemory.h"
#include "vexa_ocl/VexaOCL.h"

using namespace Vexa::OCL;

// The cases sit on both sides of the gaps in the numbering: -12 has a name and -13 has none, -29
// has none and -30 has one, -62 has a name and -63 has none.
TEST(ExceptionOCL, DescribesStatusByItsStandardName) {
  struct Case {
    int status;
    const char* name;
  } cases[] = {{0, "CL_SUCCESS"},
               {-5, "CL_OUT_OF_RESOURCES"},
               {-12, "CL_MAP_FAILURE"},
               {-30, "CL_INVALID_VALUE"},
               {-52, "CL_INVALID_KERNEL_ARGS"},
               {-62, "CL_INVALID_MIP_LEVEL"},
               {-13, "UNKNOWN CL ERROR CODE"},
               {-29, "UNKNOWN CL ERROR CODE"},
               {-63, "UNKNOWN CL ERROR CODE"},
               {-1001, "UNKNOWN CL ERROR CODE"},
               {1, "UNKNOWN CL ERROR CODE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The status goes in as unsigned, so -5 arrives as 4294967291. The name must still be found
    // for it, and errorNumber() must return that same unsigned value.
    const ExceptionOCL e("f.cpp", 7, "", static_cast<unsigned int>(c.status));
    EXPECT_EQ(std::string("OCL Exception: ") + c.name, e.what());
    EXPECT_STREQ(c.name, ExceptionOCL::ErrorToCString(c.status));
    EXPECT_EQ(static_cast<unsigned int>(c.status), e.errorNumber());
  }
}

// An empty message still prints its brackets, so the written line keeps the same shape with or
// without text.
TEST(ExceptionOCL, WritesEmptyMessageBetweenBrackets) {
  const ExceptionOCL e("src/Kernel.cpp", 42, "", static_cast<unsigned int>(-52));
  std::ostringstream out;
  e.write(out);
  EXPECT_EQ("OCL Exception: CL_INVALID_KERNEL_ARGS src/Kernel.cpp:42 ()", out.str());
  // Null file and message pointers are replaced by the text "Undefined", so readers of file() and
  // message() get a usable string.
  const ExceptionOCL undefined(nullptr, 1, nullptr, 0);
  EXPECT_STREQ("Undefined", undefined.file());
  EXPECT_STREQ("Undefined", undefined.message());
}

TEST(ExceptionOCL, CopiesKeepEverything) {
  const ExceptionOCL original("a.cpp", 3, "m", static_cast<unsigned int>(-46));
  ExceptionOCL assigned("b.cpp", 9, "", 0);
  assigned = original;
  // Self-assignment must leave the strings intact; an operator that freed its own text before
  // copying would fail the checks below.
  assigned = assigned;
  const ExceptionOCL copied(original);
  // clone() hands over ownership through a base pointer, so the unique_ptr deletes it and the cast
  // below proves that the dynamic type survived.
  std::unique_ptr<Vexa::ExceptionBase> cloned(original.clone());
  const auto* clone = dynamic_cast<const ExceptionOCL*>(cloned.get());
  ASSERT_NE(nullptr, clone);
  for (const ExceptionOCL* e : std::vector<const ExceptionOCL*>{&assigned, &copied, clone}) {
    EXPECT_STREQ(original.what(), e->what());
    EXPECT_EQ(original.errorNumber(), e->errorNumber());
    EXPECT_STREQ("a.cpp", e->file());
    EXPECT_EQ(3, e->line());
    EXPECT_STREQ("m", e->message());
  }
  // Caught through every base.
  try {
    // The throw copies the exception, and catching by reference to a base avoids slicing, so
    // what() still gives the OpenCL name for -46.
    throw original;
  } catch (const Vexa::LogicalException& e) {
    EXPECT_STREQ("OCL Exception: CL_INVALID_KERNEL_NAME", e.what());
  }
}

TEST(Range, HoldsValuesAndChecksDimensions) {
  const Range<2> pair(3, 4);
  EXPECT_EQ(3u, pair[0]);
  EXPECT_EQ(4u, pair[1]);
  // One argument fills all dimensions: Range<3>(5) holds 5, 5, 5.
  const Range<3> same(5);
  EXPECT_EQ((std::vector<size_t>{5, 5, 5}), std::vector<size_t>(same.begin(), same.end()));
  Range<2> assigned;
  assigned.assign(7);
  EXPECT_EQ(Range<2>(7, 7), assigned);
  // Comparison depends on position, so the same values in another order are unequal.
  EXPECT_NE(Range<2>(1, 2), Range<2>(2, 1));
  EXPECT_EQ(same, same);

  // A default-constructed range must be zero-filled, not left with indeterminate values.
  const Range<3> zeroed;
  EXPECT_EQ(Range<3>(0), zeroed);
  EXPECT_EQ(1u, Range<1>().dimensions());
  EXPECT_EQ(2u, Range<2>().size());
  const Range<3> three;
  EXPECT_EQ(3, three.end() - three.begin());

  struct Case {
    std::function<void()> call;
    // The text of the failed condition, which the exception carries as its message.
    const char* text;
  } cases[] = {{[] { Range<1>(1, 2); }, "N==2"},
               {[] { Range<3>(1, 2); }, "N==2"},
               {[] { Range<1>(1, 2, 3); }, "N==3"},
               {[] { Range<2>(1, 2, 3); }, "N==3"},
               {[] {
                  Range<2> r;
                  // Index 2 is the first one past the end of a two-dimensional range.
                  r[2] = 1;
                },
                "i < range_.size()"},
               {[] {
                  // A const object can only use a const operator[], so the read path gets its own
                  // bounds check here.
                  const Range<2> r;
                  (void)r[2];
                },
                "i < range_.size()"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.call();
      // Reached only when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const Vexa::InternalException& e) {
      EXPECT_STREQ(c.text, e.message());
    }
  }
  // The highest valid index, N - 1, must still be writable.
  Range<2> last;
  last[1] = 9;
  EXPECT_EQ(9u, last[1]);
}

TEST(ExtensionNames, NameEveryKnownId) {
  EXPECT_EQ("cl_khr_icd", ExtensionManager::ExtensionEnumToString(Enum::EXTENSION_KHR_ICD));
  EXPECT_EQ("CL_VERSION_1_1", ExtensionManager::ExtensionEnumToString(Enum::EXTENSION_CL_VERSION_1_1));
  EXPECT_EQ("cl_nv_device_attribute_query",
            ExtensionManager::ExtensionEnumToString(Enum::EXTENSION_NV_DEVICE_ATTRIBUTE_QUERY));
  // An id without a name gives an empty string and does not throw, even for -1 below.
  EXPECT_EQ("", ExtensionManager::ExtensionEnumToString(Enum::EXTENSION_UNKNOWN));
  EXPECT_EQ("", ExtensionManager::ExtensionEnumToString(static_cast<Enum::Extension>(-1)));
}

TEST(ExtensionNames, TokenizerSplitsOnBlanksAndTabs) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {{" cl_a\t  cl_b ", {"cl_a", "cl_b"}},
               {"", {}},
               {" \t \t", {}},
               {"one", {"one"}},
               {"a\t\tb c", {"a", "b", "c"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The vector starts with one entry to prove that the tokenizer appends and does not clear its
    // output. Runs of separators, also at either end, must add no empty names.
    std::vector<std::string> names{"kept"};
    TokenizeExtensionString(c.text, names);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(expected, names);
  }
}

TEST(DevicePropertyRegistry, EmptyBeforeTheLayerIsInitialised) {
  // Codes inside the range 0x1000 to 0x103D give an empty name before initialisation, while the
  // neighbours on either side, 0x0FFF and 0x103E, throw.
  for (unsigned int code = 0x1000; code <= 0x103D; ++code)
    EXPECT_EQ("", Enum::GetPropertyTypeName(static_cast<Enum::DeviceProperty>(code))) << code;
  EXPECT_THROW(Enum::GetPropertyTypeName(static_cast<Enum::DeviceProperty>(0x103E)), Vexa::InternalException);
  EXPECT_THROW(Enum::GetPropertyTypeName(static_cast<Enum::DeviceProperty>(0x0FFF)), Vexa::InternalException);
  EXPECT_EQ("cl_platform_id", Enum::GetTypeName<cl_platform_id>());
  // cl_bool is a typedef of cl_uint, so both calls ask for the name of one type.
  EXPECT_EQ(Enum::GetTypeName<cl_uint>(), Enum::GetTypeName<cl_bool>());
  EXPECT_EQ(Enum::GetTypeName<cl_ulong>(), Enum::GetTypeName<size_t>());
}

TEST(LayerNotInitialised, WrappersThrowInsteadOfReachingANullManager) {
  // The rest relies on the layer being down, so the test stops here if an earlier one left it
  // initialised.
  ASSERT_FALSE(Library::IsInitialized());
  EXPECT_EQ(nullptr, ExtensionManager::instance());
  EXPECT_THROW(platforms(), Vexa::InternalException);
  // The handle is an invented address; the call has to throw before anything could use it.
  EXPECT_THROW(Platform(reinterpret_cast<cl_platform_id>(0x10)).devices(Device::TYPE_ALL),
               Vexa::InternalException);
  // Empty wrappers and platforms never need the runtime.
  struct Probe : Memory {
    using Memory::release;
    using Memory::retain;
  } empty;
  // Copying and assigning an empty wrapper must not go through the function table, which does not
  // exist yet.
  Memory copy(empty);
  copy = empty;
  EXPECT_EQ(0, empty.retain());
  EXPECT_EQ(0, empty.release());
  Platform platform(reinterpret_cast<cl_platform_id>(0x10));
  // Platforms can be copied and assigned even with a non-null handle while the layer is down.
  Platform other(platform);
  other = Platform();
  EXPECT_EQ(platform.handle(), platform.id());
  EXPECT_THROW(Platform().version(), Vexa::InternalException);
  // Terminating a layer that was not initialised is an error, not a silent no-op.
  EXPECT_THROW(Library::Terminate(), Vexa::InternalException);
}

namespace {
int gClones = 0;
void* CountingAllocate(size_t size, Vexa::MemoryType type, const char* file, int line) {
  if (std::string(file).find("ExceptionOCL") != std::string::npos && line == 118) ++gClones;
  return ::operator new(size);
}
// Must stay the counterpart of the operator new used in CountingAllocate.
void CountingDeallocate(void* block, Vexa::MemoryType, const char*, int) { ::operator delete(block); }
}  // namespace

TEST(ExceptionOCLHooks, CloneGoesThroughTheAllocationHook) {
  // The hooks are installed while the core library is down, so the test stops if it is already
  // running.
  ASSERT_FALSE(Vexa::Core::Library::IsInitialized());
  Vexa::SetAllocationDeallocationFunction(CountingAllocate, CountingDeallocate);
  const ExceptionOCL e("f", 1, "", 0);
  delete e.clone();
  EXPECT_EQ(1, gClones);
}

namespace Vexa::OCL {
// Reaches the private status conversions of Program.
struct ProgramTestAccess {
  // OCL turns a runtime status into the wrapper's enum, and OpenCL goes the other way.
  static Program::BuildStatus OCL(cl_build_status s) { return Program::OCLBuildStatus(s); }
  static cl_build_status OpenCL(Program::BuildStatus s) { return Program::OpenCLBuildStatus(s); }
};
}  // namespace Vexa::OCL

TEST(Conversions, BuildStatusesRoundTrip) {
  using Access = ProgramTestAccess;
  EXPECT_EQ(CL_BUILD_NONE, Access::OpenCL(Program::BUILD_NONE));
  // A value outside the enum falls back to CL_BUILD_NONE.
  EXPECT_EQ(CL_BUILD_NONE, Access::OpenCL(static_cast<Program::BuildStatus>(9)));
  for (auto status : {Program::BUILD_ERROR, Program::BUILD_SUCCESS, Program::BUILD_IN_PROGRESS})
    EXPECT_EQ(status, Access::OCL(Access::OpenCL(status)));
  // The defined statuses run from -3 to 0, so -4 and 1 are the nearest unknown values on either
  // side; both become BUILD_NONE.
  EXPECT_EQ(Program::BUILD_NONE, Access::OCL(-4));
  EXPECT_EQ(Program::BUILD_NONE, Access::OCL(1));
}

TEST(Conversions, SamplerModesBothWays) {
  // Derives from Sampler only to make its static conversions callable here; no object is created.
  struct Modes : Sampler {
    using Sampler::OCLAddressingMode;
    using Sampler::OCLFilterMode;
    using Sampler::OpenCLAddressingMode;
    using Sampler::OpenCLFilterMode;
  };
  EXPECT_EQ(static_cast<cl_uint>(CL_ADDRESS_CLAMP), Modes::OpenCLAddressingMode(Sampler::ADDRESS_CLAMP));
  EXPECT_EQ(Sampler::ADDRESS_CLAMP_TO_EDGE, Modes::OCLAddressingMode(CL_ADDRESS_CLAMP_TO_EDGE));
  EXPECT_EQ(Sampler::FILTER_LINEAR, Modes::OCLFilterMode(CL_FILTER_LINEAR));
  try {
    // A mode the conversion does not know must throw with its own text, not map to some default.
    Modes::OCLAddressingMode(0x1134);
    ADD_FAILURE();
  } catch (const Vexa::InternalException& e) {
    EXPECT_STREQ("Unknown OpenCL addressing mode.", e.message());
  }
  try {
    Modes::OCLFilterMode(0x1142);
    ADD_FAILURE();
  } catch (const Vexa::InternalException& e) {
    EXPECT_STREQ("Unknown OpenCL filter mode.", e.message());
  }
  // The opposite direction also rejects values outside its enum.
  EXPECT_THROW(Modes::OpenCLFilterMode(static_cast<Sampler::SamplerFilterMode>(-1)), Vexa::InternalException);
}
