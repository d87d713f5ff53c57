// The simulated host's inner state: action values, the handle registry, call log and failure injection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imbrast/ib_sim.h"
#include "standin/recursive_mutex.h"

namespace imbrast::host {

class DescData;
struct RefData;
struct ListData;

// One value of a descriptor or list. Nested data is shared but never changed in place: handles own
// their own top-level copy, and every put stores a copy.
struct Value {
  IBKey type = 0;
  int64_t i = 0;       // 'long', 'comp', 'bool'
  double d = 0;        // 'doub', 'UntF'
  IBKey a = 0, b = 0;  // unit; enum type and value; class
  std::string text;    // 'TEXT' (UTF-8), 'alis'/'Pth ' (UTF-8 path), 'tdta' bytes
  std::shared_ptr<const DescData> desc;
  std::shared_ptr<const RefData> ref;
  std::shared_ptr<const ListData> list;
};

// A descriptor's members in insertion order; a put replaces in place. Past a few members a key's
// position is kept in a hash index, so a descriptor of n keys is built and read in time linear in n.
class DescData {
 public:
  using Items = std::vector<std::pair<IBKey, Value>>;
  IBKey cls = kIBClassNull;

  const Items& items() const { return items_; }
  const Value* Find(IBKey key) const;
  void Put(IBKey key, Value v);
  bool Erase(IBKey key);
  void Clear();
  // Takes the members of |from|, not its class.
  void SetItems(const DescData& from);

 private:
  static constexpr size_t kIndexedFrom = 16;
  std::ptrdiff_t Position(IBKey key) const;
  void Reindex();

  Items items_;
  std::unordered_map<IBKey, size_t> index_;  // empty while there are fewer than kIndexedFrom members
};

struct RefElement {
  IBKey form = 0;
  IBKey cls = 0;
  int64_t n = 0;       // index, identifier, offset
  IBKey a = 0, b = 0;  // enum type/value; property key
  std::string name;
};
// elements[0] is the innermost element (the first put); the rest is its container chain.
struct RefData {
  std::vector<RefElement> elements;
};

struct ListData {
  std::vector<Value> items;
};

struct HandleBlock {
  std::vector<uint8_t> bytes;
  bool alias = false;
  std::string path;  // alias target, UTF-8
  int locks = 0;
};

enum class Kind { Descriptor, Reference, List, String, Handle };

struct Object {
  Kind kind = Kind::Descriptor;
  std::shared_ptr<DescData> desc;
  std::shared_ptr<RefData> ref;
  std::shared_ptr<ListData> list;
  std::u16string str;
  std::shared_ptr<HandleBlock> block;
};

struct Notifier {
  IBPluginRef plugin;
  IBKey event;
  IBNotifierProc callback;
  IBExtendedNotifierProc extended;
  void* data;
  int32_t flags;
};

// The host's notifiers in the order they were added, found through their event and through their
// plug-in, event and kind, so that no change or delivery walks the whole table.
class NotifierTable {
 public:
  // The plug-in's notifier of the event with this callback (plain when |extended| is null), or null.
  Notifier* Find(IBPluginRef plugin, IBKey event, IBNotifierProc callback, IBExtendedNotifierProc extended);
  void Add(const Notifier& notifier);
  // Removes every plain (or every extended) notifier of the plug-in for the event; false if none.
  bool Remove(IBPluginRef plugin, IBKey event, bool extended);
  // The notifiers of the event and the extended ones of |all|, in the order they were added.
  std::vector<Notifier> Of(IBKey event, IBKey all) const;
  void Clear();
  size_t Size() const { return inOrder_.size(); }
  // Entries looked at by finds, removals and deliveries since the table was last cleared.
  size_t Probes() const { return probes_; }

 private:
  struct Slot {
    IBPluginRef plugin;
    IBKey event;
    bool extended;
    bool operator==(const Slot&) const = default;
  };
  struct SlotHash {
    size_t operator()(const Slot& s) const {
      return std::hash<const void*>()(s.plugin) ^ (size_t{s.event} << 1) ^ size_t{s.extended};
    }
  };
  struct Entry {
    uint64_t added;
    Notifier notifier;
  };
  using Place = std::list<Entry>::iterator;
  std::list<Entry> inOrder_;
  // Each list in the order the entries were added.
  std::unordered_map<Slot, std::vector<Place>, SlotHash> bySlot_;
  std::unordered_map<IBKey, std::vector<Place>> byEvent_;
  uint64_t next_ = 0;
  mutable size_t probes_ = 0;
};

struct PostedPlay {
  int32_t id;
  IBPluginRef plugin;
  IBKey event;
  std::shared_ptr<DescData> descriptor;
  int32_t dialogOption;
  IBAsyncPlayProc callback;
  void* context;
};

struct Layer {
  int32_t id;
  DescData props;
};
struct Document {
  int32_t id;
  DescData props;
  std::vector<Layer> layers;
  int32_t currentLayer = 0;
};

struct AddedSuite {
  std::string name;
  int32_t version;
  const void* table;
};

// What the plug-in asked, recorded cheaply: suite names are the host's own static texts, kept by
// pointer and turned into text only when a test reads the log. The latest calls stay in a ring, so long
// runs do not grow without bound; the counts cover every call since the last clear.
class CallRecord {
 public:
  void Add(const char* suite, int slot);
  // What the latest logged call asked for: the suite of an acquire or a release, what a play or a get did
  // in the document model.
  void SetLastDetail(const std::string& detail);
  // The same for the call logged as number |serial| (Serial() right after it was logged), when the log
  // still holds it: the call may have called back into the plug-in, which logged more.
  uint64_t Serial() const { return serial_; }
  void SetDetailOf(uint64_t serial, const std::string& detail);
  void Clear();
  void SetCapacity(size_t calls);
  std::vector<sim::Call> Log() const;
  size_t Count(const std::string& suite, int slot) const;
  size_t Total() const { return total_; }

 private:
  struct Entry {
    const char* suite;
    int slot;
    std::string detail;
    uint64_t serial = 0;
  };
  struct SuiteCounts {
    const char* suite;
    std::vector<size_t> slots;
  };
  std::vector<Entry> ring_;
  uint64_t serial_ = 0;  // calls logged since the host started, never reset
  size_t head_ = 0;  // the oldest entry once the ring is full
  size_t size_ = 0;
  size_t capacity_ = sim::kDefaultCallLogCapacity;
  std::vector<SuiteCounts> counts_;
  size_t total_ = 0;
};

struct State {
  standin::RecursiveMutex mutex;
  std::unordered_map<uintptr_t, Object> objects;
  uintptr_t nextHandle = 0x10000;
  std::unordered_map<void*, size_t> blocks;  // basic-suite allocations
  CallRecord calls;
  struct Failure {
    std::string suite;
    int slot;
    IBErr error;
    int times;
    int skip;
  };
  std::vector<Failure> failures;
  sim::UIState ui;
  NotifierTable notifiers;
  std::vector<PostedPlay> posted;
  int32_t nextPlayId = 1;
  std::vector<Document> documents;
  int32_t currentDocument = 0;
  int32_t nextObjectId = 1;
  DescData application;
  std::vector<std::string> played;
  std::vector<int32_t> playDialogOptions;  // of every play asked for, posted ones when posted
  std::vector<std::string> history;
  std::map<std::string, IBKey> typeIds;
  std::map<IBKey, std::string> stringIds;
  IBKey nextRuntimeId = 0x00003000;
  std::vector<AddedSuite> added;
  std::map<std::pair<int32_t, IBKey>, std::shared_ptr<DescData>> panelPrefs;
  struct EventFailure {
    std::string event;  // text id or "$code"
    IBErr error;
    std::string message;
    int times;
  };
  std::vector<EventFailure> eventFailures;
};

State& S();
void InitTables(State& s);
void InitDocumentModel(State& s);

// Records a call in the log (lock held); |suite| is one of the host's static suite names.
inline void LogCall(State& s, const char* suite, int slot) { s.calls.Add(suite, slot); }
// Logs the call and answers an injected failure (0 when none).
IBErr Enter(const char* suite, int slot);

using HostLock = std::unique_lock<standin::RecursiveMutex>;

#define IB_ENTER(suite, slot)                    \
  ::imbrast::host::HostLock ib_lock_(S().mutex); \
  if (IBErr ib_fail_ = ::imbrast::host::Enter(suite, slot)) return ib_fail_

// Runs a plug-in callback without the host lock, so that a plug-in may wait there for a thread of its
// own that calls the host.
template <class F>
decltype(auto) Unlocked(HostLock& lock, F&& f) {
  lock.unlock();
  struct Relock {
    HostLock& l;
    ~Relock() { l.lock(); }
  } relock{lock};
  return f();
}

// Handle registry.
uintptr_t AddObject(Object o);
Object* FindObject(const void* handle, Kind kind);
bool RemoveObject(const void* handle, Kind kind);

IBDescriptor NewDescriptor(std::shared_ptr<DescData> d);
IBReference NewReference(std::shared_ptr<RefData> r);
IBList NewList(std::shared_ptr<ListData> l);
IBString NewString(std::u16string text);
IBHandle NewHandle(std::shared_ptr<HandleBlock> b);
DescData* GetDesc(IBDescriptor d);
RefData* GetRef(IBReference r);
ListData* GetList(IBList l);
std::u16string* GetStr(IBString s);
HandleBlock* GetBlock(IBHandle h);

// Text conversions; malformed input becomes U+FFFD.
std::u16string Utf8To16(const std::string& s);
std::string Utf16To8(const std::u16string& s);

// Copies text with a terminating zero into a buffer of `capacity` units (at least one); a copy cut
// short is still terminated and answers kIBErrBufferTooSmall.
template <class Char>
IBErr CopyTerminated(const std::basic_string<Char>& text, Char* buffer, size_t capacity) {
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n == text.size() ? 0 : kIBErrBufferTooSmall;
}

// Identifier text: the text id of a code, else "$" and its four characters.
std::string IdText(IBKey id);
IBKey IdFromText(const std::string& text);

// Stream form of descriptors and references (External UI 48-51).
std::vector<uint8_t> WriteDescriptorStream(const DescData& d);
std::vector<uint8_t> WriteReferenceStream(const RefData& r);
IBErr ReadDescriptorStream(const uint8_t* bytes, size_t size, DescData& out);
IBErr ReadReferenceStream(const uint8_t* bytes, size_t size, RefData& out);

// Runs one posted play and its completion callback; the lock is released around the callback.
void CompletePosted(State& s, HostLock& lock, PostedPlay p);

// Tells the observer of SetActionObserver, if any, what a plug-in asked.
void ObserveAction(const std::string& what);

// Action control on the document model.
IBErr PlayEvent(IBKey event, const DescData& descriptor, DescData& result);
IBErr GetObject(const RefData& ref, DescData& result);
IBErr MultiGet(const RefData& target, const std::vector<IBKey>& props, IBKey rangeClass, int32_t first,
               int32_t count, DescData& result);

extern const IBBasicSuite kBasicSuite;
extern const IBHandleSuite kHandleSuite;
extern const IBActionControlSuite kActionControlSuite;
extern const IBDescriptorSuite kDescriptorSuite;
extern const IBReferenceSuite kReferenceSuite;
extern const IBListSuite kListSuite;
extern const IBStringSuite kStringSuite;
extern const IBUtilitiesSuite kUtilitiesSuite;
extern const IBExternalUISuite kExternalUISuite;
extern const IBPropertySuite kPropertySuite;
extern const IBSuitesSuite kSuitesSuite;

IBErr NotHandled();

}  // namespace imbrast::host
