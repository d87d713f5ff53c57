// The callback table the plug-in hands to the host's External UI suite (version 3, seventeen
// entries) and the callbacks in it. Host main thread only; no exception reaches the host.
#pragma once

#include <cstdint>

#include "imbrast/ib_suites.h"

namespace kst {

inline constexpr int32_t kResultParm = 0x5061726D;  // 'Parm'
inline constexpr int32_t kResultFbar = 0x66626172;  // 'fbar'
inline constexpr int32_t kResultTIni = 0x54496E69;  // 'TIni'

// The base table, then no menu, no panel window and the pump bracket closed. Host errors throw.
void InstallHostCallbacks();
// A table with no entries at all: after shutdown nothing of the host may point into the plug-in.
void InstallEmptyHostCallbacks();
// [7], [8] and [9] while the runtime runs.
void InstallRuntimeCallbacks();
// Whether [7] is in the host's table: it delivers every plain host event then.
bool AreRuntimeCallbacksInstalled();
void InstallHostMenu(void* menu, void* callback, const void* shortcuts, int32_t count, void* helpMenu);
void SetHostTextCallback(void* callback);
void SetHostProgressCallback(void* callback);
void SetHostErrorCallback(void* callback);
void SetHostLocationCallback(void* callback);

// The panel-creating callback [10], also used by tests.
int32_t OnHostCreatePanel(const char* url, void* parent, double left, double top, double right, double bottom,
                          double scale, void* hostMessageCallback, void* hostMessageData, int32_t* outId,
                          uint8_t visible, void* unused, uint8_t overlayRendering);
int32_t OnHostClosePanel(int32_t id);

}  // namespace kst
