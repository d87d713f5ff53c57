// The host's process-wide state, the handle registry, call log, failure injection and the basic suite.
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host_internal.h"
#include "standin/utf_codec.h"

namespace imbrast::host {

// Keeps one process-wide state behind a recursive mutex and answers the plug-in's suite calls from
// it. A suite function locks, logs itself, and, where its result can carry an error, may return an
// injected failure before doing its work. Handles are numbers looked up in a registry, so plug-ins
// do not hold pointers to the host's objects. The control functions at the end read, prime and
// reset the same state, and the loader checks a library's headers before mapping it and calling
// its entry point.
State& S() {
  static State* state = [] {
    auto* s = new State;  // lives for the process: plug-ins may call in from static destructors
    // The state is passed in because S() must not be called again while its static is still being
    // initialized; helpers that go through S(), such as AddObject, are out of bounds until this
    // returns.
    InitTables(*s);
    InitDocumentModel(*s);
    return s;
  }();
  return *state;
}

// Fills table slots that have no implementation. It neither locks nor logs, so such calls leave no
// trace in the call log and cannot be given an injected failure.
IBErr NotHandled() { return kIBErrNotHandled; }

// Counts first, then stores the call in the ring, so the counts stay complete when the ring is
// full or has no capacity. The suite pointer is kept as it is and must outlive the record.
void CallRecord::Add(const char* suite, int slot) {
  ++total_;
  ++serial_;
  SuiteCounts* counts = nullptr;
  // Compares addresses, not text, which keeps logging cheap; Count later merges entries whose text
  // is the same.
  for (SuiteCounts& c : counts_)
    if (c.suite == suite) {
      counts = &c;
      break;
    }
  if (!counts) counts = &counts_.emplace_back(SuiteCounts{suite, {}});
  // A negative slot still enters the total and the ring but has no per-slot counter.
  const size_t index = slot < 0 ? 0 : static_cast<size_t>(slot);
  if (slot >= 0) {
    if (index >= counts->slots.size()) counts->slots.resize(index + 1);
    ++counts->slots[index];
  }
  if (capacity_ == 0) return;
  size_t pos;
  // Filling from size_ is right only while head_ is 0. That holds because head_ moves only when
  // the ring is full, and Clear and SetCapacity put it back to 0.
  if (size_ < capacity_) {
    pos = size_++;  // the ring fills from 0 before it wraps
  } else {
    // The oldest entry is overwritten and the next oldest becomes the head. With capacity 3, the
    // fourth call goes to position 0 and head_ becomes 1.
    pos = head_;
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
  }
  // After Clear the vector still holds its old entries, so positions below its size are reused,
  // and the detail must be emptied or the earlier call's text would show.
  if (pos == ring_.size()) {
    ring_.push_back({suite, slot, {}, serial_});
  } else {
    Entry& e = ring_[pos];
    e.suite = suite;
    e.slot = slot;
    e.detail.clear();
    e.serial = serial_;
  }
}

void CallRecord::SetLastDetail(const std::string& detail) {
  // Also keeps the modulo below from dividing by zero, since a capacity of 0 means a size of 0.
  if (size_ == 0) return;
  // With capacity 3, head 1 and size 3 the newest entry is at (1 + 3 - 1) % 3 = 0.
  const size_t last = (head_ + size_ - 1) % capacity_;
  ring_[last].detail = detail;
}

void CallRecord::SetDetailOf(uint64_t serial, const std::string& detail) {
  // Walks from the newest entry back. Serials only grow along the ring, so the first smaller one
  // proves that the wanted call is no longer held.
  for (size_t k = size_; k-- > 0;) {
    Entry& e = ring_[(head_ + k) % capacity_];
    if (e.serial == serial) {
      e.detail = detail;
      return;
    }
    if (e.serial < serial) return;
  }
}

// Leaves serial_ running, so a serial taken before the clear cannot match a call logged after it.
// The suite entries and their slot vectors stay allocated, with their counters at zero.
void CallRecord::Clear() {
  head_ = 0;
  size_ = 0;
  total_ = 0;
  for (SuiteCounts& c : counts_) std::fill(c.slots.begin(), c.slots.end(), 0);
}

void CallRecord::SetCapacity(size_t calls) {
  std::vector<Entry> ordered;
  // Shrinking drops the oldest calls: with 5 held and a new capacity of 2, k runs over 3 and 4.
  // The counts are not touched.
  const size_t kept = std::min(size_, calls);
  ordered.reserve(kept);
  // Reads positions with the old capacity, so capacity_ may change only after this loop. The
  // result starts at 0 in age order, which lets head_ restart at 0.
  for (size_t k = size_ - kept; k < size_; ++k) ordered.push_back(std::move(ring_[(head_ + k) % capacity_]));
  ring_ = std::move(ordered);
  head_ = 0;
  size_ = kept;
  capacity_ = calls;
}

// Copies the entries oldest first, turning the static suite names into text owned by the result.
std::vector<sim::Call> CallRecord::Log() const {
  std::vector<sim::Call> log;
  log.reserve(size_);
  for (size_t k = 0; k < size_; ++k) {
    const Entry& e = ring_[(head_ + k) % capacity_];
    log.push_back({e.suite, e.slot, e.detail});
  }
  return log;
}

size_t CallRecord::Count(const std::string& suite, int slot) const {
  // The same name may sit at more than one address; counts are by text.
  size_t n = 0;
  for (const SuiteCounts& c : counts_)
    if (slot >= 0 && static_cast<size_t>(slot) < c.slots.size() && suite == c.suite) n += c.slots[slot];
  return n;
}

// Needs the host lock held by the caller. The call is logged before failures are considered, so a
// call made to fail still appears in the log and the counts.
IBErr Enter(const char* suite, int slot) {
  State& s = S();
  LogCall(s, suite, slot);
  for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
    if (it->slot != slot || it->suite != suite) continue;
    // Only the first matching failure is considered: while it is skipping, later ones for the same
    // slot wait. With skip 2 and times 1, two calls pass, the third fails and the fourth passes
    // again.
    if (it->skip > 0) {
      --it->skip;
      return 0;
    }
    // Copied out first because the erase below destroys the entry.
    IBErr error = it->error;
    // A count of zero or less is never decremented, so such a failure stays until the list is
    // cleared.
    if (it->times > 0 && --it->times == 0) s.failures.erase(it);
    return error;
  }
  return 0;
}

// Holds the lock just for logging and the failure check, unlike IB_ENTER, whose lock lasts until
// the calling function returns.
int32_t EnterVelt(int slot) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return Enter("velt", slot);
}

// ---- values ----

std::atomic<size_t> gKeyProbes{0};

// Returns the member's position, or -1. An empty index means a scan of the items, so every change
// must leave the index either empty or complete.
std::ptrdiff_t DescData::Position(IBKey key) const {
  if (!index_.empty()) {
    gKeyProbes.fetch_add(1, std::memory_order_relaxed);
    auto it = index_.find(key);
    return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  size_t i = 0;
  while (i < items_.size() && items_[i].first != key) ++i;
  // A miss counts one more than the members scanned: 3 members without the key add 4. Relaxed
  // order is enough because the counter guards no other data.
  gKeyProbes.fetch_add(i + 1, std::memory_order_relaxed);
  return i < items_.size() ? static_cast<std::ptrdiff_t>(i) : -1;
}

void DescData::Reindex() {
  index_.clear();
  // Below 16 members the index stays empty, so erasing one of 16 sends lookups back to scanning.
  if (items_.size() < kIndexedFrom) return;
  index_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
}

// The pointer leads into the vector, so an appending Put, an Erase, a Clear or a SetItems may
// leave it dangling.
const Value* DescData::Find(IBKey key) const {
  std::ptrdiff_t at = Position(key);
  return at < 0 ? nullptr : &items_[static_cast<size_t>(at)].second;
}

void DescData::Put(IBKey key, Value v) {
  std::ptrdiff_t at = Position(key);
  if (at >= 0) {
    items_[static_cast<size_t>(at)].second = std::move(v);
    return;
  }
  items_.emplace_back(key, std::move(v));
  // An existing index gains just the new position. Without one, the sixteenth member triggers the
  // first full build, which takes in the member just appended.
  if (!index_.empty())
    index_.emplace(key, items_.size() - 1);
  else if (items_.size() >= kIndexedFrom)
    Reindex();
}

bool DescData::Erase(IBKey key) {
  std::ptrdiff_t at = Position(key);
  if (at < 0) return false;
  items_.erase(items_.begin() + at);
  // Members behind the erased one have moved down by one, so their indexed positions are stale and
  // the whole index is rebuilt; an erase therefore costs linear time.
  Reindex();
  return true;
}

void DescData::Clear() {
  items_.clear();
  index_.clear();
}

void DescData::SetItems(const DescData& from) {
  // Items and index are copied together because the positions in one describe the order of the
  // other.
  items_ = from.items_;
  index_ = from.index_;
}

// ---- registry ----

uintptr_t AddObject(Object o) {
  State& s = S();
  uintptr_t h = s.nextHandle;
  // Handles start at 0x10000 and go up by 16, and removing an object does not give its number
  // back, so a stale handle finds nothing instead of a newer object.
  s.nextHandle += 16;
  s.objects.emplace(h, std::move(o));
  return h;
}

// A handle of another kind is treated like an unknown one. The pointer survives later additions,
// as unordered_map does not move its elements, but not the object's removal.
Object* FindObject(const void* handle, Kind kind) {
  auto it = S().objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == S().objects.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

// Drops the registry's share; data that is also held through another shared_ptr lives on.
bool RemoveObject(const void* handle, Kind kind) {
  if (!FindObject(handle, kind)) return false;
  S().objects.erase(reinterpret_cast<uintptr_t>(handle));
  return true;
}

// This and the following makers set only the member that belongs to the kind, which is the one the
// matching getter reads. The registry takes ownership and the handle stays valid until it is
// removed or the host is reset.
IBDescriptor NewDescriptor(std::shared_ptr<DescData> d) {
  Object o;
  o.kind = Kind::Descriptor;
  o.desc = std::move(d);
  return reinterpret_cast<IBDescriptor>(AddObject(std::move(o)));
}
IBReference NewReference(std::shared_ptr<RefData> r) {
  Object o;
  o.kind = Kind::Reference;
  o.ref = std::move(r);
  return reinterpret_cast<IBReference>(AddObject(std::move(o)));
}
IBList NewList(std::shared_ptr<ListData> l) {
  Object o;
  o.kind = Kind::List;
  o.list = std::move(l);
  return reinterpret_cast<IBList>(AddObject(std::move(o)));
}
IBString NewString(std::u16string text) {
  Object o;
  o.kind = Kind::String;
  o.str = std::move(text);
  return reinterpret_cast<IBString>(AddObject(std::move(o)));
}
IBHandle NewHandle(std::shared_ptr<HandleBlock> b) {
  Object o;
  o.kind = Kind::Handle;
  o.block = std::move(b);
  return reinterpret_cast<IBHandle>(AddObject(std::move(o)));
}
// The getters return null for an unknown handle or one of the wrong kind. The registry still owns
// the result, so it should be used only under the lock and before the handle is removed.
DescData* GetDesc(IBDescriptor d) {
  Object* o = FindObject(d, Kind::Descriptor);
  return o ? o->desc.get() : nullptr;
}
RefData* GetRef(IBReference r) {
  Object* o = FindObject(r, Kind::Reference);
  return o ? o->ref.get() : nullptr;
}
ListData* GetList(IBList l) {
  Object* o = FindObject(l, Kind::List);
  return o ? o->list.get() : nullptr;
}
std::u16string* GetStr(IBString s) {
  Object* o = FindObject(s, Kind::String);
  return o ? &o->str : nullptr;
}
HandleBlock* GetBlock(IBHandle h) {
  Object* o = FindObject(h, Kind::Handle);
  return o ? o->block.get() : nullptr;
}

// ---- text ----

std::u16string Utf8To16(const std::string& s) { return standin::Utf8ToUtf16(s); }

std::string Utf16To8(const std::u16string& s) { return standin::Utf16ToUtf8(s); }

// ---- basic suite ----

namespace {

const char* kBasic = "basic";

struct SuiteEntry {
  const char* name;
  int32_t version;
  const void* table;
};

// Suites are matched on exact name and exact version. The basic suite is absent because a plug-in
// receives it in the message passed to its entry point.
const SuiteEntry kSuites[] = {
    {kIBHandleSuiteName, 2, &kHandleSuite},
    {kIBActionControlSuiteName, 6, &kActionControlSuite},
    {kIBDescriptorSuiteName, 5, &kDescriptorSuite},
    {kIBReferenceSuiteName, 3, &kReferenceSuite},
    {kIBListSuiteName, 3, &kListSuite},
    {kIBStringSuiteName, 2, &kStringSuite},
    {kIBUtilitiesSuiteName, 1, &kUtilitiesSuite},
    {kIBExternalUISuiteName, 7, &kExternalUISuite},
    {kIBPropertySuiteName, 1, &kPropertySuite},
    {kIBSuitesSuiteName, 2, &kSuitesSuite},
};

// Logs a basic-suite call with the suite it names, then answers an injected failure.
IBErr EnterNamed(int slot, const char* name) {
  IBErr error = Enter(kBasic, slot);
  // The lock is still held and Enter has just logged this call, so the last entry is the right
  // one. The name is recorded even when a failure is injected.
  S().calls.SetLastDetail(name ? name : "");
  return error;
}

IBErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  if (IBErr error = EnterNamed(0, name)) return error;
  if (!name || !suite) return kIBErrParam;
  *suite = nullptr;
  // The host's own suites are searched first, so they win over an added one with the same name and
  // version.
  for (auto& e : kSuites)
    if (version == e.version && std::strcmp(name, e.name) == 0) {
      *suite = e.table;
      return 0;
    }
  for (auto& a : S().added)
    if (version == a.version && a.name == name) {
      *suite = a.table;
      return 0;
    }
  return kIBErrSuiteNotFound;
}

// Acquires are not counted: after the log and failure check, any non-null name is answered with
// success, even one that was not acquired.
IBErr ReleaseSuite(const char* name, int32_t version) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  if (IBErr error = EnterNamed(1, name)) return error;
  if (!name) return kIBErrParam;
  return 0;
}

int32_t IsEqual(const char* a, const char* b) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  // Uses LogCall instead of Enter because the result is a truth value with no room for an error,
  // so injected failures do not apply here.
  LogCall(S(), kBasic, 2);
  // Two nulls are equal; a null and a text are not.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

void* AllocateBlock(size_t size) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  // An injected failure can only show as null, so its error code is lost.
  if (Enter(kBasic, 3)) return nullptr;
  // A request for 0 bytes allocates one, so that null keeps meaning failure. The requested size is
  // what gets recorded, and the memory starts zeroed.
  void* p = std::calloc(1, size ? size : 1);
  if (p) S().blocks[p] = size;
  return p;
}

void FreeBlock(void* block) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  // There is no result to carry an injected failure, so the call is only logged.
  LogCall(S(), kBasic, 4);
  if (!block) return;
  // A block this host did not hand out is left alone rather than corrupting the heap.
  if (S().blocks.erase(block)) std::free(block);
}

// ---- handle suite ----

const char* kHandle = kIBHandleSuiteName;

IBErr HandleNew(int32_t size, IBHandle* out) {
  IB_ENTER(kHandle, 0);
  if (!out || size < 0) return kIBErrParam;
  auto b = std::make_shared<HandleBlock>();
  // Zero is a valid size, and the new bytes are all zero.
  b->bytes.resize(static_cast<size_t>(size));
  *out = NewHandle(b);
  return 0;
}
IBErr HandleGetSize(IBHandle h, int32_t* size) {
  IB_ENTER(kHandle, 1);
  HandleBlock* b = GetBlock(h);
  if (!b || !size) return kIBErrBadHandle;
  *size = static_cast<int32_t>(b->bytes.size());
  return 0;
}
IBErr HandleDispose(IBHandle h) {
  IB_ENTER(kHandle, 2);
  return RemoveObject(h, Kind::Handle) ? 0 : kIBErrBadHandle;
}
IBErr HandleLock(IBHandle h, void** address) {
  IB_ENTER(kHandle, 3);
  HandleBlock* b = GetBlock(h);
  if (!b || !address) return kIBErrBadHandle;
  // Locks nest: each one needs its own unlock before the block may be resized. The address is the
  // vector's own storage, and an empty block may give null.
  ++b->locks;
  *address = b->bytes.data();
  return 0;
}
IBErr HandleUnlock(IBHandle h) {
  IB_ENTER(kHandle, 4);
  HandleBlock* b = GetBlock(h);
  // Refusing an unlock without a lock keeps the count from going negative, which would read as
  // locked in HandleSetSize.
  if (!b || b->locks == 0) return kIBErrBadHandle;
  --b->locks;
  return 0;
}
IBErr HandleSetSize(IBHandle h, int32_t size) {
  IB_ENTER(kHandle, 5);
  HandleBlock* b = GetBlock(h);
  if (!b || size < 0) return kIBErrBadHandle;
  if (b->locks) return kIBErrParam;  // a locked block may not move
  // Keeps the bytes up to the smaller size and zeroes any that are added. Addresses from earlier,
  // already released locks may no longer be valid.
  b->bytes.resize(static_cast<size_t>(size));
  return 0;
}

// ---- string suite ----

const char* kStr = kIBStringSuiteName;

IBErr StrFrom16(const char16_t* text, IBString* out) {
  IB_ENTER(kStr, 0);
  if (!text || !out) return kIBErrParmCode;
  *out = NewString(std::u16string(text));
  return 0;
}
IBErr StrFrom8(const char* text, IBString* out) {
  IB_ENTER(kStr, 1);
  if (!text || !out) return kIBErrParmCode;
  *out = NewString(Utf8To16(text));
  return 0;
}
IBErr StrFrom16Len(const char16_t* text, int32_t length, IBString* out) {
  IB_ENTER(kStr, 2);
  // A null text is accepted only with length 0. Unlike StrFrom16, which stops at the first zero,
  // this keeps zeros inside the given length.
  if ((!text && length) || length < 0 || !out) return kIBErrParmCode;
  *out = NewString(std::u16string(text ? text : u"", static_cast<size_t>(length)));
  return 0;
}
IBErr StrLen16(IBString s, int32_t* length) {
  IB_ENTER(kStr, 3);
  auto* str = GetStr(s);
  // The length includes the terminating zero, so \"abc\" gives 4, exactly the buffer size
  // StrCopy16 needs.
  if (!str || !length) return kIBErrParmCode;
  *length = static_cast<int32_t>(str->size() + 1);
  return 0;
}
IBErr StrCopy16(IBString s, char16_t* buffer, int32_t size) {
  IB_ENTER(kStr, 4);
  auto* str = GetStr(s);
  // A size of at least 1 is required because CopyTerminated computes capacity - 1 without a sign.
  // With size 3, \"abc\" is copied as \"ab\" and a zero, and the answer is kIBErrBufferTooSmall.
  if (!str || !buffer || size <= 0) return kIBErrParmCode;
  return CopyTerminated(*str, buffer, static_cast<size_t>(size));
}
IBErr StrDuplicate(IBString s, IBString* out) {
  IB_ENTER(kStr, 5);
  auto* str = GetStr(s);
  // The copy is independent and has its own handle, so each of the two must be released.
  if (!str || !out) return kIBErrParmCode;
  *out = NewString(*str);
  return 0;
}
IBErr StrIsEqual(IBString a, IBString b, uint8_t* equal) {
  IB_ENTER(kStr, 6);
  auto *x = GetStr(a), *y = GetStr(b);
  if (!x || !y || !equal) return kIBErrParmCode;
  *equal = *x == *y;
  return 0;
}
IBErr StrRelease(IBString s) {
  IB_ENTER(kStr, 12);
  return RemoveObject(s, Kind::String) ? 0 : kIBErrParmCode;
}
IBErr StrLen8(IBString s, int32_t* length) {
  IB_ENTER(kStr, 18);
  auto* str = GetStr(s);
  // Counts UTF-8 bytes without the terminating zero, unlike StrLen16: \"abc\" gives 3, and a
  // buffer for StrCopy8 needs 4.
  if (!str || !length) return kIBErrParmCode;
  *length = static_cast<int32_t>(Utf16To8(*str).size());
  return 0;
}
IBErr StrCopy8(IBString s, char* buffer, int32_t size, int32_t terminate) {
  IB_ENTER(kStr, 19);
  auto* str = GetStr(s);
  if (!str || !buffer || size <= 0) return kIBErrParmCode;
  return CopyTerminated(Utf16To8(*str), buffer, static_cast<size_t>(size));
}

// ---- utilities suite ----

const char* kUtil = kIBUtilitiesSuiteName;

IBErr ShowAlert(const char* text) {
  IB_ENTER(kUtil, 2);
  if (!text) return kIBErrParam;
  // Nothing is displayed; the text is queued in the UI state for a test to read.
  S().ui.alerts.push_back(text);
  return 0;
}

IBErr PathToAlias(const char16_t* path, IBHandle* alias) {
  IB_ENTER(kUtil, 6);
  if (!path || !alias) return kIBErrParam;
  auto b = std::make_shared<HandleBlock>();
  b->alias = true;
  b->path = Utf16To8(path);
  *alias = NewHandle(b);
  // Like the real host, an alias to a path that does not exist yet is still made.
  FILE* f = std::fopen(b->path.c_str(), "r");
  // The handle has already been stored in the caller's variable, so even with this error the
  // caller owns an alias and has to dispose of it.
  if (!f) return kIBErrFileNotFound;
  std::fclose(f);
  return 0;
}

IBErr AliasToPath(IBHandle alias, char16_t* buffer, int32_t capacity) {
  IB_ENTER(kUtil, 7);
  HandleBlock* b = GetBlock(alias);
  // Plain blocks from HandleNew share the registry kind with aliases, so the flag has to be
  // checked as well.
  if (!b || !b->alias) return kIBErrBadHandle;
  if (!buffer || capacity <= 0) return kIBErrParam;
  return CopyTerminated(Utf8To16(b->path), buffer, static_cast<size_t>(capacity));
}

// ---- property suite ----

const char* kProp = kIBPropertySuiteName;

IBErr SetProperty(IBKey signature, IBKey key, int32_t index, int64_t value) {
  IB_ENTER(kProp, 0);
  // Properties are identified by signature and key together; setting an existing pair replaces its
  // value instead of adding a second entry.
  for (auto& [k, v] : S().ui.properties)
    if (k == std::make_pair(signature, key)) {
      v = value;
      return 0;
    }
  S().ui.properties.push_back({{signature, key}, value});
  return 0;
}

IBErr GetProperty(IBKey signature, IBKey key, int32_t index, int64_t* value, IBHandle* handle) {
  IB_ENTER(kProp, 1);
  if (!value) return kIBErrParam;
  // Values here are integers only, so a handle result is nulled, also when the property turns out
  // to be missing.
  if (handle) *handle = nullptr;
  for (auto& [k, v] : S().ui.properties)
    if (k == std::make_pair(signature, key)) {
      *value = v;
      return 0;
    }
  return kIBErrNoSuchKey;
}

// ---- suites suite ----

const char* kSuitesName = kIBSuitesSuiteName;

IBErr AddSuite(void*, void*, const char* name, int32_t apiVersion, int32_t, const void* table, void** added) {
  IB_ENTER(kSuitesName, 2);
  if (!name || !table || !added) return kIBErrParam;
  for (auto& a : S().added)
    if (a.name == name && a.version == apiVersion) return kIBErrParam;
  // Only the table's address is kept, so the table must stay valid while the suite is registered.
  // Two versions of one name may stand side by side, but the same pair is refused above.
  S().added.push_back({name, apiVersion, table});
  *added = const_cast<void*>(table);
  return 0;
}

IBErr RemoveSuite(void*, void*, const char* name, int32_t apiVersion) {
  IB_ENTER(kSuitesName, 3);
  if (!name) return kIBErrParam;
  auto& v = S().added;
  auto it =
      std::find_if(v.begin(), v.end(), [&](auto& a) { return a.name == name && a.version == apiVersion; });
  if (it == v.end()) return kIBErrSuiteNotFound;
  v.erase(it);
  return 0;
}

}  // namespace

// Order matters in all these tables: a function's position is its slot number and must equal the
// number it logs. StrRelease, for example, logs 12 and follows twelve entries, with NotHandled
// holding the unused places.
const IBBasicSuite kBasicSuite = {AcquireSuite, ReleaseSuite, IsEqual, AllocateBlock, FreeBlock};
const IBHandleSuite kHandleSuite = {HandleNew,  HandleGetSize, HandleDispose,
                                    HandleLock, HandleUnlock,  HandleSetSize};
const IBStringSuite kStringSuite = {StrFrom16,    StrFrom8,   StrFrom16Len, StrLen16,   StrCopy16,
                                    StrDuplicate, StrIsEqual, NotHandled,   NotHandled, NotHandled,
                                    NotHandled,   NotHandled, StrRelease,   NotHandled, NotHandled,
                                    NotHandled,   NotHandled, NotHandled,   StrLen8,    StrCopy8};
const IBUtilitiesSuite kUtilitiesSuite = {NotHandled, NotHandled, ShowAlert,   NotHandled,
                                          NotHandled, NotHandled, PathToAlias, AliasToPath};
const IBPropertySuite kPropertySuite = {SetProperty, GetProperty};
const IBSuitesSuite kSuitesSuite = {NotHandled, NotHandled, AddSuite, RemoveSuite};

}  // namespace imbrast::host

// ---- the control interface ----

namespace imbrast::sim {

using namespace imbrast::host;

const IBBasicSuite* BasicSuite() { return &kBasicSuite; }

// Handles and blocks that a plug-in still holds are dead afterwards. The handle counter and the
// call serial are not set back here, so old numbers are not mistaken for new ones.
void Reset() {
  State& s = S();
  std::lock_guard<standin::RecursiveMutex> lock(s.mutex);
  s.objects.clear();
  // The map holds bare addresses, so the memory has to be freed before the map is cleared.
  for (auto& [p, size] : s.blocks) std::free(p);
  s.blocks.clear();
  s.calls.Clear();
  s.calls.SetCapacity(kDefaultCallLogCapacity);
  s.failures.clear();
  s.ui = UIState{};
  s.notifiers.Clear();
  s.posted.clear();
  s.added.clear();
  s.panelPrefs.clear();
  s.played.clear();
  s.playDialogOptions.clear();
  s.history.clear();
  s.eventFailures.clear();
  InitDocumentModel(s);
  // Comes last so that any lookups made while the document model is rebuilt are not counted.
  host::gKeyProbes = 0;
}

std::vector<Call> CallLog() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().calls.Log();
}
void ClearCallLog() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  S().calls.Clear();
}
// Copies and clears under one lock, so no call from another thread is lost in between.
std::vector<Call> TakeCallLog(size_t* notKept) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  std::vector<Call> log = S().calls.Log();
  // Must be read before the clear zeroes the total. With 130 calls and a ring of 100, this gives
  // 30.
  if (notKept) *notKept = S().calls.Total() - log.size();
  S().calls.Clear();
  return log;
}
// Covers calls the ring has already dropped, so it can exceed what CallLog shows.
size_t CountCalls(const std::string& suite, int slot) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().calls.Count(suite, slot);
}
size_t CallsLogged() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().calls.Total();
}
size_t DescriptorKeyProbes() { return host::gKeyProbes.load(std::memory_order_relaxed); }
void SetCallLogCapacity(size_t calls) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  S().calls.SetCapacity(calls);
}

// Tallies what has not been released yet; basic-suite allocations are counted apart, as they are
// not in the handle registry.
LiveHandles CountLiveHandles() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  LiveHandles n;
  for (auto& [h, o] : S().objects) {
    switch (o.kind) {
      case Kind::Descriptor:
        ++n.descriptors;
        break;
      case Kind::Reference:
        ++n.references;
        break;
      case Kind::List:
        ++n.lists;
        break;
      case Kind::String:
        ++n.strings;
        break;
      case Kind::Handle:
        ++n.handles;
        break;
    }
  }
  n.blocks = S().blocks.size();
  return n;
}

// Takes effect when Enter sees this suite and slot. Suite names are compared as text, and the
// first added match is used first.
void FailSlot(const std::string& suite, int slot, IBErr error, int times, int skip) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  S().failures.push_back({suite, slot, error, times, skip});
}
void ClearFailures() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  S().failures.clear();
}

// The reference stays valid for the whole process: Reset assigns fresh contents to the same
// object.
UIState& UI() { return S().ui; }

// Looks only at added suites and, unlike AcquireSuite, neither logs nor meets injected failures,
// so a test can look without disturbing the counts.
const void* FindAddedSuite(const std::string& name, int32_t version) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  for (auto& a : S().added)
    if (a.name == name && a.version == version) return a.table;
  return nullptr;
}

// ---- plug-ins ----

namespace {

#if defined(__x86_64__)
// The machine this host was built for; a library made for another one is turned away with a clear
// message before dlopen sees it.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;  // not checked
#endif

// Whether [offset, offset + count * each) lies inside a file of |size| bytes.
bool Inside(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
  // Checking the offset first keeps the subtraction from wrapping. With size 100 and offset 90,
  // two entries of 10 need 20 bytes but only 10 remain, so the answer is false.
  return offset <= size && count * each <= size - offset;
}

// Why the file at |path| is no library dlopen may map, or empty. dlopen maps a truncated library
// past the end of its file, and the first touch of a missing page kills the host.
std::string CheckLibrary(const std::string& path) {
  namespace fs = std::filesystem;
  // Passing an error code makes the filesystem calls report trouble through it instead of
  // throwing.
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return path + " does not exist";
  if (!fs::is_regular_file(status)) return path + " is not a file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + " cannot be read: " + std::strerror(errno);
  uint64_t size = fs::file_size(path, ec);
  if (ec) return path + " cannot be read: " + ec.message();
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  // The magic is tested before the length, so a short text file is called no library, while a file
  // that starts like one but ends early is called truncated.
  if (static_cast<size_t>(in.gcount()) < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return path + " is not a shared library (no ELF header)";
  if (static_cast<size_t>(in.gcount()) < sizeof header)
    return path + " is truncated: " + std::to_string(size) + " bytes, less than its ELF header";
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || (kMachine != EM_NONE && header.e_machine != kMachine))
    return path + " is a library for another machine";
  if (header.e_type != ET_DYN) return path + " is not a shared library";
  // The furthest end found beyond the file, or 0 while everything fits.
  uint64_t needed = 0;
  auto reach = [&](uint64_t offset, uint64_t count, uint64_t each) {
    if (!Inside(offset, count, each, size)) needed = std::max(needed, offset + count * each);
  };
  reach(header.e_phoff, header.e_phnum, header.e_phentsize);
  reach(header.e_shoff, header.e_shnum, header.e_shentsize);
  // The segment table is read only if both header tables lie inside the file and its entries have
  // the size of the struct read here.
  if (needed == 0 && header.e_phentsize == sizeof(Elf64_Phdr)) {
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    for (int i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment{};
      if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) break;
      // Only loadable segments are mapped, and p_filesz is the part that comes from the file. A
      // segment at 4096 with 2048 bytes in a file of 5120 sets needed to 6144.
      if (segment.p_type == PT_LOAD) reach(segment.p_offset, 1, segment.p_filesz);
    }
  }
  if (needed != 0)
    return path + " is truncated: " + std::to_string(size) + " bytes, its headers reach byte " +
           std::to_string(needed);
  return {};
}

}  // namespace

LoadedPlugin::~LoadedPlugin() { Unload(); }

bool LoadedPlugin::Load(const std::string& path) {
  // The old library goes first, so a failed load leaves nothing loaded rather than the previous
  // plug-in.
  Unload();
  error_ = CheckLibrary(path);
  if (!error_.empty()) return false;
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later call, and
  // RTLD_LOCAL keeps one plug-in's symbols from serving another's.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* e = dlerror();
    error_ = e ? e : path + " cannot be loaded";
    return false;
  }
  main_ = reinterpret_cast<IBPluginMainProc>(dlsym(library_, "PluginMain"));
  if (!main_) {
    error_ = path + " exports no PluginMain, so it is no plug-in";
    // Closing here keeps the rule that library_ and main_ are either both set or both null.
    dlclose(library_);
    library_ = nullptr;
    return false;
  }
  ref_ = this;  // any stable non-null value identifies the plug-in to the host
  return true;
}

// Runs the plug-in without taking the host lock; the suite functions lock for themselves. The
// message lives on this stack, so its address is good only during the call, while the basic suite
// it points to is static.
int32_t LoadedPlugin::Call(const std::string& selector, const std::string& caller) {
  if (!main_) return kIBErrParam;
  IBPluginMessage message{1, ref_, 0, &kBasicSuite};
  return main_(caller.c_str(), selector.c_str(), &message);
}

// Clearing the pointers makes a repeated call harmless, which Load and the destructor rely on, and
// makes Call answer an error afterwards. The error text is kept.
void LoadedPlugin::Unload() {
  if (library_) dlclose(library_);
  library_ = nullptr;
  main_ = nullptr;
  ref_ = nullptr;
}

}  // namespace imbrast::sim
