// Fuzz target: any bytes through the action-stream reader; what reads back must write and re-read to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "action_stream.h"
#include "standin/cef_v8_runtime.h"

namespace {

std::vector<uint8_t> Write(CefRefPtr<CefV8Value> v) {
  auto stream = norvik::serialize::MemorySerializeWriteStream::Create();
  WriteActionStream(v, *stream);
  size_t size = 0;
  const auto* data = static_cast<const uint8_t*>(stream->GetData(size));
  return std::vector<uint8_t>(data, data + size);
}

CefRefPtr<CefV8Value> Read(const uint8_t* data, size_t size, CefRefPtr<CefV8Context> context) {
  auto stream = norvik::serialize::SerializeReadStream::Create(data, size);
  return ReadActionStream(*stream, size, context);
}

}  // namespace

// The engine keeps some of its allocations in its own collected heap, which the leak checker cannot see into.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }
// The engine's collector scans the real stack for references; frames moved to the heap would hide them.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CefRefPtr<CefV8Context> context = [] {
    auto c = cef_standin::CreateV8Context();
    c->Enter();
    return c;
  }();
  CefRefPtr<CefV8Value> value;
  try {
    value = Read(data, size, context);
  } catch (const std::exception&) {
    return 0;
  }
  std::vector<uint8_t> first;
  try {
    first = Write(value);
  } catch (const std::exception&) {
    return 0;  // values such as NaN read fine but have no written form
  }
  std::vector<uint8_t> second = Write(Read(first.data(), first.size(), context));
  if (second != first) std::abort();
  return 0;
}
