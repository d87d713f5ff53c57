// The message budget, from the runtime's wire limits.
#include "message_budget.h"

#include "standin/cef_message_wire.h"

namespace kst::cef {

// The braces fill MessageCost by position, so values must come before bytes, here and in
// MeasureMessage.
MessageCost MessageLimit() { return {cef_standin::kMaxWireValues, cef_standin::kMaxWireBytes}; }

MessageCost MeasureMessage(CefRefPtr<CefProcessMessage> message) {
  const cef_standin::ProcessMessageCost cost = cef_standin::MeasureProcessMessage(message);
  return {cost.values, cost.bytes};
}

bool FitsMessageLimit(const MessageCost& cost) {
  const MessageCost limit = MessageLimit();
  // Both limits are inclusive and apply separately: a message exactly at both fits, while one byte
  // too many fails however few values it has.
  return cost.values <= limit.values && cost.bytes <= limit.bytes;
}

std::string DescribeCost(const MessageCost& cost) {
  return std::to_string(cost.values) + " values and " + std::to_string(cost.bytes) + " bytes";
}

}  // namespace kst::cef
