// Fuzz target: any bytes through the process-message wire reader; a message it accepts writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "standin/cef_message_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CefRefPtr<CefProcessMessage> message = cef_standin::ReadProcessMessage(data, size);
  if (!message) return 0;
  std::vector<uint8_t> out;
  if (!cef_standin::WriteProcessMessage(message, out)) std::abort();
  if (out != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
