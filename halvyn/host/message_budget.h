// What one process message to a page may carry, and what a message costs against that: the runtime's
// own budget, so that a reply it would refuse is known as such. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "cef_process_message.h"

namespace kst::cef {

struct MessageCost {
  uint64_t values = 0;  // every value, the argument list included
  uint64_t bytes = 0;   // the name, strings, binaries and dictionary keys
};

// The most one message may cost.
MessageCost MessageLimit();
// The cost of |message| as a whole, also past the limit.
MessageCost MeasureMessage(CefRefPtr<CefProcessMessage> message);
bool FitsMessageLimit(const MessageCost& cost);
// "N values and B bytes".
std::string DescribeCost(const MessageCost& cost);

}  // namespace kst::cef
