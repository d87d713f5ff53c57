// A host's file that includes its own system headers first, then a Vexa header: Vexa's stand-ins for
// the system's headers must not be the ones found.
#include <windows.h>
#include <dxgi.h>

#include <core/Vector.h>

#ifndef CONSUMER_OWN_WINDOWS_H
#error <windows.h> is not the host's own: the stand-in's shadows it
#endif
#ifdef WIN32_STANDIN_WINDOWS_H
#error the stand-in's <windows.h> was included
#endif
#ifndef CONSUMER_OWN_DXGI_H
#error <dxgi.h> is not the host's own: the stand-in's shadows it
#endif

int OwnSystemHeadersUsed() { return CONSUMER_OWN_WINDOWS_H + CONSUMER_OWN_DXGI_H; }
