// The registry: keys opened for reading, their subkeys and their values.
#ifndef WIN32_STANDIN_WINREG_H
#define WIN32_STANDIN_WINREG_H

#include <windows.h>
#include <winuser.h>  // FILETIME

// Declares a read-only slice of the registry API: a key is opened from a root below or from
// another open key, queried or enumerated, then closed. Calls return their error code directly, so
// zero means success and a plain truth test reads backwards.
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;
typedef BYTE* LPBYTE;

// With a 32-bit LONG the cast sign-extends on 64-bit builds: 0x80000000 becomes
// 0xFFFFFFFF80000000.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WOW64_64KEY 0x0100

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

WINBASEAPI LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
WINBASEAPI LSTATUS WINAPI RegCloseKey(HKEY key);
// nameUnits counts characters: the buffer with its terminator going in, the name without it coming
// out, so reset it before each index.
WINBASEAPI LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameUnits,
                                        LPDWORD reserved, LPWSTR className, LPDWORD classUnits,
                                        FILETIME* lastWrite);
// Sizes here are bytes, not characters, and stored strings may lack a terminator.
WINBASEAPI LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                           LPBYTE data, LPDWORD bytes);

#endif  // WIN32_STANDIN_WINREG_H
