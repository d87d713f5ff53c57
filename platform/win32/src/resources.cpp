// Module resources filed by generated code at load time, and the physical cursor position.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cctype>
#include <list>
#include <string>

#include <win32_resources.h>

#include "internal.h"

namespace {

// A resource name or type: a number (MAKEINTRESOURCE) or an upper-cased string.
struct ResourceId {
  bool numeric = false;
  WORD number = 0;
  std::string text;

  // Fills only the field that applies and leaves the others at their defaults, which the
  // memberwise comparison needs. The number 5 and the string "5" stay different, while "Icon" and
  // "ICON" are equal.
  static ResourceId From(LPCSTR id) {
    ResourceId r;
    // A numeric id is carried in the pointer value itself and must not be dereferenced.
    if (IS_INTRESOURCE(id)) {
      r.numeric = true;
      r.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(id));
      return r;
    }
    for (const char* p = id; *p; ++p)
      r.text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return r;
  }
  bool operator==(const ResourceId&) const = default;
};

struct Resource {
  const void* module;  // the loader's link map of the module that holds the data
  ResourceId type;
  ResourceId name;
  WORD language;
  // Only the pointer is kept, so the data must stay valid for as long as the entry is filed.
  const void* data;
  DWORD size;
};

std::mutex gLock;
// A list: the entries' addresses are the HRSRC handles and must not move.
std::list<Resource> gResources;

// Any address inside a module leads to the same link map, and ModuleOfHandle yields that same
// pointer, so the two can be compared. Null if no loaded module contains the address.
const void* ModuleOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

const void* ModuleOfHandle(HMODULE module) {
  void* dl = w32::ModuleDlHandle(module);
  link_map* map = nullptr;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// Compares addresses without reading through r, so a stale handle can be tested. The caller holds
// gLock.
bool KnownResource(const Resource* r) {
  for (const auto& entry : gResources) {
    if (&entry == r) return true;
  }
  return false;
}

std::atomic<LONG> gCursorX{0};
std::atomic<LONG> gCursorY{0};

}  // namespace

namespace win32_standin {

bool RegisterResource(const void* anchor, LPCSTR type, LPCSTR name, WORD language, const void* data,
                      DWORD size) {
  std::lock_guard lock(gLock);
  // Duplicates are not rejected; the earlier one comes first in the search.
  gResources.push_back(Resource{ModuleOfAddress(anchor), ResourceId::From(type), ResourceId::From(name),
                                language, data, size});
  return true;
}

void UnregisterResource(const void* anchor, LPCSTR type, LPCSTR name) {
  const void* module = ModuleOfAddress(anchor);
  ResourceId t = ResourceId::From(type), n = ResourceId::From(name);
  std::lock_guard lock(gLock);
  // Removes every language of the name. Handles to those entries are then refused by LoadResource
  // and SizeofResource.
  gResources.remove_if([&](const Resource& r) { return r.module == module && r.type == t && r.name == n; });
}

}  // namespace win32_standin

HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const void* map = ModuleOfHandle(module);
  if (!map) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  ResourceId t = ResourceId::From(type), n = ResourceId::From(name);
  std::lock_guard lock(gLock);
  // These two record how far the search got: typeMatch picks the error code, nameMatch is the
  // fallback when the language is missing.
  const Resource* typeMatch = nullptr;
  const Resource* nameMatch = nullptr;
  for (const auto& r : gResources) {
    if (r.module != map || !(r.type == t)) continue;
    typeMatch = &r;
    if (!(r.name == n)) continue;
    // Language 0 (neutral) takes the first one filed; otherwise an exact language wins.
    if (language == 0 || r.language == language) return reinterpret_cast<HRSRC>(const_cast<Resource*>(&r));
    // With 0x407 and 0x409 filed in that order, a request for 0x40C gets the 0x407 entry.
    if (!nameMatch) nameMatch = &r;
  }
  if (nameMatch) return reinterpret_cast<HRSRC>(const_cast<Resource*>(nameMatch));
  SetLastError(typeMatch ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// Name and type come in the opposite order to FindResourceExA.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  return FindResourceExA(module, type, name, 0);
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  auto* r = reinterpret_cast<const Resource*>(resource);
  std::lock_guard lock(gLock);
  // The handle is checked under the lock before anything is read through it.
  if (!r || !KnownResource(r)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(r->data);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  auto* r = reinterpret_cast<const Resource*>(resource);
  std::lock_guard lock(gLock);
  if (!r || !KnownResource(r)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return r->size;
}

// Loaded resource data is already in memory: locking hands back the same pointer.
LPVOID WINAPI LockResource(HGLOBAL resourceData) { return resourceData; }

BOOL WINAPI GetPhysicalCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  point->x = gCursorX.load();
  point->y = gCursorY.load();
  return TRUE;
}

// The position is stored as given, without limiting it to a screen.
BOOL WINAPI SetPhysicalCursorPos(int x, int y) {
  gCursorX = x;
  gCursorY = y;
  return TRUE;
}
