// The binary wire form of a CefProcessMessage, for carrying messages between processes.
//
// Layout (little-endian, no padding):
//   uint32 magic 0x314D5043 ("CPM1"), string name, list arguments
//   string: uint32 byte count, then the UTF-8 bytes
//   list:   uint32 count, then that many values
//   value:  one type byte (cef_value_type_t 1..8), then
//           1 null: nothing; 2 bool: one byte 0 or 1; 3 int: int32; 4 double: IEEE binary64;
//           5 string: string; 6 binary: uint32 count and the bytes; 7 dictionary: uint32 count, then
//           count pairs of string key and value (keys ascending, no repeats); 8 list: list
// The transport frames each message itself (for example with a length in front).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cef_process_message.h"

namespace cef_standin {

// Values nested deeper than this are refused in both directions.
constexpr int kMaxWireDepth = 1000;
// What one message may cost, refused in both directions: its values (every null, number, string,
// container and the argument list itself counts one), and the bytes of its name, strings, binaries and
// dictionary keys. A decoded value costs about 60 bytes however small it is on the wire, so the count is
// what bounds the memory of a message of many small values.
constexpr uint32_t kMaxWireValues = 131072;
constexpr uint64_t kMaxWireBytes = 48ull << 20;

// What a message costs against that budget, counted as the wire form counts it.
struct ProcessMessageCost {
  uint64_t values = 0;
  uint64_t bytes = 0;
  bool Fits() const { return values <= kMaxWireValues && bytes <= kMaxWireBytes; }
};

// The whole cost of |message| in one pass, also past the budget (a zero cost for an invalid message), so
// that a refusal can say by how much.
CEF_EXPORT ProcessMessageCost MeasureProcessMessage(CefRefPtr<CefProcessMessage> message);

// Appends the wire form of |message| to |out|; false (and |out| unchanged) for an invalid message,
// values nested too deeply or a message over the budget above.
CEF_EXPORT bool WriteProcessMessage(CefRefPtr<CefProcessMessage> message, std::vector<uint8_t>& out);

// A run of a message's wire form left out of the bytes written and referred to in place: |size| bytes at
// |data|, which belong after the first |offset| bytes written.
struct WireReference {
  size_t offset = 0;
  const void* data = nullptr;
  size_t size = 0;
};
// Strings and binaries of at least this many bytes are referred to rather than copied.
constexpr size_t kWireReferenceBytes = 64u << 10;

// As WriteProcessMessage, but the bytes of each string or binary of at least kWireReferenceBytes are not
// copied: they are referred to in |references| (offsets relative to the start of |out|), valid as long as
// |message| lives and is not changed. Writing the bytes of |out| with the references in order gives the
// same wire form.
CEF_EXPORT bool WriteProcessMessageReferring(CefRefPtr<CefProcessMessage> message, std::vector<uint8_t>& out,
                                             std::vector<WireReference>& references);

// Reads one message that fills exactly |size| bytes; the result is read-only, as a received message is.
// Null for anything malformed: wrong magic, truncated or trailing bytes, unknown type bytes, counts larger
// than the bytes left, repeated or unordered keys, nesting past kMaxWireDepth, more values or bytes than
// the budget allows (refused before they are allocated).
CEF_EXPORT CefRefPtr<CefProcessMessage> ReadProcessMessage(const uint8_t* data, size_t size);

}  // namespace cef_standin
