// The action stream: the host's binary form of one action descriptor or reference, read into and written
// from JavaScript objects in the reserved-key form ("_obj", "_ref", "_enum", "_value", "_unit", "_path",
// "_class", "_id", "_index", "_name", "_offset", "_property"). Render thread only.
//
// Layout: int32 version 1, kind byte (0 descriptor, 2 reference), body. Texts are identifiers: variation 2 and
// the string (the writer's only form), or variation 1/3 numbered definitions (read only).
#pragma once

#include <cstddef>

#include "cef_v8.h"
#include "conversion_error.h"

// Reads one stream of |size| bytes (the bytes |stream| reads from) into the descriptor object, or the reference
// as one element object or an array of them. The V8 values are made in |context| when given (entered for the
// read), else in the current context. The bytes must stay unchanged until the read returns.
// Malformed content: norvik::cef::ConversionError; structural breaks (wrong version or kind, a count larger than
// the bytes left, reading past the end): require failures.
CefRefPtr<CefV8Value> ReadActionStream(norvik::serialize::SerializeReadStream& stream, size_t size,
                                       CefRefPtr<CefV8Context> context = nullptr);

// Appends one complete stream for |object| (a descriptor, or a reference when it has "_ref").
void WriteActionStream(CefRefPtr<CefV8Value> object, norvik::serialize::SerializeWriteStream& stream);

// Key readers of the writer; a missing key or a value of the wrong kind is a ConversionError.
CefString GetStringKey(CefRefPtr<CefV8Value> object, const char* key);
double GetNumberKey(CefRefPtr<CefV8Value> object, const char* key);
// An int as is, a uint reinterpreted, a double truncated toward zero and saturated at the int32 range.
int32_t GetInt32Key(CefRefPtr<CefV8Value> object, const char* key);
// An int reinterpreted, a uint as is, a double truncated toward zero (saturated at the int64 range), low 32 bits.
uint32_t GetUInt32Key(CefRefPtr<CefV8Value> object, const char* key);

namespace halvyn_value {
CefRefPtr<CefV8Value> ReadActionStream(norvik::serialize::SerializeReadStream& stream, size_t size,
                                       CefRefPtr<CefV8Context> context, int depth);
void WriteActionStream(CefRefPtr<CefV8Value> object, norvik::serialize::SerializeWriteStream& stream, int depth);
}  // namespace halvyn_value
