// Text between the engine's strings and UTF-8: the getters of every string a page hands to the runtime,
// and the strings the runtime makes for it.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "standin/cef_v8_runtime.h"
#include "standin/utf_codec.h"
#include "v8_engine.h"

namespace cef_impl {
namespace {

// The engine keeps a string of Latin-1 characters eight bits a character, but its API hands out only a
// sixteen-bit copy, widened one character at a time into fresh memory: for a large text that costs many
// times the conversion itself. So the characters are read where the engine stores them, through the
// layout its strings have had for years (the handle holds the text at +8; the text is {ref count, length,
// characters, flags with 4 for eight-bit}), once a probe of known strings has confirmed that layout.
struct StoredText {
  const void* data = nullptr;
  size_t length = 0;
  bool latin1 = false;
};

StoredText ReadLayout(JSStringRef s) {
  StoredText t;
  const char* impl = *reinterpret_cast<const char* const*>(reinterpret_cast<const char*>(s) + 8);
  if (!impl) return t;
  uint32_t length, flags;
  std::memcpy(&length, impl + 4, 4);
  std::memcpy(&t.data, impl + 8, sizeof t.data);
  std::memcpy(&flags, impl + 16, 4);
  t.length = length;
  t.latin1 = (flags & 4) != 0;
  return t;
}

// A sixteen-bit string's handle keeps the pointer to its characters at +16, which the API returns as is,
// so the handle's layout is checked before anything it points to is read.
bool ProbeLayout() {
  static const char kNarrow[] = "engine string probe 0123456789";
  static const JSChar kWide[] = {0x4E16, 0x754C, ' ', 0xD83D, 0xDE00, 'p', 'r', 'o', 'b', 'e'};
  JSStringRef narrow = JSStringCreateWithUTF8CString(kNarrow);
  JSStringRef wide = JSStringCreateWithCharacters(kWide, sizeof kWide / sizeof kWide[0]);
  bool known = false;
  const JSChar* wideChars = JSStringGetCharactersPtr(wide);
  const void* held = nullptr;
  std::memcpy(&held, reinterpret_cast<const char*>(wide) + 16, sizeof held);
  if (wideChars && held == wideChars) {
    StoredText w = ReadLayout(wide), n = ReadLayout(narrow);
    known = !w.latin1 && w.data == wideChars && w.length == JSStringGetLength(wide) && n.latin1 &&
            n.length == sizeof kNarrow - 1 && n.length == JSStringGetLength(narrow) &&
            std::memcmp(n.data, kNarrow, n.length) == 0;
  }
  JSStringRelease(narrow);
  JSStringRelease(wide);
  return known;
}

std::atomic<bool>& ReadsInPlace() {
  static std::atomic<bool> in_place{ProbeLayout()};
  return in_place;
}

// A conversion buffer kept by the thread between calls, so large texts do not fault in fresh pages each
// time; one larger than kKeptBytes is the call's own. Left uninitialised: it is written before it is read.
template <class T>
class Scratch {
 public:
  static constexpr size_t kKeptBytes = 4u << 20;
  explicit Scratch(size_t count) {
    thread_local std::unique_ptr<T[]> kept;
    thread_local size_t kept_count = 0;
    if (count > kKeptBytes / sizeof(T)) {
      own_.reset(new T[count]);
      data_ = own_.get();
      return;
    }
    if (count > kept_count) {
      kept.reset(new T[count]);
      kept_count = count;
    }
    data_ = kept.get();
  }
  T* data() const { return data_; }

 private:
  T* data_ = nullptr;
  std::unique_ptr<T[]> own_;
};

}  // namespace

std::string ToUtf8(JSStringRef s) {
  if (ReadsInPlace().load(std::memory_order_relaxed)) {
    StoredText t = ReadLayout(s);
    if (t.latin1) return standin::Latin1ToUtf8(static_cast<const unsigned char*>(t.data), t.length);
    return standin::Utf16ToUtf8(static_cast<const JSChar*>(t.data), t.length);
  }
  return standin::Utf16ToUtf8(JSStringGetCharactersPtr(s), JSStringGetLength(s));
}

JSStringRef NewJSString(const std::string& utf8) {
  // A null buffer would make a null string, which the engine does not accept as a property name.
  if (utf8.empty()) return JSStringCreateWithUTF8CString("");
  Scratch<JSChar> units(utf8.size());
  return JSStringCreateWithCharacters(units.data(), standin::Utf8ToUtf16Units(utf8, units.data()));
}

}  // namespace cef_impl

namespace cef_standin {

bool ReadEngineStringsInPlace(bool in_place) {
  static const bool known = cef_impl::ReadsInPlace().load();
  cef_impl::ReadsInPlace().store(in_place && known);
  return known;
}

}  // namespace cef_standin
