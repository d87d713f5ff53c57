// Module resources and the physical cursor position. A module's resources are the ones its build
// embedded (see win32_standin::RegisterResource below); FindResource looks them up by module, type and
// name, as Windows does in a module's resource section. Windows declares these in windows.h; here they
// have a header of their own, included after it.
#ifndef WIN32_STANDIN_RESOURCES_H
#define WIN32_STANDIN_RESOURCES_H

#include <windows.h>

DECLARE_HANDLE(HRSRC);
typedef void* HGLOBAL;

#define RT_RCDATA MAKEINTRESOURCEA(10)
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Names and types are strings (compared without regard to ASCII case) or MAKEINTRESOURCE numbers.
// A null module is the program. The data stays valid as long as its module is loaded.
WINBASEAPI HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
WINBASEAPI HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
WINBASEAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
WINBASEAPI LPVOID WINAPI LockResource(HGLOBAL resourceData);

// The cursor in physical screen pixels. The stand-in has no pointing device: the position is what
// SetPhysicalCursorPos last stored, (0, 0) at start.
WINUSERAPI BOOL WINAPI GetPhysicalCursorPos(LPPOINT point);
WINUSERAPI BOOL WINAPI SetPhysicalCursorPos(int x, int y);

#ifdef __cplusplus
namespace win32_standin {

// Called by generated code that a module's build embeds: files |data| of |size| bytes as the resource
// (type, name, language) of the module that holds |anchor| (any address inside that module). Name and
// type are strings or MAKEINTRESOURCE numbers; the strings are copied, the data is not. Returns true.
__attribute__((visibility("default"))) bool RegisterResource(const void* anchor, LPCSTR type, LPCSTR name,
                                                             WORD language, const void* data, DWORD size);
// Removes what RegisterResource filed under (module of |anchor|, type, name), for tests.
__attribute__((visibility("default"))) void UnregisterResource(const void* anchor, LPCSTR type, LPCSTR name);

}  // namespace win32_standin
#endif

#endif  // WIN32_STANDIN_RESOURCES_H
