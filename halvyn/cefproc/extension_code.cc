// Loading the extension script from the program's resources.
#include <win32_resources.h>

#include "extension_code.h"

namespace zel {
namespace {
// Holds the instance handle set at start-up and copies the script resource out of that module;
// without the handle the load gives an empty string.
HINSTANCE gInstance = nullptr;
}  // namespace

void SetProcessInstance(HINSTANCE instance) { gInstance = instance; }
HINSTANCE GetProcessInstance() { return gInstance; }

std::string LoadExtensionCode() {
  if (!gInstance) return {};
  HRSRC resource = FindResourceA(gInstance, "KESTRANEEXTENSION", "JS");
  if (!resource) return {};
  HGLOBAL loaded = LoadResource(gInstance, resource);
  if (!loaded) return {};
  DWORD size = SizeofResource(gInstance, resource);
  // The pointer leads into the loaded module and needs no freeing; the caller owns just the
  // returned copy.
  const void* data = LockResource(loaded);
  if (!data || size == 0) return {};
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace zel
