// The layer's lifetime and the entry-point table against the stub runtime: loading, failed
// initialisations that leave nothing behind, versions, missing entry points and the loaders.
#include "OclStubFixture.h"

#include <windows.h>

#include "core/VexaMemory.h"

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

using namespace Vexa::OCL;

using LibraryOnStub = StubRuntime;

// The runtime as the Windows module calls name it.
const LPCWSTR kRuntime = reinterpret_cast<LPCWSTR>(u"libOpenCL.so.1");

// Control goes through static Library calls: IsOpenCLAvailable records a directory, Initialize
// loads the runtime from it, and Terminate unloads it. GetModuleHandleW takes no reference itself,
// so it can show whether the module is loaded without changing the answer.
TEST_F(LibraryOnStub, InitialisesOnceAndTerminatesOnce) {
  EXPECT_TRUE(Library::IsOpenCLAvailable(Dir("full")));
  EXPECT_EQ(nullptr, GetModuleHandleW(kRuntime));  // the probe keeps no reference
  Library::Initialize();
  EXPECT_TRUE(Library::IsInitialized());
  EXPECT_NE(nullptr, GetModuleHandleW(kRuntime));
  // A second Initialize is an internal error, while InitializeIfNecessary returns quietly.
  // AutoInitializer follows the strict form. The refused calls must leave the running layer as it
  // was.
  EXPECT_INTERNAL(Library::Initialize(), "!bInitialized_");
  Library::InitializeIfNecessary();
  { EXPECT_INTERNAL(AutoInitializer scope, "!bInitialized_"); }
  EXPECT_TRUE(Library::IsInitialized());
  Library::Terminate();
  EXPECT_FALSE(Library::IsInitialized());
  EXPECT_EQ(nullptr, ExtensionManager::instance());
  EXPECT_EQ(nullptr, GetModuleHandleW(kRuntime));
  EXPECT_INTERNAL(Library::Terminate(), "bInitialized_");
}

// The guard initialises in its constructor and terminates in its destructor. After release() the
// destructor leaves the library running, so ownership of the shutdown passes to the caller.
TEST_F(LibraryOnStub, AutoInitializerTerminatesUnlessReleased) {
  Library::IsOpenCLAvailable(Dir("full"));
  {
    AutoInitializer scope;
    EXPECT_TRUE(Library::IsInitialized());
  }
  EXPECT_FALSE(Library::IsInitialized());
  Library::IsOpenCLAvailable(Dir("full"));
  {
    AutoInitializer scope;
    scope.release();
  }
  EXPECT_TRUE(Library::IsInitialized());
}

// The probe's answer and the recorded directory are separate results. A false answer still
// replaces the directory, which is why the following Initialize fails on a null library handle
// instead of loading from an earlier folder.
TEST_F(LibraryOnStub, ProbeRecordsTheDirectoryWhateverItFinds) {
  const std::string empty = std::string(OCL_STUB_ROOT) + "/none/";
  EXPECT_FALSE(Library::IsOpenCLAvailable(empty));
  EXPECT_INTERNAL(Library::Initialize(), "openCLLibraryHandle");
  EXPECT_FALSE(Library::IsInitialized());
  // A NUL inside the text would load the file named before it: nothing is loaded.
  EXPECT_FALSE(Library::IsOpenCLAvailable(Dir("full") + "libOpenCL.so.1" + std::string(1, '\0')));
  // Without a trailing separator the file name is joined to the folder's last component.
  EXPECT_FALSE(Library::IsOpenCLAvailable(std::string(OCL_STUB_ROOT) + "/full"));

  // The library file is found here, but a runtime that lists no platform still counts as
  // unavailable.
  stub_->platformCount = 0;
  EXPECT_FALSE(Library::IsOpenCLAvailable(Dir("full")));
  stub_->platformCount = 2;
  EXPECT_TRUE(Library::IsOpenCLAvailable(Dir("full")));
  Library::Initialize();
  EXPECT_EQ(2u, platforms().size());
}

// Each row breaks a different query that Initialize makes after loading the library. Whatever had
// been set up by then must be undone: the flag, the manager instance and the module reference.
TEST_F(LibraryOnStub, FailedInitialisationLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(OclStubState&)> arrange;
    const char* text;
  } cases[] = {
      {"no platform", [](OclStubState& s) { s.platformCount = 0; }, "platformVersions.size() > 0"},
      {"count fails", [](OclStubState& s) { s.platformCountStatus = -1001; }, "CL_SUCCESS == error"},
      {"version fails", [](OclStubState& s) { s.platforms[0].versionStatus = CL_OUT_OF_HOST_MEMORY; },
       "CL_SUCCESS == error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_();
    c.arrange(*stub_);
    // The answer is ignored on purpose: with no platform the probe returns false, yet it still
    // records the directory that Initialize needs.
    Library::IsOpenCLAvailable(Dir("full"));
    EXPECT_INTERNAL(Library::Initialize(), c.text);
    EXPECT_FALSE(Library::IsInitialized());
    EXPECT_EQ(nullptr, ExtensionManager::instance());
    EXPECT_EQ(nullptr, GetModuleHandleW(kRuntime));  // the layer's reference went back
    // Not wedged: the same layer initialises once the runtime is sound.
    reset_();
    Library::IsOpenCLAvailable(Dir("full"));
    Library::Initialize();
    Library::Terminate();
  }
}

// The probe accepts this runtime because it does not look for the missing entry. The gap shows up
// in Initialize, which needs the OpenCL 1.0 entries and gives the module back when one is absent.
TEST_F(LibraryOnStub, MissingOpenCL10EntryFailsAndUnloads) {
  Open("nounload");
  EXPECT_TRUE(Library::IsOpenCLAvailable(Dir("nounload")));
  EXPECT_INTERNAL(Library::Initialize(), "isInitialized");
  EXPECT_EQ(nullptr, ExtensionManager::instance());
  EXPECT_EQ(nullptr, GetModuleHandleW(kRuntime));
  // After a failed start Terminate is refused, just as it is after a completed shutdown, so
  // callers must not pair it with an Initialize that threw.
  EXPECT_INTERNAL(Library::Terminate(), "bInitialized_");
  // A retry runs the same checks and fails the same way.
  Library::IsOpenCLAvailable(Dir("nounload"));
  EXPECT_INTERNAL(Library::Initialize(), "isInitialized");
}

// The version text of platform 0 decides alone. In the first row it says 1.0, so the 1.1 entries
// stay null although platform 1 reports 2.0. Texts with no readable version number count as older
// than 1.1 and do not fail the initialisation.
TEST_F(LibraryOnStub, FirstPlatformVersionDecidesTheOpenCL11Entries) {
  struct Case {
    const char* first;
    const char* second;
    bool loaded;
  } cases[] = {{"OpenCL 1.0 Stub", "OpenCL 2.0 Stub", false},
               {"OpenCL 1.1 Stub", "OpenCL 1.0 Stub", true},
               {"OpenCL 1.2 Stub", "OpenCL 1.2 Stub", true},
               {"OpenCL 3.0 PoCL", "", true},
               {"OpenCL", "", false},
               {"x", "", false},
               {"", "", false},
               {"OpenCL x.y", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    reset_();
    stub_->platformCount = 2;
    // The texts must be in place before Initialize, which reads the version once and chooses the
    // entries from it.
    std::strcpy(stub_->platforms[0].version, c.first);
    std::strcpy(stub_->platforms[1].version, c.second);
    Initialize();
    EXPECT_EQ(c.loaded, Table().clCreateSubBuffer != nullptr);
    EXPECT_EQ(c.loaded, Table().clEnqueueCopyBufferRect != nullptr);
    // This is a 1.0 entry, so it is loaded in each row, whatever the version text says.
    EXPECT_NE(nullptr, Table().clUnloadCompiler);
    Library::Terminate();
  }
}

// Missing 1.1 entries are tolerated, unlike missing 1.0 ones. Those found are kept, the others
// stay null, and the group's loader reports the gap by returning false. Callers must therefore
// test the single entry, not the version.
TEST_F(LibraryOnStub, PartialOpenCL11RuntimeStillInitialises) {
  Open("partial11");
  Initialize("partial11");
  EXPECT_NE(nullptr, Table().clCreateSubBuffer);
  EXPECT_NE(nullptr, Table().clCreateUserEvent);
  EXPECT_EQ(nullptr, Table().clSetUserEventStatus);
  EXPECT_EQ(nullptr, Table().clEnqueueCopyBufferRect);
  EXPECT_FALSE(ExtensionManager::instance()->init_CL_VERSION_1_1());
}

TEST_F(LibraryOnStub, LoadersAndZeroOperations) {
  Initialize();
  ExtensionManager& manager = *ExtensionManager::instance();
  // Initialisation leaves extension entries null; they are filled on request, by naming the
  // extension.
  EXPECT_EQ(nullptr, Table().clGetGLContextInfoKHR);
  EXPECT_TRUE(manager.initializeCL(Enum::EXTENSION_KHR_GL_SHARING));
  EXPECT_NE(nullptr, Table().clGetGLContextInfoKHR);
  // This extension adds no functions, so its loader has nothing to fetch and succeeds. A value
  // outside the enumeration is refused like EXTENSION_UNKNOWN.
  EXPECT_TRUE(manager.initializeCL(Enum::EXTENSION_AMD_FP64));
  EXPECT_FALSE(manager.initializeCL(Enum::EXTENSION_UNKNOWN));
  EXPECT_FALSE(manager.initializeCL(static_cast<Enum::Extension>(-1)));
  // The stub has no device-fission or migration entries.
  EXPECT_FALSE(manager.init_cl_ext_device_fission());
  EXPECT_TRUE(manager.init_cl_khr_icd());

  EXPECT_TRUE(manager.zeroSymbolsForExtensionCL(Enum::EXTENSION_KHR_GL_SHARING));
  EXPECT_EQ(nullptr, Table().clGetGLContextInfoKHR);
  EXPECT_FALSE(manager.zeroSymbolsForExtensionCL(Enum::EXTENSION_UNKNOWN));
  // Zeroing works by group: the 1.1 entries go while the 1.0 ones stay until zeroAllSymbolsCL
  // clears the table.
  EXPECT_TRUE(manager.zero_CL_VERSION_1_1());
  EXPECT_EQ(nullptr, Table().clCreateSubBuffer);
  EXPECT_NE(nullptr, Table().clGetPlatformIDs);
  manager.zeroAllSymbolsCL();
  EXPECT_EQ(nullptr, Table().clGetPlatformIDs);
  EXPECT_EQ(nullptr, Table().clIcdGetPlatformIDsKHR);
  // Loaders fill their entries again.
  EXPECT_TRUE(manager.init_CL_VERSION_1_0());
  EXPECT_NE(nullptr, Table().clGetPlatformIDs);
}

// A prefix such as "cl_khr" must not match "cl_khr_icd", and a different case does not match
// either. Version groups are looked up by name in the same way, and a null name gives
// EXTENSION_UNKNOWN instead of being read.
TEST_F(LibraryOnStub, ExtensionNamesAreWholeAndCaseSensitive) {
  Initialize();
  const ExtensionManager& manager = *ExtensionManager::instance();
  EXPECT_EQ(Enum::EXTENSION_KHR_ICD, manager.nameToExtensionEnum("cl_khr_icd"));
  EXPECT_EQ(Enum::EXTENSION_UNKNOWN, manager.nameToExtensionEnum("CL_KHR_ICD"));
  EXPECT_EQ(Enum::EXTENSION_UNKNOWN, manager.nameToExtensionEnum("cl_khr"));
  EXPECT_EQ(Enum::EXTENSION_CL_VERSION_1_0, manager.nameToExtensionEnum(std::string("CL_VERSION_1_0")));
  EXPECT_EQ(Enum::EXTENSION_UNKNOWN, manager.nameToExtensionEnum(static_cast<const char*>(nullptr)));
}

TEST_F(LibraryOnStub, DestroyWithoutInstanceDoesNothing) {
  ExtensionManager::destroy();
  EXPECT_EQ(nullptr, ExtensionManager::instance());
}

// The registry maps a property code to the name of the C++ type its value is read as. Typed
// getInfo calls compare against that name, so a missing or wrong entry would make a valid query
// fail.
TEST_F(LibraryOnStub, PropertyRegistryIsFilledByInitialisation) {
  Initialize();
  using namespace Enum;
  EXPECT_EQ(GetTypeName<cl_uint>(), GetPropertyTypeName(DEVICE_MAX_COMPUTE_UNITS));
  EXPECT_EQ(GetTypeName<Range<3>>(), GetPropertyTypeName(DEVICE_MAX_WORK_ITEM_SIZES));
  EXPECT_EQ(GetTypeName<char*>(), GetPropertyTypeName(DEVICE_OPENCL_C_VERSION));
  EXPECT_EQ("cl_platform_id", GetPropertyTypeName(DEVICE_PLATFORM));
  // Every code is registered, the three the fp and half-width queries need included.
  EXPECT_EQ(GetTypeName<cl_ulong>(), GetPropertyTypeName(DEVICE_DOUBLE_FP_CONFIG));
  EXPECT_EQ(GetTypeName<cl_ulong>(), GetPropertyTypeName(DEVICE_HALF_FP_CONFIG));
  EXPECT_EQ(GetTypeName<cl_uint>(), GetPropertyTypeName(DEVICE_PREFERRED_VECTOR_WIDTH_HALF));
  // The range covers 62 codes, 0x1000 to 0x103D. An unregistered code yields an empty name, and
  // the streamed value tells which one failed.
  for (unsigned int code = 0x1000; code <= 0x103D; ++code)
    EXPECT_NE("", GetPropertyTypeName(static_cast<DeviceProperty>(code))) << code;
}

// Four threads race into InitializeIfNecessary. Whichever gets there first does the work, and the
// others must not return before it is finished, so each one sees an initialised library.
TEST_F(LibraryOnStub, ConcurrentInitialisationsInitialiseOnce) {
  Library::IsOpenCLAvailable(Dir("full"));
  // Taken after the probe, so that the runtime calls the probe makes are not counted.
  const int callsBefore = stub_->calls;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      Library::InitializeIfNecessary();
      EXPECT_TRUE(Library::IsInitialized());
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(Library::IsInitialized());
  // One initialisation: the platform count and list, and one version text (size and text).
  EXPECT_EQ(callsBefore + 4, stub_->calls);
}

namespace {
// Allocation hooks that record the source lines of the layer's blocks and can refuse one.
struct HookLog {
  // Source line numbers in the order the hooks were called. A refuseLine of 0 refuses nothing,
  // since source lines start at 1.
  std::vector<int> allocated, freed;
  int refuseLine = 0;
} gHooks;

// The hooks serve the whole core, so blocks are told apart by the source file that asked for them.
bool FromManager(const char* file) { return std::strstr(file, "ExtensionManagerOCL") != nullptr; }

void* Allocate(size_t size, Vexa::MemoryType type, const char* file, int line) {
  if (!FromManager(file)) return ::operator new(size);
  EXPECT_EQ(Vexa::MEMORY_TYPE_OBJECT, type);
  // The refusal comes before the record, so a refused block does not appear in the log.
  if (line == gHooks.refuseLine) return nullptr;
  gHooks.allocated.push_back(line);
  return ::operator new(size);
}
void Deallocate(void* block, Vexa::MemoryType type, const char* file, int line) {
  if (FromManager(file)) gHooks.freed.push_back(line);
  ::operator delete(block);
}
}  // namespace

// Runs in its own process: hooks are installed once, before the core is initialised.
TEST_F(LibraryOnStub, HooksCarryTheManagerAndItsTable) {
  Vexa::SetAllocationDeallocationFunction(Allocate, Deallocate);
  Initialize();
  // These are line numbers inside the manager's source: 100 allocates the manager, 154 its table.
  // Moving code in that source means updating the numbers here and the refused line below.
  EXPECT_EQ((std::vector<int>{100, 154}), gHooks.allocated);
  Library::Terminate();
  EXPECT_EQ((std::vector<int>{162, 143}), gHooks.freed);

  // A hook that yields no block for the manager fails the initialisation cleanly.
  gHooks.refuseLine = 100;
  Library::IsOpenCLAvailable(Dir("full"));
  EXPECT_INTERNAL(Library::Initialize(), "extMgrInstance_");
  // The retry must succeed once blocks are granted again, which shows that the failed attempt left
  // no half-built state.
  gHooks.refuseLine = 0;
  Initialize();
  EXPECT_TRUE(Library::IsInitialized());
}

// Wrappers test an entry before calling through it, and the error text names the missing function.
// The destructor cannot report an error, so it skips the release and the stub still counts the
// context as live.
TEST_F(LibraryOnStub, EmptiedEntriesThrowInsteadOfBeingCalled) {
  Initialize();
  // Held by pointer so that the context can be destroyed at a chosen moment, while the table is
  // empty.
  auto context = std::make_unique<Context>(ContextProperties(platforms().at(0)), Device::TYPE_GPU);
  ExtensionManager::instance()->zeroAllSymbolsCL();
  EXPECT_INTERNAL(platforms(), "clGetPlatformIDs");
  EXPECT_INTERNAL(context->devices(), "clGetContextInfo");
  EXPECT_INTERNAL(Context copy(*context), "clRetainContext");
  context.reset();  // the destructor leaves the handle alone
  EXPECT_EQ(1, stub_->live[kStubContext]);
  // Reloading the 1.0 group is enough for normal calls to work again; no new Initialize is needed.
  ExtensionManager::instance()->init_CL_VERSION_1_0();
  EXPECT_EQ(1u, platforms().size());
}

// The folder name contains a space and multi-byte characters, so the path must reach the file
// system without being narrowed to ASCII.
TEST_F(LibraryOnStub, DirectoryNamesBeyondAsciiAreFound) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(OCL_STUB_ROOT) / "r\xc3\xa9pertoire \xe6\x97\xa5";
  fs::create_directories(folder);
  // Overwriting lets the test run again over a folder left by an earlier run; create_directories
  // accepts an existing one too.
  fs::copy_file(Dir("full") + "libOpenCL.so.1", folder / "libOpenCL.so.1",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(Library::IsOpenCLAvailable(folder.string() + "/"));
  Library::Initialize();
  EXPECT_EQ("Stub Platform", platforms().at(0).name());
}
