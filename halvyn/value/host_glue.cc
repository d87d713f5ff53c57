// Host suite glue: the suite table, forwarders, play helpers, strings, handles, locale and streams.
#include "host_glue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "checked_cef_values.h"
#include "conversion_error.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "json_provider.h"

namespace ib {

// Gives access to the host's suites and converts between host objects and C++ or CEF values.
// AcquireHostSuites fills the global suite pointers through kTable and passes them to the action
// facades; ReleaseHostSuites undoes both. In between, the forwarders reach the host through these
// pointers, some tolerating an absent suite and others requiring it. Descriptors and references
// come in as JSON-shaped dictionaries or as a binary stream, which Checker walks to its end before
// the host parses it. Strings and handles from the host sit in holders that must be released or
// detached.
const IBHandleSuite* gHostHandleSuite = nullptr;
const IBActionControlSuite* gHostActionControlSuite = nullptr;
const IBDescriptorSuite* gHostDescriptorSuite = nullptr;
const IBReferenceSuite* gHostReferenceSuite = nullptr;
const IBListSuite* gHostListSuite = nullptr;
const IBStringSuite* gHostStringSuite = nullptr;
const IBUtilitiesSuite* gHostUtilitiesSuite = nullptr;
const IBExternalUISuite* gHostExternalUISuite = nullptr;
const IBPropertySuite* gHostPropertySuite = nullptr;

namespace {

const IBBasicSuite* gBasic = nullptr;

// Presents a typed suite pointer as the untyped cell that AcquireSuite writes to, so that one
// table can fill pointers of different types. The cell is the global itself, not a copy.
template <class T>
const void** Cell(const T*& p) {
  return reinterpret_cast<const void**>(&p);
}

// Suites are acquired and released in this order, with the same name and version for both calls.
// The entry with a null name ends both loops, so a new suite must be placed before it.
const HostSuiteEntry kTable[] = {
    {kIBHandleSuiteName, 2, Cell(gHostHandleSuite)},
    {kIBActionControlSuiteName, 6, Cell(gHostActionControlSuite)},
    {kIBDescriptorSuiteName, 5, Cell(gHostDescriptorSuite)},
    {kIBReferenceSuiteName, 3, Cell(gHostReferenceSuite)},
    {kIBListSuiteName, 3, Cell(gHostListSuite)},
    {kIBStringSuiteName, 2, Cell(gHostStringSuite)},
    {kIBUtilitiesSuiteName, 1, Cell(gHostUtilitiesSuite)},
    {kIBExternalUISuiteName, 7, Cell(gHostExternalUISuite)},
    {kIBPropertySuiteName, 1, Cell(gHostPropertySuite)},
    {nullptr, 0, nullptr},
};

const IBExternalUISuite* UI() { return gHostExternalUISuite; }

// Falls back to ActionControlSuite() while the global is null. When both are null the require
// fails, so callers use the returned reference without a check of their own.
const IBActionControlSuite& AC() {
  const IBActionControlSuite* ac = gHostActionControlSuite ? gHostActionControlSuite : ActionControlSuite();
  norvik::require(ac != nullptr);
  return *ac;
}

const IBStringSuite& Strings() {
  const IBStringSuite* s = gHostStringSuite ? gHostStringSuite : StringSuite();
  norvik::require(s != nullptr);
  return *s;
}

// Each id needs its own flag. If the lookup throws, std::call_once leaves the flag unset and the
// next call tries again.
IBKey OptionId(std::once_flag& once, IBKey& id, const char* name) {
  std::call_once(once, [&] { id = StringIDToTypeID(name); });
  return id;
}

// The host calls this during SerializeDescriptor or SerializeReference. The context is a raw
// dictionary pointer, which the CefRefPtr in the calling function keeps alive for the duration of
// that call.
void CollectStream(size_t count, const void* bytes, void* context) {
  try {
    auto* dictionary = static_cast<CefDictionaryValue*>(context);
    dictionary->SetBinary("_actionStream", CefBinaryValue::Create(bytes, count));
  } catch (...) {
    // The host's callback must not see an exception.
  }
}

// The bytes under "_actionStream", checked before the host reads them.
std::vector<uint8_t> StreamBytes(const CheckedCefDictionary& dictionary, int kind) {
  CefRefPtr<CefBinaryValue> binary = dictionary.GetBinary("_actionStream");
  size_t size = binary->GetSize();
  // The size is tested before the buffer is allocated, so an oversized stream cannot force a large
  // allocation here.
  if (size > kMaxActionStreamBytes)
    norvik::cef::ThrowConversionError("The action stream of " + std::to_string(size) +
                                      " bytes is larger than " + std::to_string(kMaxActionStreamBytes));
  std::vector<uint8_t> bytes(size);
  // An empty stream skips the read and is then refused by ValidateActionStream, which needs four
  // bytes for the version.
  if (size) binary->GetData(bytes.data(), size, 0);
  ValidateActionStream(bytes.data(), size, kind);
  return bytes;
}

}  // namespace

const HostSuiteEntry* GetHostSuiteTable() { return kTable; }

IBErr AcquireHostSuites(const IBBasicSuite* basic) {
  norvik::require(basic != nullptr);
  gBasic = basic;
  for (const HostSuiteEntry* e = kTable; e->name; ++e) {
    IBErr error = basic->AcquireSuite(e->name, e->version, e->cell);
    // The failing cell is cleared first so that the roll-back skips it. With all cells null at the
    // start, a failure at the third entry releases the first two and leaves the facades without
    // suites.
    if (error != 0) {
      *e->cell = nullptr;
      ReleaseHostSuites(basic);
      return error;
    }
  }
  // The facades work on the same suites for as long as the plug-in holds them.
  SetActionSuites(gHostDescriptorSuite, gHostReferenceSuite, gHostListSuite, gHostActionControlSuite,
                  gHostUtilitiesSuite, gHostHandleSuite, gHostStringSuite);
  return 0;
}

void ReleaseHostSuites(const IBBasicSuite* basic) {
  // The facades must drop their pointers before the suites go back to the host, or they would hold
  // released ones.
  SetActionSuites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (const HostSuiteEntry* e = kTable; e->name; ++e) {
    // Null cells are skipped, which makes a second call harmless and lets AcquireHostSuites use
    // this function after a partial acquisition.
    if (!*e->cell) continue;
    *e->cell = nullptr;
    basic->ReleaseSuite(e->name, e->version);
  }
}

// The text shows the low 16 bits as a signed number, so 65535 appears as -1.
void ThrowKJError(IBErr error) {
  ThrowError("KJError: " + std::to_string(static_cast<int16_t>(error)), kst::kErrorHost);
}

// ---- External UI ----

int32_t ExternalUIGetSlot1Int() {
  // 0 means that the suite or slot is absent, while -1 means that the host was called but left the
  // state unwritten.
  if (!UI() || !UI()->GetHostState) return 0;
  int32_t state = -1;
  UI()->GetHostState(&state);
  return state;
}
void ExternalUIGetSlot2(int32_t& a, int32_t& b, intptr_t c, intptr_t d) {
  if (!UI() || !UI()->GetVersion) {
    a = b = 0;
    return;
  }
  UI()->GetVersion(&a, &b, c, d);
}
void ExternalUICallSlot3(void* a, const void* b, int32_t c, void* d) {
  if (UI() && UI()->InstallMenu) UI()->InstallMenu(a, b, c, d);
}
void ExternalUICallSlot16(void* window) {
  if (UI() && UI()->SetPanelWindow) UI()->SetPanelWindow(window);
}
void* ExternalUIGetSlot17Pointer() {
  if (!UI() || !UI()->GetPanelWindow) return nullptr;
  void* window = nullptr;
  UI()->GetPanelWindow(&window);
  return window;
}
// There is no neutral answer for a missing slot here, so the require fails instead of reporting
// success for a call that was not made.
IBErr ExternalUICallSlot28(int32_t a, int32_t b) {
  norvik::require(UI() && UI()->UpdateDocument);
  return UI()->UpdateDocument(a, b);
}
IBErr ExternalUICallSlot35(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  norvik::require(UI() && UI()->Reserved35);
  return UI()->Reserved35(a, b, c, d);
}
IBErr ExternalUICallSlot38(int32_t document, const char* name, int32_t suppress, IBString uname) {
  norvik::require(UI() && UI()->CoalesceHistory);
  return UI()->CoalesceHistory(document, name, suppress, uname);
}

std::string GetHostLocale() {
  norvik::require(UI() && UI()->GetLocale);
  std::string locale = "en_US";
  HostStringHolder holder;
  // The default stays when the host call fails. The holder is released on both outcomes, and
  // without throwing, so that a failed release does not lose the locale.
  if (UI()->GetLocale(&holder.handle) == 0) locale = HostUnicodeStringToUtf8(holder.handle);
  ReleaseHostStringNoThrow(holder);
  return locale;
}

// Shortens five-character locales to the forms used by the UI; other lengths pass through
// unchanged. "en-GB" becomes "en_GB", "en_US" becomes "en", "es_MX" becomes "es_419" and "de_DE"
// becomes "de". For "pt" and "zh" the region is kept, with the host's own spelling and separator.
std::string GetUILocale() {
  std::string locale = GetHostLocale();
  if (locale.size() != 5 || (locale[2] != '_' && locale[2] != '-')) return locale;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  std::string l = lower(locale.substr(0, 2)), r = lower(locale.substr(3, 2));
  if (l == "pt" || l == "zh") return locale;
  if (l == "en") return r == "gb" ? "en_GB" : "en";
  if (l == "es") return r == "mx" ? "es_419" : "es";
  return l;
}

// ---- streams ----

ActionDescriptorFacade DeserializeDescriptor(CefRefPtr<CefDictionaryValue> dictionary) {
  CheckedCefDictionary checked(dictionary);
  ActionDescriptorFacade result;
  std::unique_ptr<json::JsonProvider> provider = json::MakeCefDictionaryProvider(checked);
  // The binary stream takes precedence: when "_actionStream" is present, the other keys are not
  // read. DeserializeReference makes the same choice.
  if (!provider->HasKey("_actionStream")) {
    DescriptorFromProvider(result, *provider);
    return result;
  }
  // The kind passed here must match the byte after the stream's version: 0 for a descriptor, 2 for
  // a reference.
  std::vector<uint8_t> bytes = StreamBytes(checked, 0);
  norvik::require(UI() != nullptr);
  IBDescriptor handle = nullptr;
  IBErr error = UI()->DeserializeDescriptor(bytes.size(), bytes.data(), &handle);
  if (error != 0)
    ThrowError("DeserializeDescriptor failed with error: " + std::to_string(error), kst::kErrorHost);
  return ActionDescriptorFacade::FromHandle(handle);
}

ActionReferenceFacade DeserializeReference(CefRefPtr<CefDictionaryValue> dictionary) {
  CheckedCefDictionary checked(dictionary);
  ActionReferenceFacade result;
  std::unique_ptr<json::JsonProvider> provider = json::MakeCefDictionaryProvider(checked);
  if (!provider->HasKey("_actionStream")) {
    ReferenceFromProvider(result, *provider);
    return result;
  }
  std::vector<uint8_t> bytes = StreamBytes(checked, 2);
  norvik::require(UI() != nullptr);
  IBReference handle = nullptr;
  IBErr error = UI()->DeserializeReference(bytes.size(), bytes.data(), &handle);
  if (error != 0)
    ThrowError("DeserializeReference failed with error: " + std::to_string(error), kst::kErrorHost);
  return ActionReferenceFacade::FromHandle(handle);
}

CefRefPtr<CefDictionaryValue> SerializeDescriptor(const ActionDescriptorFacade& descriptor) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  // An empty facade does not reach the host and gives a dictionary without "_actionStream".
  if (descriptor.IsEmpty()) return dictionary;
  norvik::require(UI() != nullptr);
  IBErr error = UI()->SerializeDescriptor(1, descriptor.Get(), CollectStream, dictionary.get());
  if (error != 0)
    ThrowError("SerializeDescriptor failed with error: " + std::to_string(error), kst::kErrorHost);
  return dictionary;
}

CefRefPtr<CefDictionaryValue> SerializeReference(const ActionReferenceFacade& reference) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  if (reference.IsEmpty()) return dictionary;
  norvik::require(UI() != nullptr);
  IBErr error = UI()->SerializeReference(1, reference.Get(), CollectStream, dictionary.get());
  if (error != 0)
    ThrowError("SerializeReference failed with error: " + std::to_string(error), kst::kErrorHost);
  return dictionary;
}

// ---- action control ----

IBKey StringIDToTypeID(const std::string& name) {
  IBKey id = 0;
  IBErr error = AC().StringIDToTypeID(name.c_str(), &id);
  if (error != 0) ThrowKJError(error);
  return id;
}

std::string TypeIDToStringID(IBKey id) {
  char buffer[500] = {};
  IBErr error = AC().TypeIDToStringID(id, buffer, sizeof buffer);
  if (error != 0) ThrowKJError(error);
  // Ends the text even if the host fills the whole buffer, so at most 499 characters are returned.
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

// Writes the options into the caller's own descriptor, where they remain after the play. The five
// ids are looked up once and kept for the life of the process.
void SetPlayOptions(ActionDescriptorFacade& descriptor) {
  static std::once_flag o1, o2, o3, o4, o5;
  static IBKey i1, i2, i3, i4, i5;
  descriptor.PutBoolean(OptionId(o1, i1, "preventAbort"), true);
  descriptor.PutBoolean(OptionId(o2, i2, "useStrictDispatch"), true);
  descriptor.PutBoolean(OptionId(o3, i3, "allowEventLevelMismatch"), true);
  descriptor.PutBoolean(OptionId(o4, i4, "suppressLowPriorityEvents"), true);
  descriptor.PutBoolean(OptionId(o5, i5, "suppressForcedMenuRebuild"), true);
}

IBErr PlayHostEvent(IBKey event, ActionDescriptorFacade& descriptor, int32_t dialogOption,
                    ActionDescriptorFacade& result, std::string& errorText) {
  static IBKey forceNotify = 0;
  IBDescriptor out = nullptr;
  IBErr error;
  bool plainGet = false;
  if (event == IB_FOURCC('g', 'e', 't', 'd')) {
    // 0 stands for an id that has not been looked up yet.
    if (forceNotify == 0) forceNotify = StringIDToTypeID("forceNotify");
    std::vector<IBKey> keys = descriptor.GetKeys();
    // A get without a target cannot be answered; the host would only report a missing key.
    if (keys.empty())
      ThrowError("A get request needs a target reference under 'null'", kst::kErrorIncorrectArguments);
    plainGet = true;
    // One key other than these two is enough to clear the flag. A descriptor with just the target
    // goes to Get, while one with a further key goes to Play, because Get receives the reference
    // alone and would lose that key.
    for (IBKey k : keys) plainGet = plainGet && (k == kIBClassNull || k == forceNotify);
  }
  if (plainGet) {
    ActionReferenceFacade reference = descriptor.GetReference(kIBClassNull);
    error = AC().Get(&out, reference.Get());
  } else {
    // The play options are added on this branch alone; a plain get leaves the descriptor unchanged
    // and ignores dialogOption.
    SetPlayOptions(descriptor);
    error = AC().Play(&out, event, descriptor.Get(), dialogOption);
  }
  // The result is wrapped even after an error, since FormatPlayError takes the host's message from
  // it.
  result = ActionDescriptorFacade::FromHandle(out);
  FormatPlayError(error, result, errorText);
  // The full result: a code whose low 16 bits are zero is still a failure.
  return error;
}

// The returned code tells whether the play could be started. playId identifies it for a later
// ActionControlSlot10, which cancels it.
IBErr PlayHostEventAsync(IBPluginRef plugin, IBKey event, ActionDescriptorFacade& descriptor,
                         int32_t dialogOption, IBAsyncPlayProc callback, void* context, int32_t& playId) {
  SetPlayOptions(descriptor);
  return AC().PlayAsync(plugin, event, descriptor.Get(), dialogOption, callback, context, &playId);
}

IBErr AddHostNotifier(IBPluginRef plugin, IBKey event, IBNotifierProc callback, void* data) {
  return AC().AddNotifier(plugin, event, callback, data);
}
IBErr AddExtendedHostNotifier(IBPluginRef plugin, IBKey event, IBExtendedNotifierProc callback, void* data) {
  return AC().AddExtendedNotifier(plugin, event, callback, data, 0);
}
IBErr RemoveExtendedHostNotifier(IBPluginRef plugin, IBKey event) {
  return AC().RemoveExtendedNotifier(plugin, event);
}
IBErr ActionControlSlot4(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  return AC().SetEventLogging(a, b, c, d);
}
IBErr ActionControlSlot5(IBPluginRef plugin, IBKey event) { return AC().RemoveNotifier(plugin, event); }
IBErr ActionControlSlot10(IBPluginRef plugin, int32_t playId) { return AC().CancelAsyncPlay(plugin, playId); }

void FormatPlayError(IBErr error, const ActionDescriptorFacade& result, std::string& text) {
  // Just the low 16 bits count here: 65536 becomes 0 and gives no text, although PlayHostEvent
  // still returns the full code. On each early return the caller's text stays as it was.
  int16_t e = static_cast<int16_t>(error);
  if (e == 0 || e == -128 || result.IsEmpty()) return;
  constexpr IBKey kMessage = IB_FOURCC('M', 's', 'g', 'e');
  if (!result.HasKey(kMessage)) return;
  text = "error: " + std::to_string(e) + " message: " + result.GetString(kMessage);
}

void SetHostNotificationsEnabled(bool enabled) {
  ActionDescriptorFacade descriptor = ActionDescriptorFacade::Create(kIBClassNull);
  descriptor.PutBoolean(StringIDToTypeID("enabled"), enabled);
  ActionDescriptorFacade result;
  std::string text;
  PlayHostEvent(StringIDToTypeID("enableExtendedNotification"), descriptor, 2, result, text);
}

// ---- strings and handles ----

std::string HostUnicodeStringToUtf8(IBString s) {
  if (!s) return std::string();
  int32_t n = 0;
  if (Strings().GetUTF8Length(s, &n) != 0 || n <= 0) return std::string();
  // The UTF-8 length leaves out the terminator, so "abc" reports 3 and needs a buffer of 4.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  if (Strings().CopyUTF8(s, buffer.data(), n + 1, 1) != 0) return std::string();
  // Cuts the terminator off; a text with an embedded zero ends there too.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// The caller owns the returned string and must release it, usually through a HostStringHolder. The
// text is passed as a C string, so it ends at its first zero byte.
IBString Utf8ToHostUnicodeString(const std::string& text) {
  IBString s = nullptr;
  ThrowIfHostError(Strings().MakeFromUTF8(text.c_str(), &s));
  return s;
}

std::string HostWideStringToUtf8(const char16_t* text) {
  return text ? norvik::Utf16ToUtf8(text) : std::string();
}

void FreeHostWideString(char16_t*& text) {
  if (!text) return;
  // The block goes back through the basic suite that AcquireHostSuites stored, so that call must
  // have come first.
  norvik::require(gBasic != nullptr);
  gBasic->FreeBlock(text);
  text = nullptr;
}

void ReleaseHostHandle(HostHandleHolder& holder) {
  // The holder is emptied before the host call, so a Dispose that fails and throws cannot lead to
  // a second release of the same handle.
  IBHandle h = std::exchange(holder.handle, nullptr);
  if (!h || reinterpret_cast<uintptr_t>(h) == kIBNoHandleMarker) return;
  const IBHandleSuite* suite = gHostHandleSuite ? gHostHandleSuite : HandleSuite();
  norvik::require(suite != nullptr);
  ThrowIfHostError(suite->Dispose(h));
}
void ResetHostHandle(HostHandleHolder& holder, IBHandle handle) {
  // Setting the handle that is already held must not release it, or the holder would keep a dead
  // handle.
  if (holder.handle != handle) ReleaseHostHandle(holder);
  holder.handle = handle;
}
IBHandle DetachHostHandle(HostHandleHolder& holder) { return std::exchange(holder.handle, nullptr); }
void ReleaseHostHandleNoThrow(HostHandleHolder& holder) noexcept {
  try {
    ReleaseHostHandle(holder);
  } catch (...) {
  }
  holder.handle = nullptr;
}

void ReleaseHostString(HostStringHolder& holder) {
  IBString s = std::exchange(holder.handle, nullptr);
  if (s) ThrowIfHostError(Strings().Release(s));
}
void ResetHostString(HostStringHolder& holder, IBString handle) {
  if (holder.handle != handle) ReleaseHostString(holder);
  holder.handle = handle;
}
IBString DetachHostString(HostStringHolder& holder) { return std::exchange(holder.handle, nullptr); }
// Meant for cleanup paths, where a second exception would hide the first or end the program; a
// host error is swallowed.
void ReleaseHostStringNoThrow(HostStringHolder& holder) noexcept {
  try {
    ReleaseHostString(holder);
  } catch (...) {
  }
  holder.handle = nullptr;
}

std::string StripTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

bool TestStringSuite(std::ostream& out) {
  const IBStringSuite& s = Strings();
  auto fail = [&](const char* what, IBErr e) {
    out << "string suite: " << what << " failed with " << e << "\n";
    return false;
  };
  IBString h = nullptr;
  IBErr e = s.MakeFromUTF8(nullptr, &h);
  if (e != kIBErrParmCode) return fail("make from a null UTF-8 text", e);
  for (const char* text : {"", "abc"}) {
    HostStringHolder holder;
    if ((e = s.MakeFromUTF8(text, &holder.handle)) != 0) return fail("make from UTF-8", e);
    int32_t n16 = 0;
    e = s.GetUTF16Length(holder.handle, &n16);
    std::string back = HostUnicodeStringToUtf8(holder.handle);
    // Released before the results are judged, so that a failed check does not leak the string.
    ReleaseHostStringNoThrow(holder);
    // The UTF-16 length includes the terminator: 1 for the empty text and 4 for "abc".
    if (e != 0 || n16 != static_cast<int32_t>(std::strlen(text)) + 1) return fail("UTF-16 length", e);
    if (back != text) return fail("round trip", 0);
  }
  // This surrogate pair is U+10000, which takes four bytes in UTF-8. Unlike the UTF-16 length, n8
  // excludes the terminator, hence the comparison of n8 + 1 with 5.
  const char16_t pair[] = {0xD800, 0xDC00, 0};
  HostStringHolder holder;
  if ((e = s.MakeFromUTF16(pair, &holder.handle)) != 0) return fail("make from UTF-16", e);
  int32_t n8 = 0;
  e = s.GetUTF8Length(holder.handle, &n8);
  char16_t back[3] = {};
  IBErr e2 = s.CopyUTF16(holder.handle, back, 3);
  ReleaseHostStringNoThrow(holder);
  if (e != 0 || n8 + 1 != 5) return fail("UTF-8 length of a surrogate pair", e);
  if (e2 != 0 || back[0] != pair[0] || back[1] != pair[1]) return fail("UTF-16 round trip", e2);
  return true;
}

// ---- structural check of streams ----

namespace {

// A recursive walk over the stream that builds nothing and checks only its structure. p and left
// move together, and each read passes Need first, so p stays within the buffer. A failure throws
// and abandons the checker, which is why depth is not restored on that path.
struct Checker {
  const uint8_t* p;
  size_t left;
  // One table serves the whole stream, nested values included, so an identifier defined inside a
  // list can be used after it.
  std::vector<std::pair<uint32_t, uint32_t>> ids;  // defined id and the length of its text
  int depth = 0;

  [[noreturn]] void Fail(const std::string& why) {
    norvik::cef::ThrowConversionError("The action stream is malformed: " + why);
  }
  void Need(size_t n) {
    // Comparing with the bytes left, rather than adding to an offset, cannot overflow for a huge
    // n.
    if (n > left) Fail("it ends early");
  }
  uint8_t Byte() {
    Need(1);
    --left;
    return *p++;
  }
  uint32_t U32() {
    Need(4);
    // Little-endian: the bytes 2C 01 00 00 give 300. The last byte is widened to unsigned first,
    // because shifting it as an int could reach the sign bit.
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    left -= 4;
    return v;
  }
  void Skip(size_t n) {
    Need(n);
    p += n;
    left -= n;
  }
  // Reads an identifier and answers the length of its text.
  uint32_t Ident() {
    uint8_t variation = Byte();
    auto find = [&](uint32_t id) {
      return std::find_if(ids.begin(), ids.end(), [&](auto& e) { return e.first == id; });
    };
    // Variation 1 refers back to an earlier definition, variation 2 carries its text without an
    // id, and variation 3 defines an id along with its text. After a definition of id 7 with four
    // bytes of text, a reference to 7 answers 4.
    if (variation == 1) {
      uint32_t id = U32();
      auto it = find(id);
      if (id == 0 || it == ids.end()) Fail("an identifier is not defined");
      return it->second;
    }
    if (variation == 2) {
      uint32_t n = U32();
      Skip(n);
      return n;
    }
    if (variation == 3) {
      uint32_t id = U32();
      if (id == 0 || find(id) != ids.end()) Fail("an identifier is defined twice");
      uint32_t n = U32();
      Skip(n);
      ids.push_back({id, n});
      return n;
    }
    Fail("unknown identifier variation " + std::to_string(variation));
  }
  // An identifier that must not be empty (enumerations, units, names, properties).
  void Named(const char* what) {
    if (Ident() == 0) Fail(std::string("an empty ") + what);
  }
  // Descriptors, lists and references count towards one shared depth, which bounds the recursion
  // and with it the stack.
  void Enter() {
    if (++depth > norvik::cef::kMaxConversionDepth) Fail("it nests too deep");
  }
  void Descriptor() {
    Enter();
    Ident();
    uint32_t count = U32();
    // A cheap early bound against absurd counts, looser than the real minimum of six bytes per
    // entry. With 30 bytes left, a count of 11 fails here, while 10 passes and is caught by a
    // later read.
    if (count > left / 3) Fail("an entry count is larger than the bytes left");
    for (uint32_t i = 0; i < count; ++i) {
      Ident();
      Value();
    }
    --depth;
  }
  void Reference() {
    Enter();
    int elements = 0;
    // Form 50 ends the reference and is not counted as an element. The other forms begin with an
    // identifier, which may be empty, and form 51 has nothing after it.
    for (uint8_t form = Byte(); form != 50; form = Byte(), ++elements) {
      if (form < 51 || form > 57) Fail("unknown reference form " + std::to_string(form));
      Ident();
      if (form == 52) Named("enumeration type"), Named("enumeration value");
      if (form == 55) Named("name");
      if (form == 57) Named("property");
      if (form == 53 || form == 54 || form == 56) Skip(4);
    }
    if (elements == 0) Fail("a reference has no element");
    --depth;
  }
  void Value() {
    uint8_t tag = Byte();
    switch (tag) {
      case 0:
        Descriptor();
        break;
      case 1: {
        Enter();
        uint32_t count = U32();
        // Each list item takes at least its tag byte, so a count above the bytes left cannot be
        // met.
        if (count > left) Fail("a list count is larger than the bytes left");
        for (uint32_t i = 0; i < count; ++i) Value();
        --depth;
        break;
      }
      case 2:
        Reference();
        break;
      case 3:
        Skip(4);
        break;
      case 4:
      case 5:
        Skip(8);
        break;
      case 6:
        if (Byte() > 1) Fail("a boolean is neither 0 nor 1");
        break;
      // These tags carry their content in the identifier encoding, where an empty text is allowed.
      case 7:
      case 10:
      case 11:
        Ident();
        break;
      case 8:
        Named("enumeration type"), Named("enumeration value");
        break;
      case 9:
        Named("unit"), Skip(8);
        break;
      // This tag has no content after it.
      case 12:
        break;
      default:
        Fail("unknown value tag " + std::to_string(tag));
    }
  }
};

}  // namespace

// Reads a four-byte version, a kind byte and one descriptor or reference. The smallest descriptor
// stream has 14 bytes: 4 for the version, 1 for the kind, 5 for an empty inline identifier and 4
// for an entry count of 0.
void ValidateActionStream(const uint8_t* bytes, size_t size, int kind) {
  Checker c{bytes, size, {}};
  if (size > kMaxActionStreamBytes)
    c.Fail("it is larger than " + std::to_string(kMaxActionStreamBytes) + " bytes");
  if (c.U32() != 1) c.Fail("the version is not 1");
  if (c.Byte() != kind) c.Fail(kind == 0 ? "it holds no descriptor" : "it holds no reference");
  if (kind == 0)
    c.Descriptor();
  else
    c.Reference();
  // The walk must use up the buffer exactly, so a valid stream with extra bytes behind it is
  // refused.
  if (c.left != 0) c.Fail("bytes follow its end");
}

}  // namespace ib
