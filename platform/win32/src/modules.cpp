// Modules: LoadLibraryW over dlopen, a table of simulated system modules, the system directory.
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "internal.h"
#include "win32_standin.h"

namespace w32 {
// DefaultModules stores the returned pointer in the simulated comctl32.dll; if it were null,
// GetProcAddress would report the procedure as not found.
FARPROC CommonControlsDllGetVersion();
}

namespace {

// An HMODULE is the address of one of these. A simulated module has a key and no dl, a loaded file
// has a dl and an empty key.
struct Module {
  bool simulated = false;
  std::u16string key;  // lower-cased file name of a simulated module
  void* dl = nullptr;
  // Counts successful loads not yet matched by FreeLibrary; at zero the record is deleted and the
  // handle stops being valid.
  int refs = 0;
};

struct SimulatedModule {
  win32_standin::ProcTable procs;
};

struct ModuleState {
  // Guards everything below. It is not recursive, so dlopen and dlclose run without it in the load
  // and free paths: a library's constructors or destructors may call back into this API.
  std::mutex lock;
  std::map<std::u16string, SimulatedModule> simulated;
  // Holds the live records made by LoadLibraryExW and doubles as the list of valid handles. The
  // program's own record is not in it.
  std::set<Module*> loaded;
  Module program;
  // A set keeps its elements at fixed addresses while others come and go, which lets an element's
  // address serve as the cookie.
  std::set<std::u16string> dllDirectories;
  std::map<std::u16string, int> attempts;  // LoadLibrary calls per simulated key, found or not
};

std::u16string LowerAscii(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Directory and case do not matter, and a name without a dot gets the default extension:
// C:\Windows\USER32 becomes user32.dll.
std::u16string SimulatedKey(const std::u16string& path) {
  std::u16string name = LowerAscii(FileNameOf(path));
  if (name.find(u'.') == std::u16string::npos) name += u".dll";
  return name;
}

// Optional functions that the simulated kernel32 and user32 carry.
BOOL WINAPI StandInIsProcessDPIAware() { return w32::IsDpiAwareProcess(); }
BOOL WINAPI StandInSetProcessDPIAware() { return w32::SetLegacyDpiAwareness(); }
DLL_DIRECTORY_COOKIE WINAPI StandInAddDllDirectory(PCWSTR directory);
BOOL WINAPI StandInRemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie);

// FARPROC is only a carrier type here; the caller must cast back to the real signature before
// calling.
template <typename F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

std::map<std::u16string, SimulatedModule> DefaultModules() {
  std::map<std::u16string, SimulatedModule> m;
  m[u"kernel32.dll"].procs = {{"AddDllDirectory", Proc(StandInAddDllDirectory)},
                              {"RemoveDllDirectory", Proc(StandInRemoveDllDirectory)},
                              {"GetTickCount64", Proc(GetTickCount64)},
                              {"SetThreadDescription", Proc(SetThreadDescription)},
                              {"LCMapStringEx", Proc(LCMapStringEx)}};
  m[u"user32.dll"].procs = {{"IsProcessDPIAware", Proc(StandInIsProcessDPIAware)},
                            {"SetProcessDPIAware", Proc(StandInSetProcessDPIAware)}};
  m[u"comctl32.dll"].procs = {{"DllGetVersion", w32::CommonControlsDllGetVersion()}};
  return m;
}

ModuleState& State() {
  static ModuleState* state = [] {
    auto* s = new ModuleState;
    s->simulated = DefaultModules();
    // Opening a null name gives the handle of the running program, which GetProcAddress and
    // ModuleDlHandle use for a null module.
    s->program.dl = dlopen(nullptr, RTLD_NOW);
    s->program.refs = 1;
    return s;
  }();
  return *state;
}

DLL_DIRECTORY_COOKIE WINAPI StandInAddDllDirectory(PCWSTR directory) {
  if (!directory || !*directory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = State();
  std::lock_guard lock(s.lock);
  // Adding a directory that is already present returns the existing element, and so the same
  // cookie.
  auto it = s.dllDirectories.insert(directory).first;
  return const_cast<std::u16string*>(&*it);
}

BOOL WINAPI StandInRemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  for (auto it = s.dllDirectories.begin(); it != s.dllDirectories.end(); ++it) {
    if (&*it == cookie) {
      s.dllDirectories.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The system directory is the dynamic linker's directory of system libraries: where the C library is.
const std::u16string& SystemDirectory() {
  static const std::u16string dir = [] {
    Dl_info info{};
    std::string path = "/usr/lib";
    // Asks the linker which file holds a function found only in glibc. If that fails, the path
    // stays /usr/lib.
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) && info.dli_fname) {
      char resolved[PATH_MAX];
      std::string file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
      size_t slash = file.find_last_of('/');
      // A result of /usr/lib/x86_64-linux-gnu/libc.so.6 gives /usr/lib/x86_64-linux-gnu. A slash
      // at position 0 would leave an empty path, so the default is kept then.
      if (slash != std::string::npos && slash > 0) path = file.substr(0, slash);
    }
    return w32::Utf8ToWide(path);
  }();
  return dir;
}

// Compares the pointer without following it, so a handle that is already freed or was never valid
// yields null. The caller must hold the lock.
Module* Lookup(HMODULE module) {
  auto& s = State();
  auto* m = reinterpret_cast<Module*>(module);
  if (m == &s.program) return m;
  return s.loaded.count(m) ? m : nullptr;
}

}  // namespace

namespace win32_standin {

void SetSystemModule(const std::u16string& fileName, const ProcTable& procs) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  // Replaces the whole table of that module. Handles already loaded see the change, because
  // GetProcAddress looks the module up by key on each call.
  s.simulated[SimulatedKey(fileName)] = SimulatedModule{procs};
  s.attempts.erase(SimulatedKey(fileName));
}

void RemoveSystemModule(const std::u16string& fileName) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  // Loaded handles stay valid and still need FreeLibrary, but GetProcAddress finds nothing through
  // them any more.
  s.simulated.erase(SimulatedKey(fileName));
  s.attempts.erase(SimulatedKey(fileName));
}

void SetSystemProc(const std::u16string& fileName, const std::string& procName, FARPROC proc) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  // The lookup creates the module if it is new, even when proc is null, and from then on
  // LoadLibrary finds it.
  auto& procs = s.simulated[SimulatedKey(fileName)].procs;
  if (proc) {
    procs[procName] = proc;
  } else {
    procs.erase(procName);
  }
}

int SystemModuleLoadCount(const std::u16string& fileName) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  auto it = s.attempts.find(SimulatedKey(fileName));
  return it == s.attempts.end() ? 0 : it->second;
}

void ResetSystemModules() {
  auto& s = State();
  std::lock_guard lock(s.lock);
  s.simulated = DefaultModules();
  s.attempts.clear();
}

}  // namespace win32_standin

// Null stands for the program itself. Simulated modules and unknown handles give null, as they
// have no dlopen handle.
void* w32::ModuleDlHandle(HMODULE module) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  Module* m = module ? Lookup(module) : &s.program;
  return m && !m->simulated ? m->dl : nullptr;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string path = fileName;
  auto& s = State();
  std::u16string key = SimulatedKey(path);
  {
    std::lock_guard lock(s.lock);
    // Counted before any lookup, so failed loads show up in SystemModuleLoadCount too.
    ++s.attempts[key];
    auto sim = s.simulated.find(key);
    // Simulated modules win over files: a path whose last part matches a key never reaches dlopen.
    // Loading one again returns the same handle with one more reference.
    if (sim != s.simulated.end()) {
      for (Module* m : s.loaded) {
        if (m->simulated && m->key == key) {
          ++m->refs;
          return reinterpret_cast<HMODULE>(m);
        }
      }
      auto* m = new Module{true, key, nullptr, 1};
      s.loaded.insert(m);
      return reinterpret_cast<HMODULE>(m);
    }
  }
  std::replace(path.begin(), path.end(), u'\\', u'/');
  std::string native = w32::WideToUtf8(path);
  void* dl = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(s.lock);
  for (Module* m : s.loaded) {
    // dlopen returns the same handle for a library that is already open, so different paths to one
    // file end up sharing one record.
    if (!m->simulated && m->dl == dl) {
      ++m->refs;
      return reinterpret_cast<HMODULE>(m);
    }
  }
  auto* m = new Module{false, u"", dl, 1};
  s.loaded.insert(m);
  return reinterpret_cast<HMODULE>(m);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName) return LoadLibraryExW(nullptr, nullptr, 0);
  std::u16string wide = w32::AnsiToWide(fileName);
  return LoadLibraryExW(wide.c_str(), nullptr, 0);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  auto& s = State();
  void* dl = nullptr;
  {
    std::lock_guard lock(s.lock);
    Module* m = Lookup(module);
    // The program's record was not allocated by LoadLibraryExW and must not be deleted, so its
    // handle is refused.
    if (!m || m == &s.program) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Read before the record may be deleted, as dlclose below still needs it.
    dl = m->dl;
    if (--m->refs == 0) {
      s.loaded.erase(m);
      delete m;
    }
  }
  // Every successful LoadLibrary of a file opened it once, so each FreeLibrary closes it once.
  if (dl) dlclose(dl);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  Module* m = module ? Lookup(module) : &s.program;
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A value that fits in 16 bits is an ordinal and not a string, so it has to be refused before
  // anything reads it as a name.
  if (!procName || IS_INTRESOURCE(procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (m->simulated) {
    auto sim = s.simulated.find(m->key);
    if (sim != s.simulated.end()) {
      auto it = sim->second.procs.find(procName);
      // An entry with a null pointer counts as missing.
      if (it != sim->second.procs.end() && it->second) return it->second;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = dlsym(m->dl, procName);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

// Searches the loaded modules without adding a reference. A simulated module is found only after
// LoadLibrary has loaded it, and a file is matched by the name the linker recorded, ignoring ASCII
// case.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  auto& s = State();
  std::lock_guard lock(s.lock);
  if (!moduleName) return reinterpret_cast<HMODULE>(&s.program);
  std::u16string key = SimulatedKey(moduleName);
  for (Module* m : s.loaded) {
    if (m->simulated && m->key == key) return reinterpret_cast<HMODULE>(m);
    if (!m->simulated) {
      link_map* map = nullptr;
      if (dlinfo(m->dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
          LowerAscii(FileNameOf(w32::Utf8ToWide(map->l_name))) == LowerAscii(FileNameOf(moduleName))) {
        return reinterpret_cast<HMODULE>(m);
      }
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  {
    auto& s = State();
    std::lock_guard lock(s.lock);
    Module* m = module ? Lookup(module) : &s.program;
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    if (m == &s.program) {
      char buffer[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      // readlink writes no terminator, so the length comes from its result; a failure gives an
      // empty path.
      path = w32::Utf8ToWide(std::string(buffer, n > 0 ? n : 0));
    } else if (m->simulated) {
      path = SystemDirectory() + u"/" + m->key;
    } else {
      link_map* map = nullptr;
      if (dlinfo(m->dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = w32::Utf8ToWide(map->l_name);
    }
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the terminator. A path of 10 characters with size 5 yields 4 characters
  // and a zero, and the call returns 5; a return equal to size therefore means the name was cut.
  DWORD n = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
  std::copy_n(path.data(), n, fileName);
  fileName[n] = 0;
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return n;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  const std::u16string& dir = SystemDirectory();
  // The two results count differently: too small a buffer gets the size needed with the
  // terminator, success gives the length without it. For /usr/lib, size 8 returns 9 and size 9
  // returns 8.
  if (!buffer || size <= dir.size()) return static_cast<UINT>(dir.size() + 1);
  std::copy(dir.begin(), dir.end(), buffer);
  buffer[dir.size()] = 0;
  return static_cast<UINT>(dir.size());
}
