// The plug-in's one entry, PluginMain, and its start-up and shutdown sequences.
#pragma once

#include <cstdint>

#include "velt/velt.h"

extern "C" __attribute__((visibility("default"))) int32_t PluginMain(const char* caller, const char* selector,
                                                                     void* message);

namespace kst {

int32_t DispatchPluginSelector(const char* caller, const char* selector, void* message);
// The Velt handler of the seven workspace events.
int32_t OnWorkspaceEvent(uint32_t code, VELTCallContext context, void* reference, VELTDictionary dictionary);
// True when icudtl.dat in the plug-in's folder starts with 10 bytes, the first non-zero.
bool IsIcuDataPresent();

}  // namespace kst
