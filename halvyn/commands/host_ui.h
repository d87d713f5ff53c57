// What the commands that call the host's External UI suite share: the suite and the failure text
// of a host call. Host main thread only.
#pragma once

#include <string>

#include "imbrast/ib_suites.h"

namespace kst::cef {

// The acquired suite; a require failure before start-up or after shutdown.
const IBExternalUISuite& ExternalUI();
// A non-zero result throws kst::Exception 1100 "<operation> failed with error: <e>".
void CheckHostResult(IBErr error, const std::string& operation);

}  // namespace kst::cef
