// The descriptor, reference and list facades over the host's suites.
#include "action_facades.h"

#include <cstring>
#include <utility>

#include "error_codes.h"
#include "host_glue.h"

namespace ib {
namespace {

// Host interface tables shared by the three facades, all null until the setters fill them. A
// facade call fetches its table through D(), R() or L(), passes the raw handle and a local to
// receive the answer, turns a non-zero result into an exception, and only then wraps or returns
// what came back. The table pointers are borrowed: nothing here frees them, so they must stay
// valid as long as facades are in use.
struct Suites {
  const IBDescriptorSuite* descriptors = nullptr;
  const IBReferenceSuite* references = nullptr;
  const IBListSuite* lists = nullptr;
  const IBActionControlSuite* actionControl = nullptr;
  const IBUtilitiesSuite* utilities = nullptr;
  const IBHandleSuite* handles = nullptr;
  const IBStringSuite* strings = nullptr;
  // A second slot of the same type as actionControl, filled by its own setter. Either slot can
  // stand in when the other is null, but the two places that choose between them prefer different
  // ones.
  const IBActionControlSuite* ids = nullptr;
};
Suites gSuites;

// Looks the table up on every call instead of caching it, so a later SetActionSuites takes effect
// at once. The null check comes before the dereference; R(), L() and S() follow the same pattern.
const IBDescriptorSuite& D() {
  norvik::require(gSuites.descriptors != nullptr);
  return *gSuites.descriptors;
}
const IBReferenceSuite& R() {
  norvik::require(gSuites.references != nullptr);
  return *gSuites.references;
}
const IBListSuite& L() {
  norvik::require(gSuites.lists != nullptr);
  return *gSuites.lists;
}
const IBStringSuite& S() {
  norvik::require(gSuites.strings != nullptr);
  return *gSuites.strings;
}

// Narrows a caller's 64-bit index to the host's 32 bits. Without the range check -1 would wrap to
// 4294967295 and 4294967296 would wrap to 0, quietly naming another item. The list's length is not
// consulted here, so an index past the end still goes to the host.
uint32_t Index(int64_t index) {
  if (index < 0 || index > UINT32_MAX)
    ThrowError("List index out of range: " + std::to_string(index), kst::kErrorIncorrectArguments);
  return static_cast<uint32_t>(index);
}

// A host string made for one call and released afterwards whatever happens.
class TempString {
 public:
  // If the host refuses, the constructor throws and the destructor never runs, so ownership begins
  // only with a completed object.
  explicit TempString(const std::string& text) { ThrowIfHostError(S().MakeFromUTF8(text.c_str(), &s_)); }
  ~TempString() {
    if (s_) S().Release(s_);
  }
  IBString get() const { return s_; }

 private:
  IBString s_ = nullptr;
};

// The text of a host string the caller received; the string is released in every case.
std::string TakeString(IBString s) {
  // Null counts as empty text and returns before the guard exists, so Release is not called on
  // null.
  if (!s) return std::string();
  // Declared ahead of the length and copy calls because either may throw; the guard's destructor
  // then still gives the string back, as it does on the early return for empty text.
  struct Release {
    IBString s;
    ~Release() { S().Release(s); }
  } release{s};
  int32_t n = 0;
  ThrowIfHostError(S().GetUTF8Length(s, &n));
  if (n <= 0) return std::string();
  // One extra byte leaves room for the terminator. For a length of 5 the buffer holds 6 bytes, the
  // host is told 6, and the resize below cuts the result back to 5.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  ThrowIfHostError(S().CopyUTF8(s, buffer.data(), n + 1, 1));
  // Cuts at the first NUL, which drops the terminator and any unused tail if the host wrote less
  // than it announced.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Accepts the states an alias variable can be left in: null, or still holding the marker because
// the host stored nothing. Both are skipped, so callers can dispose without testing first. With no
// handle suite set, nothing is released.
void DisposeAlias(IBHandle alias) noexcept {
  if (!alias || reinterpret_cast<uintptr_t>(alias) == kIBNoHandleMarker || !gSuites.handles) return;
  gSuites.handles->Dispose(alias);
}

// Puts a path through an alias handle; "file not found" still stores the alias.
template <class Put>
void PutAliasPath(const std::string& path, Put put) {
  // The host takes the path as a C string, which would end at the NUL and name another file.
  if (path.find('\0') != std::string::npos)
    ThrowError("path holds a NUL character", kst::kErrorIncorrectArguments);
  norvik::require(gSuites.utilities != nullptr);
  norvik::Utf16Buffer wide = norvik::Utf8ToUtf16(path);
  IBHandle alias = nullptr;
  // Filled in even for a path that does not exist yet, which is why the not-found code is let
  // through on the next line.
  IBErr e = gSuites.utilities->PathToAlias(wide.data(), &alias);
  // The result of put replaces the lookup's code, so a not-found followed by a successful put
  // reports success. After any other lookup error put is skipped and that error is kept for the
  // throw below.
  if (e == 0 || e == kIBErrFileNotFound) e = put(alias);
  // Must come before the error check, since a throw there would leave the alias unreleased.
  DisposeAlias(alias);
  ThrowIfHostError(e);
}

// Reads a path from an alias, growing the buffer for long paths; always terminated.
std::string AliasPath(IBHandle alias) {
  // Rejects a host call that reported success without delivering an alias: the callers start from
  // the marker, so an untouched variable is recognised here.
  norvik::require(alias != nullptr && reinterpret_cast<uintptr_t>(alias) != kIBNoHandleMarker);
  // From here on the alias belongs to this function, and the guard releases it on return and on a
  // throw alike.
  struct Dispose {
    IBHandle h;
    ~Dispose() { DisposeAlias(h); }
  } dispose{alias};
  norvik::require(gSuites.utilities != nullptr);
  // Tries 300, 1200, 4800, 19200, 76800 and finally 307200 units. Each round uses a fresh zeroed
  // buffer, so nothing from a failed attempt remains.
  for (int32_t capacity = 300;; capacity *= 4) {
    std::vector<char16_t> buffer(static_cast<size_t>(capacity), 0);
    IBErr e = gSuites.utilities->AliasToPath(alias, buffer.data(), capacity);
    // Forces a terminator into the last unit, because the conversion below gets only a pointer and
    // has to find the end by itself.
    buffer.back() = 0;
    // The limit is 131072, so 76800 still grows once more, while at 307200 the too-small code
    // falls through and is thrown like any other host error. This keeps the loop finite.
    if (e == kIBErrBufferTooSmall && capacity < 32768 * 4) continue;
    ThrowIfHostError(e);
    return norvik::Utf16ToUtf8(buffer.data());
  }
}

}  // namespace

void SetActionSuites(const IBDescriptorSuite* descriptors, const IBReferenceSuite* references,
                     const IBListSuite* lists, const IBActionControlSuite* actionControl,
                     const IBUtilitiesSuite* utilities, const IBHandleSuite* handles,
                     const IBStringSuite* strings) {
  // Replaces all seven pointers together and leaves the ids slot alone, so the order of this call
  // and SetActionControlSuite does not matter. A null argument is stored as it is and shows up
  // only when a facade needs that suite.
  gSuites.descriptors = descriptors;
  gSuites.references = references;
  gSuites.lists = lists;
  gSuites.actionControl = actionControl;
  gSuites.utilities = utilities;
  gSuites.handles = handles;
  gSuites.strings = strings;
}
void SetActionControlSuite(const IBActionControlSuite* actionControl) { gSuites.ids = actionControl; }

// These getters hand out the stored pointer unchecked, so callers must expect null before start-up
// has set the suites.
const IBDescriptorSuite* DescriptorSuite() { return gSuites.descriptors; }
const IBReferenceSuite* ReferenceSuite() { return gSuites.references; }
const IBListSuite* ListSuite() { return gSuites.lists; }
// The separately set suite wins here, with the one from SetActionSuites as fallback.
const IBActionControlSuite* ActionControlSuite() { return gSuites.ids ? gSuites.ids : gSuites.actionControl; }
const IBUtilitiesSuite* UtilitiesSuite() { return gSuites.utilities; }
const IBHandleSuite* HandleSuite() { return gSuites.handles; }
const IBStringSuite* StringSuite() { return gSuites.strings; }

// Every facade method that must not continue after a failure passes its host result through here
// before using the output. A failed call therefore never reaches FromHandle or a return of the
// placeholder value.
void ThrowIfHostError(IBErr error) {
  if (error != 0) ThrowKJError(error);
}

// ---- descriptors ----

ActionDescriptorFacade ActionDescriptorFacade::Create(IBKey cls) {
  IBDescriptor h = nullptr;
  ThrowIfHostError(D().MakeWithClass(cls, &h));
  // The new handle is owned, so the facade's Reset or destructor gives it back through Free.
  return FromHandle(h);
}
// Reached from Reset, and so from destructors and move assignment, only with an owned, non-null
// handle. It tests the table directly instead of going through D(), because a failed requirement
// has no place in noexcept cleanup.
void ActionDescriptorFacade::Free(IBDescriptor handle) noexcept {
  if (gSuites.descriptors) gSuites.descriptors->Free(handle);
}

// An empty facade derives to another empty one without asking the host; otherwise the result is a
// separate owned descriptor and this one keeps its handle.
ActionDescriptorFacade ActionDescriptorFacade::Derive(intptr_t a, intptr_t b) const {
  if (!handle_) return ActionDescriptorFacade();
  IBDescriptor h = nullptr;
  ThrowIfHostError(D().Derive(handle_, &h, a, b, 0));
  return FromHandle(h);
}
IBKey ActionDescriptorFacade::GetDescriptorClass() const {
  IBKey cls = 0;
  ThrowIfHostError(D().GetDescriptorClass(handle_, &cls));
  return cls;
}
uint32_t ActionDescriptorFacade::GetCount() const {
  uint32_t n = 0;
  ThrowIfHostError(D().GetCount(handle_, &n));
  return n;
}
// Asks for the count once, then for the key at each position from 0 to n - 1. The result is an
// independent vector, so a caller may erase keys from the descriptor while looping over it. An
// error partway throws and no partial list is returned.
std::vector<IBKey> ActionDescriptorFacade::GetKeys() const {
  uint32_t n = GetCount();
  std::vector<IBKey> keys(n);
  for (uint32_t i = 0; i < n; ++i) ThrowIfHostError(D().GetKey(handle_, i, &keys[i]));
  return keys;
}
IBKey ActionDescriptorFacade::GetType(IBKey key) const {
  IBKey t = 0;
  ThrowIfHostError(D().GetType(handle_, key, &t));
  return t;
}
// The host answers in a byte, and any non-zero value counts as true.
bool ActionDescriptorFacade::HasKey(IBKey key) const {
  uint8_t has = 0;
  ThrowIfHostError(D().HasKey(handle_, key, &has));
  return has != 0;
}
void ActionDescriptorFacade::Erase(IBKey key) { ThrowIfHostError(D().Erase(handle_, key)); }

// The pattern of the scalar getters: the local gets a defined value first, and a failed read
// throws, so a returned 0 is not a sign of failure.
int32_t ActionDescriptorFacade::GetInteger(IBKey key) const {
  int32_t v = 0;
  ThrowIfHostError(D().GetInteger(handle_, key, &v));
  return v;
}
void ActionDescriptorFacade::PutInteger(IBKey key, int32_t value) {
  ThrowIfHostError(D().PutInteger(handle_, key, value));
}
int64_t ActionDescriptorFacade::GetInteger64(IBKey key) const {
  int64_t v = 0;
  ThrowIfHostError(D().GetInteger64(handle_, key, &v));
  return v;
}
void ActionDescriptorFacade::PutInteger64(IBKey key, int64_t value) {
  ThrowIfHostError(D().PutInteger64(handle_, key, value));
}
double ActionDescriptorFacade::GetFloat(IBKey key) const {
  double v = 0;
  ThrowIfHostError(D().GetFloat(handle_, key, &v));
  return v;
}
void ActionDescriptorFacade::PutFloat(IBKey key, double value) {
  ThrowIfHostError(D().PutFloat(handle_, key, value));
}
double ActionDescriptorFacade::GetUnitFloat(IBKey key, IBKey& unit) const {
  double v = 0;
  // Cleared before the call, so on a throw the caller no longer sees the unit of an earlier read.
  // The host delivers the unit first and the number second.
  unit = 0;
  ThrowIfHostError(D().GetUnitFloat(handle_, key, &unit, &v));
  return v;
}
void ActionDescriptorFacade::PutUnitFloat(IBKey key, IBKey unit, double value) {
  ThrowIfHostError(D().PutUnitFloat(handle_, key, unit, value));
}
bool ActionDescriptorFacade::GetBoolean(IBKey key) const {
  uint8_t v = 0;
  ThrowIfHostError(D().GetBoolean(handle_, key, &v));
  return v != 0;
}
void ActionDescriptorFacade::PutBoolean(IBKey key, bool value) {
  ThrowIfHostError(D().PutBoolean(handle_, key, value ? 1 : 0));
}
std::string ActionDescriptorFacade::GetString(IBKey key) const {
  IBString s = nullptr;
  ThrowIfHostError(D().GetString(handle_, key, &s));
  return TakeString(s);
}
void ActionDescriptorFacade::PutString(IBKey key, const std::string& value) {
  // The temporary lives until the end of the method, so the host string stays valid during the put
  // and is released even if the put throws.
  TempString s(value);
  ThrowIfHostError(D().PutString(handle_, key, s.get()));
}
IBKey ActionDescriptorFacade::GetEnumerated(IBKey key, IBKey& type) const {
  IBKey v = 0;
  type = 0;
  ThrowIfHostError(D().GetEnumerated(handle_, key, &type, &v));
  return v;
}
void ActionDescriptorFacade::PutEnumerated(IBKey key, IBKey type, IBKey value) {
  ThrowIfHostError(D().PutEnumerated(handle_, key, type, value));
}
IBKey ActionDescriptorFacade::GetClass(IBKey key) const {
  // Starts from the null class instead of 0, unlike the other key getters; this is what a caller
  // gets if the host succeeds without writing a class.
  IBKey cls = kIBClassNull;
  ThrowIfHostError(D().GetClass(handle_, key, &cls));
  return cls;
}
void ActionDescriptorFacade::PutClass(IBKey key, IBKey cls) {
  ThrowIfHostError(D().PutClass(handle_, key, cls));
}
// The returned facade owns the nested descriptor and is independent of this facade's lifetime,
// while the class comes back through cls, which is reset first. A null handle from the host gives
// an empty facade.
ActionDescriptorFacade ActionDescriptorFacade::GetObject(IBKey key, IBKey& cls) const {
  IBDescriptor h = nullptr;
  cls = 0;
  ThrowIfHostError(D().GetObject(handle_, key, &cls, &h));
  return FromHandle(h);
}
void ActionDescriptorFacade::PutObject(IBKey key, IBKey cls, const ActionDescriptorFacade& value) {
  // Get only lends the handle: value remains its owner and still frees it later. The same holds
  // when lists and references are put.
  ThrowIfHostError(D().PutObject(handle_, key, cls, value.Get()));
}
ActionListFacade ActionDescriptorFacade::GetList(IBKey key) const {
  IBList h = nullptr;
  ThrowIfHostError(D().GetList(handle_, key, &h));
  return ActionListFacade::FromHandle(h);
}
void ActionDescriptorFacade::PutList(IBKey key, const ActionListFacade& value) {
  ThrowIfHostError(D().PutList(handle_, key, value.Get()));
}
ActionReferenceFacade ActionDescriptorFacade::GetReference(IBKey key) const {
  IBReference h = nullptr;
  ThrowIfHostError(D().GetReference(handle_, key, &h));
  return ActionReferenceFacade::FromHandle(h);
}
void ActionDescriptorFacade::PutReference(IBKey key, const ActionReferenceFacade& value) {
  ThrowIfHostError(D().PutReference(handle_, key, value.Get()));
}
std::string ActionDescriptorFacade::GetPath(IBKey key) const {
  // Starts from the marker and not from null, so both AliasPath and DisposeAlias can tell that no
  // alias was delivered.
  IBHandle alias = reinterpret_cast<IBHandle>(static_cast<uintptr_t>(kIBNoHandleMarker));
  ThrowIfHostError(D().GetAlias(handle_, key, &alias));
  return AliasPath(alias);
}
void ActionDescriptorFacade::PutPath(IBKey key, const std::string& path) {
  // Capturing by reference is fine because PutAliasPath runs the lambda before it returns and does
  // not keep it.
  PutAliasPath(path, [&](IBHandle alias) { return D().PutAlias(handle_, key, alias); });
}
std::string ActionDescriptorFacade::GetData(IBKey key) const {
  int32_t n = 0;
  ThrowIfHostError(D().GetDataLength(handle_, key, &n));
  // The data call takes no capacity, so the string must already have the reported length. A length
  // of zero or below gives an empty string and skips the second call.
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ThrowIfHostError(D().GetData(handle_, key, bytes.data()));
  return bytes;
}
void ActionDescriptorFacade::PutData(IBKey key, const std::string& bytes) {
  // The length is passed along with the pointer, so zero bytes inside the data do not end it.
  ThrowIfHostError(D().PutData(handle_, key, static_cast<int32_t>(bytes.size()), bytes.data()));
}

// A static forwarder to the reference's own method, for callers that work from the descriptor
// side; it touches no other descriptor than result.
IBErr ActionDescriptorFacade::ActionControlGet(const ActionReferenceFacade& reference,
                                               ActionDescriptorFacade& result, std::string& errorText) {
  return reference.ActionControlGet(result, errorText);
}

// ---- references ----

ActionReferenceFacade ActionReferenceFacade::Create() {
  IBReference h = nullptr;
  ThrowIfHostError(R().Make(&h));
  return FromHandle(h);
}
void ActionReferenceFacade::Free(IBReference handle) noexcept {
  // Same rule as for descriptors: without a table the handle is simply not given back.
  if (gSuites.references) gSuites.references->Free(handle);
}
IBKey ActionReferenceFacade::GetForm() const {
  IBKey v = 0;
  ThrowIfHostError(R().GetForm(handle_, &v));
  return v;
}
IBKey ActionReferenceFacade::GetDesiredClass() const {
  IBKey v = 0;
  ThrowIfHostError(R().GetDesiredClass(handle_, &v));
  return v;
}
void ActionReferenceFacade::PutClass(IBKey cls) { ThrowIfHostError(R().PutClass(handle_, cls)); }
// The index goes to the host as given; the range check that list positions pass through does not
// apply to references.
void ActionReferenceFacade::PutIndex(IBKey cls, int32_t index) {
  ThrowIfHostError(R().PutIndex(handle_, cls, index));
}
int32_t ActionReferenceFacade::GetIndex() const {
  int32_t v = 0;
  ThrowIfHostError(R().GetIndex(handle_, &v));
  return v;
}
void ActionReferenceFacade::PutIdentifier(IBKey cls, uint32_t id) {
  ThrowIfHostError(R().PutIdentifier(handle_, cls, id));
}
uint32_t ActionReferenceFacade::GetIdentifier() const {
  uint32_t v = 0;
  ThrowIfHostError(R().GetIdentifier(handle_, &v));
  return v;
}
void ActionReferenceFacade::PutOffset(IBKey cls, int32_t offset) {
  ThrowIfHostError(R().PutOffset(handle_, cls, offset));
}
int32_t ActionReferenceFacade::GetOffset() const {
  int32_t v = 0;
  ThrowIfHostError(R().GetOffset(handle_, &v));
  return v;
}
void ActionReferenceFacade::PutEnumerated(IBKey cls, IBKey type, IBKey value) {
  ThrowIfHostError(R().PutEnumerated(handle_, cls, type, value));
}
IBKey ActionReferenceFacade::GetEnumerated(IBKey& type) const {
  IBKey v = 0;
  type = 0;
  ThrowIfHostError(R().GetEnumerated(handle_, &type, &v));
  return v;
}
void ActionReferenceFacade::PutProperty(IBKey cls, IBKey key) {
  ThrowIfHostError(R().PutProperty(handle_, cls, key));
}
IBKey ActionReferenceFacade::GetProperty() const {
  IBKey v = 0;
  ThrowIfHostError(R().GetProperty(handle_, &v));
  return v;
}
void ActionReferenceFacade::PutName(IBKey cls, const std::string& name) {
  // Held in a local so that it outlives the host call and is released on every way out.
  TempString s(name);
  ThrowIfHostError(R().PutName(handle_, cls, s.get()));
}
std::string ActionReferenceFacade::GetName() const {
  IBString s = nullptr;
  ThrowIfHostError(R().GetName(handle_, &s));
  return TakeString(s);
}
// Returns a separately owned reference, so a chain can be walked with ref = ref.GetContainer():
// the container is fetched first, then the move assignment frees the old handle. Test IsEmpty to
// end the walk.
ActionReferenceFacade ActionReferenceFacade::GetContainer() const {
  IBReference h = nullptr;
  ThrowIfHostError(R().GetContainer(handle_, &h));
  return FromHandle(h);
}
IBErr ActionReferenceFacade::ActionControlGet(ActionDescriptorFacade& result, std::string& errorText) const {
  // Prefers the suite from SetActionSuites and falls back to the separately set one, the reverse
  // of ActionControlSuite().
  const IBActionControlSuite* ac = gSuites.actionControl ? gSuites.actionControl : gSuites.ids;
  norvik::require(ac != nullptr);
  IBDescriptor h = nullptr;
  // The result is kept and not thrown, so the caller must check the returned code.
  IBErr e = ac->Get(&h, handle_);
  // Adopted whatever the code says, so a descriptor delivered along with an error is still freed.
  // The handle result held before is released here, even when the get failed.
  result = ActionDescriptorFacade::FromHandle(h);
  // Runs after the adoption because the error text is built from both the code and the result
  // descriptor.
  FormatPlayError(e, result, errorText);
  return e;
}

// ---- lists ----

ActionListFacade ActionListFacade::Create() {
  IBList h = nullptr;
  ThrowIfHostError(L().Make(&h));
  return FromHandle(h);
}
void ActionListFacade::Free(IBList handle) noexcept {
  // Called only for owned handles, as with the other two facades; a missing table makes it do
  // nothing.
  if (gSuites.lists) gSuites.lists->Free(handle);
}
uint32_t ActionListFacade::GetCount() const {
  uint32_t n = 0;
  ThrowIfHostError(L().GetCount(handle_, &n));
  return n;
}
IBKey ActionListFacade::GetType(int64_t index) const {
  IBKey t = 0;
  // Index runs before the host call, so an index that does not fit throws without the host seeing
  // it. The other indexed getters do the same.
  ThrowIfHostError(L().GetType(handle_, Index(index), &t));
  return t;
}
int32_t ActionListFacade::GetInteger(int64_t index) const {
  int32_t v = 0;
  ThrowIfHostError(L().GetInteger(handle_, Index(index), &v));
  return v;
}
// The host's list puts take no position, which is why writing is offered only as append and
// existing items cannot be replaced through this facade.
void ActionListFacade::AppendInteger(int32_t value) { ThrowIfHostError(L().PutInteger(handle_, value)); }
int64_t ActionListFacade::GetInteger64(int64_t index) const {
  int64_t v = 0;
  ThrowIfHostError(L().GetInteger64(handle_, Index(index), &v));
  return v;
}
void ActionListFacade::AppendInteger64(int64_t value) { ThrowIfHostError(L().PutInteger64(handle_, value)); }
double ActionListFacade::GetFloat(int64_t index) const {
  double v = 0;
  ThrowIfHostError(L().GetFloat(handle_, Index(index), &v));
  return v;
}
void ActionListFacade::AppendFloat(double value) { ThrowIfHostError(L().PutFloat(handle_, value)); }
double ActionListFacade::GetUnitFloat(int64_t index, IBKey& unit) const {
  double v = 0;
  unit = 0;
  ThrowIfHostError(L().GetUnitFloat(handle_, Index(index), &unit, &v));
  return v;
}
void ActionListFacade::AppendUnitFloat(IBKey unit, double value) {
  ThrowIfHostError(L().PutUnitFloat(handle_, unit, value));
}
bool ActionListFacade::GetBoolean(int64_t index) const {
  uint8_t v = 0;
  ThrowIfHostError(L().GetBoolean(handle_, Index(index), &v));
  return v != 0;
}
void ActionListFacade::AppendBoolean(bool value) { ThrowIfHostError(L().PutBoolean(handle_, value ? 1 : 0)); }
std::string ActionListFacade::GetString(int64_t index) const {
  IBString s = nullptr;
  ThrowIfHostError(L().GetString(handle_, Index(index), &s));
  return TakeString(s);
}
void ActionListFacade::AppendString(const std::string& value) {
  TempString s(value);
  ThrowIfHostError(L().PutString(handle_, s.get()));
}
IBKey ActionListFacade::GetEnumerated(int64_t index, IBKey& type) const {
  IBKey v = 0;
  // Reset before the call like the other out-parameters; the enumeration's type comes back here
  // and its value as the return value.
  type = 0;
  ThrowIfHostError(L().GetEnumerated(handle_, Index(index), &type, &v));
  return v;
}
void ActionListFacade::AppendEnumerated(IBKey type, IBKey value) {
  ThrowIfHostError(L().PutEnumerated(handle_, type, value));
}
IBKey ActionListFacade::GetClass(int64_t index) const {
  IBKey cls = kIBClassNull;
  ThrowIfHostError(L().GetClass(handle_, Index(index), &cls));
  return cls;
}
void ActionListFacade::AppendClass(IBKey cls) { ThrowIfHostError(L().PutClass(handle_, cls)); }
ActionDescriptorFacade ActionListFacade::GetObject(int64_t index, IBKey& cls) const {
  IBDescriptor h = nullptr;
  cls = 0;
  ThrowIfHostError(L().GetObject(handle_, Index(index), &cls, &h));
  // The item's handle becomes an owned descriptor facade, which the caller may keep after this
  // list facade is gone.
  return ActionDescriptorFacade::FromHandle(h);
}
void ActionListFacade::AppendObject(IBKey cls, const ActionDescriptorFacade& value) {
  ThrowIfHostError(L().PutObject(handle_, cls, value.Get()));
}
ActionListFacade ActionListFacade::GetList(int64_t index) const {
  IBList h = nullptr;
  ThrowIfHostError(L().GetList(handle_, Index(index), &h));
  // A nested list comes back as its own owning facade; null from the host makes it empty.
  return FromHandle(h);
}
void ActionListFacade::AppendList(const ActionListFacade& value) {
  ThrowIfHostError(L().PutList(handle_, value.Get()));
}
ActionReferenceFacade ActionListFacade::GetReference(int64_t index) const {
  IBReference h = nullptr;
  ThrowIfHostError(L().GetReference(handle_, Index(index), &h));
  return ActionReferenceFacade::FromHandle(h);
}
void ActionListFacade::AppendReference(const ActionReferenceFacade& value) {
  ThrowIfHostError(L().PutReference(handle_, value.Get()));
}
std::string ActionListFacade::GetPath(int64_t index) const {
  // The marker has the same role as in the descriptor's GetPath: an alias the host did not fill in
  // is caught before it is used.
  IBHandle alias = reinterpret_cast<IBHandle>(static_cast<uintptr_t>(kIBNoHandleMarker));
  ThrowIfHostError(L().GetAlias(handle_, Index(index), &alias));
  return AliasPath(alias);
}
void ActionListFacade::AppendPath(const std::string& path) {
  // Shares the alias handling with PutPath, so a path to a file that does not exist can be
  // appended too.
  PutAliasPath(path, [&](IBHandle alias) { return L().PutAlias(handle_, alias); });
}
std::string ActionListFacade::GetData(int64_t index) const {
  int32_t n = 0;
  // Converted once, so the length and the bytes are asked for at the same position and a bad index
  // throws before either call.
  uint32_t i = Index(index);
  ThrowIfHostError(L().GetDataLength(handle_, i, &n));
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  // Skipped for empty data; otherwise the host fills exactly the n bytes reserved from its own
  // reported length.
  if (n > 0) ThrowIfHostError(L().GetData(handle_, i, bytes.data()));
  return bytes;
}
void ActionListFacade::AppendData(const std::string& bytes) {
  ThrowIfHostError(L().PutData(handle_, static_cast<int32_t>(bytes.size()), bytes.data()));
}

}  // namespace ib
