// The version record that system libraries report through their DllGetVersion export.
#ifndef WIN32_STANDIN_SHLWAPI_H
#define WIN32_STANDIN_SHLWAPI_H

#include <windows.h>

typedef struct _DLLVERSIONINFO {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
} DLLVERSIONINFO;
typedef HRESULT(CALLBACK* DLLGETVERSIONPROC)(DLLVERSIONINFO*);

#endif  // WIN32_STANDIN_SHLWAPI_H
