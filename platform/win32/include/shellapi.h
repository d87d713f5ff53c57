// The shell's one function here: handing a document or URL to its registered handler.
#ifndef WIN32_STANDIN_SHELLAPI_H
#define WIN32_STANDIN_SHELLAPI_H

#include <windows.h>

#define WINSHELLAPI WIN32_EXTERN_C __attribute__((visibility("default")))
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

// A result above 32 is success; 32 or less is an error code.
WINSHELLAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                           LPCWSTR directory, INT showCommand);

#endif  // WIN32_STANDIN_SHELLAPI_H
