// What the other commands of the host-descriptor group share with batch play.
#pragma once

#include <cstdint>
#include <string>

#include "action_facades.h"

namespace kst::cef {

// A get through a reference whose tail is a property path: the host part is read and the result cut
// down to the path. Answers the host's result.
IBErr PlayExtendedGet(const ib::ActionReferenceFacade& reference, ib::ActionDescriptorFacade& result,
                      std::string& errorText);

// A host code as messages show it: its signed 16-bit value, or the full value when it does not fit.
std::string HostCodeText(IBErr code);

}  // namespace kst::cef
