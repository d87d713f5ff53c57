// System cursors: a distinct handle per predefined cursor id, for classes that name one.
#include <windows.h>

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance != nullptr || !IS_INTRESOURCE(name)) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND: modules carry no cursor resources here
    return nullptr;
  }
  // Predefined ids lie from 32512 up; their handles are fixed and never freed.
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (id < 32512 || id > 32700) {
    SetLastError(1812);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(0x10000 + id);
}
