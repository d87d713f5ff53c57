// The few driver functions the library calls directly, outside the two call chains, gathered in
// one table so that tests can stand in for a driver that Mesa cannot imitate.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include "core/VexaExport.h"

namespace Vexa::OGL::internal {

struct DriverBindings {
  const unsigned char* (*getString)(unsigned int name);
  unsigned int (*genLists)(int range);
  unsigned char (*isList)(unsigned int list);
  void (*deleteLists)(unsigned int list, int range);
  HGLRC(WINAPI* getCurrentContext)();
  HDC(WINAPI* getCurrentDC)();
  BOOL(WINAPI* makeCurrent)(HDC dc, HGLRC context);
};

// The table in force; a test may replace entries and must put them back (DefaultDriver()).
VEXA_EXPORT DriverBindings& Driver();
VEXA_EXPORT const DriverBindings& DefaultDriver();

}  // namespace Vexa::OGL::internal
