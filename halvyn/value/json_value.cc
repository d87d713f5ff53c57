// The JSON value tree, its parse handler with limits, and the writer over rapidjson.
#include "json_value.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "norvik/thread_exit.h"

namespace norvik::serialize {
// Holds the JSON value tree and its ways in and out of text. ParseJson reads a whole stream into
// one buffer and lets rapidjson decode it in place, while JsonTreeBuilder gathers the events as
// flat records and builds each container when its bracket closes. ToString walks a finished tree,
// through rapidjson for the indented form and through CompactWriter for the compact one. Objects
// keep their members sorted by key bytes, and lookup, equality and the builder rely on that order.
// Beneath this, AllocateBlock and FreeBlock keep a per-thread cache of small freed blocks.
MismatchedType::MismatchedType()
    : norvik::Exception(
          std::string("Require failure: The invoked JsonValue method assumes a value type does not "
                      "match the object's actual type")) {}
ExceededDepthLimit::ExceededDepthLimit()
    : norvik::Exception(std::string("The number of nested objects has exceeded the limit.")) {}
ExceededListLimit::ExceededListLimit()
    : norvik::Exception(std::string("The number of objects in the array has exceeded the limit.")) {}
}  // namespace norvik::serialize

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer these mark bytes of a block as off limits or usable again. In other
// builds they expand to nothing, so no logic may depend on them.
#define VX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VX_POISON(p, n) static_cast<void>(0)
#define VX_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace ib::json {
namespace detail {
namespace {

// Blocks are made in sizes of whole grains so that a cached block serves any request of its size
// class; blocks up to 1 KiB are cached, at most 4 MiB of them per thread.
constexpr size_t kGrain = 16;
// List c holds blocks of (c + 1) * 16 bytes, so the last one, index 63, holds blocks of 1024
// bytes.
constexpr size_t kClasses = 64;
constexpr size_t kCachedBytes = size_t{4} << 20;

// Laid over the first bytes of a freed block, so the lists need no memory of their own. The
// smallest block, 16 bytes, has room for the pointer.
struct FreeBlockLink {
  FreeBlockLink* next;
};

// Trivially destructible, like every thread_local here: one with a destructor would keep the plug-in
// mapped after the host unloads it. The cache goes at the thread's end through a ThreadExitRelease.
struct BlockCache {
  FreeBlockLink* heads[kClasses] = {};
  // The sum of whole block sizes, not of the sizes asked for. Allocation and free must count
  // alike, or the limit drifts.
  size_t bytes = 0;
};

// A thread's cache is unused until it is watched, in use until released; once released (the thread
// ending, or the library going) blocks go straight to and from the heap.
enum : unsigned char { kUnwatched, kInUse, kReleased };
thread_local unsigned char tCacheState = kUnwatched;
thread_local BlockCache tCache;

// The state changes first, so that an allocation or free on this thread from here on bypasses the
// lists being emptied.
void ReleaseCache(void* state) {
  tCacheState = kReleased;
  auto* cache = static_cast<BlockCache*>(state);
  for (size_t c = 0; c < kClasses; ++c) {
    while (FreeBlockLink* block = cache->heads[c]) {
      // Opens the whole block, since FreeBlock closed all of it but the link. The link must also
      // be read before the block is freed.
      VX_UNPOISON(block, (c + 1) * kGrain);
      cache->heads[c] = block->next;
      std::free(block);
    }
  }
  cache->bytes = 0;
}

// The calling thread's cache, or null when it has none.
BlockCache* Cache() {
  if (tCacheState == kInUse) [[likely]]
    return &tCache;
  if (tCacheState == kReleased) return nullptr;
  // Made once and shared by the threads, each of which then registers its own cache. Where Watch
  // answers false the thread is marked released, so it works without a cache and Watch is not
  // tried again.
  static norvik::ThreadExitRelease exits(ReleaseCache);
  tCacheState = exits.Watch(&tCache) ? kInUse : kReleased;
  return tCacheState == kInUse ? &tCache : nullptr;
}

}  // namespace

// Rounds up to grains: 20 bytes give (20 + 15) / 16 = 2, so list 1 is tried and a fresh block has
// 32 bytes. Zero bytes count as one, and a request above 64 grains skips the cache. The memory is
// not initialised.
void* AllocateBlock(size_t bytes) {
  const size_t grains = (std::max<size_t>(bytes, 1) + kGrain - 1) / kGrain;
  BlockCache* mine = grains <= kClasses ? Cache() : nullptr;
  if (mine) {
    BlockCache& cache = *mine;
    if (FreeBlockLink* block = cache.heads[grains - 1]) {
      cache.heads[grains - 1] = block->next;
      cache.bytes -= grains * kGrain;
      // Opens just the bytes asked for, so that an overrun into the rest of the last grain can
      // still be reported.
      VX_UNPOISON(block, bytes);
      return block;
    }
  }
  void* block = std::malloc(grains * kGrain);
  if (block == nullptr) throw std::bad_alloc();
  VX_POISON(static_cast<char*>(block) + bytes, grains * kGrain - bytes);
  return block;
}

// The block records no size, so |bytes| must be what AllocateBlock was given, or at least round to
// the same grains. Otherwise the block lands in the list of another size class.
void FreeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  const size_t grains = (std::max<size_t>(bytes, 1) + kGrain - 1) / kGrain;
  BlockCache* mine = grains <= kClasses ? Cache() : nullptr;
  if (mine) {
    BlockCache& cache = *mine;
    // A block that would push the cache past its limit goes to the heap, so a thread that drops a
    // large tree does not hold on to all of it.
    if (cache.bytes + grains * kGrain <= kCachedBytes) {
      VX_UNPOISON(block, grains * kGrain);
      auto* link = static_cast<FreeBlockLink*>(block);
      link->next = cache.heads[grains - 1];
      cache.heads[grains - 1] = link;
      cache.bytes += grains * kGrain;
      // A cached block is freed memory to the sanitizer, but for its link, which the leak checker
      // follows: a use after its free is still reported.
      VX_POISON(link + 1, grains * kGrain - sizeof(FreeBlockLink));
      return;
    }
  }
  // Memory must go back to the heap fully opened, including the tail that AllocateBlock closed.
  VX_UNPOISON(block, grains * kGrain);
  std::free(block);
}

}  // namespace detail

namespace {

using norvik::serialize::MismatchedType;

// The shortest text that reads back as the same double.
std::string ShortestNumber(double d) {
  // to_chars would write inf or nan here, which JSON does not allow.
  if (!std::isfinite(d))
    throw norvik::Exception(std::string("JSON has no form for the number ") +
                            (std::isnan(d) ? "NaN" : "infinity"));
  // The shortest form of a double needs at most 24 characters, so to_chars has room enough and its
  // error code is not looked at.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

// Feeds a tree to a rapidjson writer, one recursion per level, so the stack it uses grows with the
// nesting.
template <class Writer>
void Write(const JsonValue& v, Writer& w) {
  switch (v.GetKind()) {
    case JsonKind::Object:
      w.StartObject();
      for (auto& [k, member] : v.GetObject()) {
        w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
        Write(member, w);
      }
      w.EndObject();
      break;
    case JsonKind::Array:
      w.StartArray();
      for (auto& e : v.GetArray()) Write(e, w);
      w.EndArray();
      break;
    case JsonKind::String: {
      const std::string& s = v.GetString();
      w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
      break;
    }
    case JsonKind::Number: {
      std::string text = ShortestNumber(v.GetNumber());
      // Passed as ready text because rapidjson's own Double would write 1 as 1.0, and the indented
      // and compact forms would then differ.
      w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
      break;
    }
    case JsonKind::Boolean:
      w.Bool(v.GetBool());
      break;
    case JsonKind::Null:
      w.Null();
      break;
  }
}

// The compact text, written straight into one growing buffer: the same bytes as rapidjson's
// Writer (its escapes, upper-case hex digits) without its per-token calls.
class CompactWriter {
 public:
  // Belongs after Write, which puts at least one token into the buffer; until then the buffer is
  // null.
  std::string Finish() { return std::string(buffer_.get(), used_); }

  // Recurses like the template above. A comma goes before each element but the first, so nothing
  // has to be taken back at the closing bracket.
  void Write(const JsonValue& v) {
    switch (v.GetKind()) {
      case JsonKind::Object: {
        Put('{');
        bool first = true;
        for (auto& [k, member] : v.GetObject()) {
          if (!first) Put(',');
          first = false;
          String(k);
          Put(':');
          Write(member);
        }
        Put('}');
        break;
      }
      case JsonKind::Array: {
        Put('[');
        bool first = true;
        for (auto& e : v.GetArray()) {
          if (!first) Put(',');
          first = false;
          Write(e);
        }
        Put(']');
        break;
      }
      case JsonKind::String:
        String(v.GetString());
        break;
      case JsonKind::Number: {
        const double d = v.GetNumber();
        // Tested ahead of to_chars, which would succeed on NaN. The call is made for its exception
        // alone.
        if (!std::isfinite(d)) ShortestNumber(d);  // throws
        char* at = Reserve(32);
        used_ = static_cast<size_t>(std::to_chars(at, at + 32, d).ptr - buffer_.get());
        break;
      }
      case JsonKind::Boolean:
        Append(v.GetBool() ? std::string_view("true") : std::string_view("false"));
        break;
      case JsonKind::Null:
        Append("null");
        break;
    }
  }

 private:
  // Makes room for |n| more bytes and returns where they go, without advancing |used_|. It may
  // move the buffer, so a pointer from an earlier call must not be kept. The first one-byte
  // request gets 0 + 1 + 256 = 257 bytes, and later growth at least doubles the size.
  char* Reserve(size_t n) {
    if (used_ + n > size_) {
      const size_t size = std::max(size_ * 2, used_ + n + 256);
      // A large block grows in place or is remapped instead of being copied into fresh pages.
      char* grown = static_cast<char*>(std::realloc(buffer_.get(), size));
      // On failure realloc leaves the old block alone, and |buffer_| still owns it.
      if (grown == nullptr) throw std::bad_alloc();
      // realloc has already disposed of the old block, so the pointer is let go without a free;
      // reset alone would free it a second time.
      static_cast<void>(buffer_.release());
      buffer_.reset(grown);
      size_ = size;
    }
    return buffer_.get() + used_;
  }
  void Put(char c) {
    *Reserve(1) = c;
    ++used_;
  }
  void Append(std::string_view text) {
    std::memcpy(Reserve(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  // Reserves the worst case once, so the loop writes without further checks. For a, line feed, b
  // that is 3 * 6 + 2 = 20 bytes, of which 6 are used: quote, a, backslash, n, b, quote.
  void String(const std::string& s) {
    // Each byte takes at most six (\u00XX), plus the two quotes.
    char* at = Reserve(s.size() * 6 + 2);
    *at++ = '"';
    // Unsigned, so that bytes from 0x80 up pass through as they are; as signed chars they would be
    // negative and be taken for control characters. Whether the bytes form valid UTF-8 is not
    // checked.
    for (unsigned char c : s) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        *at++ = static_cast<char>(c);
        continue;
      }
      *at++ = '\\';
      switch (c) {
        case '"':
          *at++ = '"';
          break;
        case '\\':
          *at++ = '\\';
          break;
        case '\b':
          *at++ = 'b';
          break;
        case '\t':
          *at++ = 't';
          break;
        case '\n':
          *at++ = 'n';
          break;
        case '\f':
          *at++ = 'f';
          break;
        case '\r':
          *at++ = 'r';
          break;
        default:
          *at++ = 'u';
          *at++ = '0';
          *at++ = '0';
          *at++ = "0123456789ABCDEF"[c >> 4];
          *at++ = "0123456789ABCDEF"[c & 15];
      }
    }
    *at++ = '"';
    used_ = static_cast<size_t>(at - buffer_.get());
  }

  // The buffer comes from realloc, so it must go back through free and not delete.
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> buffer_;
  size_t used_ = 0, size_ = 0;
};

}  // namespace

// Builds the tree from the reader's events. Each open container's values wait on one stack as plain
// records (a kind and a payload, a string as a pointer into the text) until its closing bracket,
// which builds the container at its final size, every value made once in its final place and the
// members in key order. The text lives through the parse. A record owns the container it holds.
class JsonTreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonTreeBuilder> {
 public:
  // |root| must be Null when the first bracket arrives, or Open refuses it. A limit of 0 means no
  // limit.
  JsonTreeBuilder(JsonValue* root, size_t depthLimit, size_t arrayLimit)
      : root_(root), depthLimit_(depthLimit), arrayLimit_(arrayLimit) {}
  // Records are left only when an exception other than the limits ended the parse.
  ~JsonTreeBuilder() {
    // Place and Release both turn a record Null, so a container already handed to the tree is not
    // freed again here.
    for (Record& r : records_) Release(r);
  }
  // Records own their containers through raw pointers, so a copied builder would free them twice.
  JsonTreeBuilder(const JsonTreeBuilder&) = delete;
  JsonTreeBuilder& operator=(const JsonTreeBuilder&) = delete;

  // Set when the document is a bare scalar, so that ParseJson can tell this refusal from other
  // parse errors.
  bool rootNotContainer = false;

  bool Null() { return Scalar(Record(JsonKind::Null)); }
  bool Bool(bool b) {
    Record r(JsonKind::Boolean);
    r.boolean = b;
    return Scalar(r);
  }
  bool Int(int i) { return Double(static_cast<double>(i)); }
  bool Uint(unsigned u) { return Double(static_cast<double>(u)); }
  bool Int64(int64_t i) { return Double(static_cast<double>(i)); }
  // Whole numbers become doubles as well, which are exact up to 2^53: 9007199254740993 is kept as
  // 9007199254740992.
  bool Uint64(uint64_t u) { return Double(static_cast<double>(u)); }
  bool Double(double d) {
    Record r(JsonKind::Number);
    r.number = d;
    return Scalar(r);
  }
  // Keeps a pointer into the text, and the copy is made later by Place. The reader's copy flag is
  // ignored, which holds as long as the parse is in place and the text outlives the builder.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    Record r(JsonKind::String);
    r.text = s;
    r.length = n;
    return Scalar(r);
  }
  // Remembered until the value arrives, when Add stamps it on the record. For a container the
  // placeholder carries it until the closing bracket.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key_ = s;
    keyLength_ = n;
    return true;
  }
  bool StartObject() { return Open(true); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(false); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // After a failure: every open container takes what it has gathered, so the root holds what was
  // read so far.
  void CloseAll() {
    while (!frames_.empty()) Close();
  }

 private:
  // Plain data, copied freely while the stack grows or is sorted. |kind| names the live member of
  // the union and also marks ownership, so giving a container away means setting |kind| to Null.
  struct Record {
    explicit Record(JsonKind k) : kind(k) {}
    const char* key = "";
    uint32_t keyLength = 0;
    uint32_t length = 0;  // of a string
    JsonKind kind;
    union {
      double number = 0;
      bool boolean;
      const char* text;
      JsonValue::Object* object;
      JsonValue::Array* array;
    };
  };
  struct Frame {
    bool object;
    // While the frame is the innermost one, its values are the records from this index to the end
    // of the stack.
    size_t first;  // its first record on the stack
  };

  static void Release(Record& r) noexcept {
    if (r.kind == JsonKind::Object) detail::BlockDelete<JsonValue::Object>()(r.object);
    if (r.kind == JsonKind::Array) detail::BlockDelete<JsonValue::Array>()(r.array);
    r.kind = JsonKind::Null;
  }
  // Makes the Null |v| the record's value; a container passes to |v|.
  static void Place(JsonValue& v, Record& r) {
    // The union of a Null value has no live payload, so objects, arrays and strings are
    // constructed in place and not assigned.
    switch (r.kind) {
      case JsonKind::Object:
        std::construct_at(&v.object_, r.object);
        break;
      case JsonKind::Array:
        std::construct_at(&v.array_, r.array);
        break;
      case JsonKind::String:
        std::construct_at(&v.string_, r.text, r.length);
        break;
      case JsonKind::Number:
        v.number_ = r.number;
        break;
      case JsonKind::Boolean:
        v.bool_ = r.boolean;
        break;
      case JsonKind::Null:
        break;
    }
    // Set after the payload is in place: if copying the string throws, |v| is still a valid Null.
    // Nulling the record afterwards gives up its claim on the container.
    v.kind_ = r.kind;
    r.kind = JsonKind::Null;
  }
  // Must agree with the std::string_view order that JsonObject's binary search uses: bytes compare
  // as unsigned, and a key comes before a longer one that begins with it, so ab before abc. The
  // first-byte test spares a memcmp call where those bytes differ.
  static bool KeyLess(const Record& a, const Record& b) {
    const uint32_t n = std::min(a.keyLength, b.keyLength);
    if (n != 0 && a.key[0] != b.key[0])
      return static_cast<unsigned char>(a.key[0]) < static_cast<unsigned char>(b.key[0]);
    const int c = n != 0 ? std::memcmp(a.key, b.key, n) : 0;
    return c < 0 || (c == 0 && a.keyLength < b.keyLength);
  }
  static bool SameKey(const Record& a, const Record& b) {
    return a.keyLength == b.keyLength && std::memcmp(a.key, b.key, a.keyLength) == 0;
  }

  // Answering false makes rapidjson stop with a termination error.
  bool Scalar(const Record& r) {
    if (frames_.empty()) {
      rootNotContainer = true;
      return false;
    }
    Add(r);
    return true;
  }
  void Add(Record r) {
    const Frame& top = frames_.back();
    // Applies to arrays; the member count of an object is not limited.
    if (!top.object && arrayLimit_ != 0 && records_.size() - top.first > arrayLimit_) {
      // |r| may be the empty container that Open makes at the depth limit. It is not on the stack
      // yet, so the destructor would not free it.
      Release(r);
      throw norvik::serialize::ExceededListLimit();
    }
    r.key = key_;
    r.keyLength = keyLength_;
    records_.push_back(r);
  }
  bool Open(bool object) {
    if (frames_.empty()) {
      // A root that already holds something is not overwritten: false ends the parse.
      if (root_->GetKind() != JsonKind::Null) return false;
      // The root gets no placeholder record, since Close puts it straight into |root_|.
      frames_.push_back(Frame{object, records_.size()});
      return true;
    }
    // |frames_| includes the root, so a limit of 2 lets two levels nest inside it; opening a third
    // finds 3 > 2 and throws.
    if (depthLimit_ != 0 && frames_.size() > depthLimit_) {
      Record r(object ? JsonKind::Object : JsonKind::Array);
      if (object)
        r.object = detail::MakeBlock<JsonValue::Object>().release();
      else
        r.array = detail::MakeBlock<JsonValue::Array>().release();
      // The refused container is stored empty in its parent, so it appears in the partial tree
      // that CloseAll leaves. If the parent array has hit its own limit, Add throws that error
      // instead.
      Add(r);
      throw norvik::serialize::ExceededDepthLimit();
    }
    Add(Record(JsonKind::Null));  // checks the array limit; the container takes its place at its end
    // Pushed after the placeholder, because Add looks at the parent's frame and because the new
    // frame must begin just past its own slot.
    frames_.push_back(Frame{object, records_.size()});
    return true;
  }
  // When the array of {"a":[1,2]} closes, the stack holds the placeholder for a, then 1 and 2. The
  // array takes the last two, they are erased, and the placeholder, now on top, is replaced by the
  // array.
  bool Close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    Record container(frame.object ? JsonKind::Object : JsonKind::Array);
    if (frame.object)
      container.object = TakeObject(frame.first);
    else
      container.array = TakeArray(frame.first);
    // Comes after the take, which reads these records, and before the slot is looked up, since
    // back() must then be the parent's placeholder.
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(frame.first), records_.end());
    key_ = "";
    keyLength_ = 0;
    if (frames_.empty()) {
      // Place needs a Null target.
      root_->Clear();
      Place(*root_, container);
    } else {
      Record& slot = records_.back();
      // The slot is overwritten whole, so the key kept in the placeholder has to be carried over
      // first.
      container.key = slot.key;
      container.keyLength = slot.keyLength;
      slot = container;
    }
    return true;
  }
  JsonValue::Array* TakeArray(size_t first) {
    // Made at its final size with Null values for Place to fill. If a string copy throws, the
    // block goes with the elements placed so far, and containers not yet placed still belong to
    // their records.
    auto a = detail::MakeBlock<JsonValue::Array>(records_.size() - first);
    for (size_t i = first; i < records_.size(); ++i) Place((*a)[i - first], records_[i]);
    return a.release();
  }
  // Members by key; of a repeated key the last one read.
  JsonValue::Object* TakeObject(size_t first) {
    const auto begin = records_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = records_.end();
    // Stable, so that of a repeated key the last read is last; small objects by insertion.
    if (end - begin > 32) {
      std::stable_sort(begin, end, KeyLess);
    } else {
      // Starts at the second record, or at the end for an empty object. A key already in order
      // costs one comparison.
      for (auto i = begin + (begin != end); i < end; ++i) {
        if (!KeyLess(*i, *(i - 1))) continue;
        const Record moving = *i;
        auto j = i;
        // The comparison is strict, so a repeated key stops behind its earlier copy and reading
        // order is kept.
        for (; j > begin && KeyLess(moving, *(j - 1)); --j) *j = *(j - 1);
        *j = moving;
      }
    }
    auto object = detail::MakeBlock<JsonValue::Object>();
    JsonValue::Object::Members& members = object->members_;
    members.reserve(static_cast<size_t>(end - begin));
    for (auto i = begin; i < end; ++i) {
      // Equal keys are neighbours after the sort: a=1, b=2, a=3 becomes a=1, a=3, b=2, and a=1 is
      // dropped. Release frees the container a dropped record may hold.
      if (i + 1 < end && SameKey(*i, *(i + 1))) {
        Release(*i);
        continue;
      }
      members.emplace_back(std::piecewise_construct, std::forward_as_tuple(i->key, i->keyLength),
                           std::forward_as_tuple());
      Place(members.back().second, *i);
    }
    return object.release();
  }

  JsonValue* root_;
  size_t depthLimit_, arrayLimit_;
  std::vector<Frame> frames_;
  std::vector<Record> records_;
  const char* key_ = "";
  uint32_t keyLength_ = 0;
};

JsonObject::JsonObject(std::initializer_list<value_type> members) {
  // Assigning through operator[] lets the last of several equal keys win and sorts the members,
  // whatever order the list has.
  for (const value_type& m : members) (*this)[m.first] = m.second;
}

// |members| must be sorted by key bytes without repeats. Nothing checks this, and lookups would
// miss members otherwise.
JsonObject JsonObject::FromSorted(Members&& members) {
  JsonObject o;
  o.members_ = std::move(members);
  return o;
}

// Finds the first member whose key is not less than |key|, which is also where a new member of
// that key belongs.
JsonObject::iterator JsonObject::LowerBound(std::string_view key) {
  // Members often arrive in order: the end is tried first.
  if (members_.empty() || std::string_view(members_.back().first) < key) return members_.end();
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

JsonObject::iterator JsonObject::find(std::string_view key) {
  auto it = LowerBound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}
JsonObject::const_iterator JsonObject::find(std::string_view key) const {
  return const_cast<JsonObject*>(this)->find(key);
}

// The bool tells whether a Null member was added. An insertion shifts the members behind it, so
// iterators and references taken earlier may no longer hold.
std::pair<JsonObject::iterator, bool> JsonObject::try_emplace(std::string_view key) {
  auto it = LowerBound(key);
  if (it != members_.end() && it->first == key) return {it, false};
  return {members_.emplace(it, std::string(key), JsonValue()), true};
}
// An existing member keeps its value and |value| is dropped; assigning through operator[] is the
// way to replace one.
std::pair<JsonObject::iterator, bool> JsonObject::emplace(std::string_view key, JsonValue value) {
  auto result = try_emplace(key);
  if (result.second) result.first->second = std::move(value);
  return result;
}
std::pair<JsonObject::iterator, bool> JsonObject::insert(value_type member) {
  return emplace(member.first, std::move(member.second));
}

// Adds a Null member when the key is absent, so even a read through it can change the object. find
// and at do not add.
JsonValue& JsonObject::operator[](std::string_view key) { return try_emplace(key).first->second; }
JsonValue& JsonObject::at(std::string_view key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("No member of that name in the JSON object");
  return it->second;
}
const JsonValue& JsonObject::at(std::string_view key) const { return const_cast<JsonObject*>(this)->at(key); }

size_t JsonObject::erase(std::string_view key) {
  auto it = find(key);
  if (it == end()) return 0;
  members_.erase(it);
  return 1;
}

// Both sides are in key order, so the order in which members were inserted has no effect.
bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

JsonValue::JsonValue(const Object& o) : kind_(JsonKind::Object) {
  std::construct_at(&object_, detail::MakeBlock<Object>(o));
}
JsonValue::JsonValue(const Array& a) : kind_(JsonKind::Array) {
  std::construct_at(&array_, detail::MakeBlock<Array>(a));
}
JsonValue::JsonValue(Object&& o) : kind_(JsonKind::Object) {
  std::construct_at(&object_, detail::MakeBlock<Object>(std::move(o)));
}
JsonValue::JsonValue(Array&& a) : kind_(JsonKind::Array) {
  std::construct_at(&array_, detail::MakeBlock<Array>(std::move(a)));
}
JsonValue::JsonValue(const std::string& s) : kind_(JsonKind::String) { std::construct_at(&string_, s); }
JsonValue::JsonValue(std::string&& s) : kind_(JsonKind::String) { std::construct_at(&string_, std::move(s)); }
// Without this overload a text literal would convert to bool. A null pointer gives the empty
// string.
JsonValue::JsonValue(const char* s) : kind_(JsonKind::String) { std::construct_at(&string_, s ? s : ""); }
JsonValue::JsonValue(double d) : kind_(JsonKind::Number), number_(d) {}
JsonValue::JsonValue(bool b) : kind_(JsonKind::Boolean), bool_(b) {}

JsonValue::JsonValue(const JsonValue& other) { *this = other; }

JsonValue::JsonValue(JsonValue&& other) noexcept { TakeFrom(other); }

// Ends the payload that |kind_| names and leaves Null, so a second call does nothing.
void JsonValue::Destroy() noexcept {
  switch (kind_) {
    case JsonKind::Object:
      std::destroy_at(&object_);
      break;
    case JsonKind::Array:
      std::destroy_at(&array_);
      break;
    case JsonKind::String:
      std::destroy_at(&string_);
      break;
    default:
      break;
  }
  kind_ = JsonKind::Null;
}

// This value must hold no payload, since the new one is constructed over it without destroying
// anything. A container's block changes hands and is not copied, so pointers to the container
// itself stay good.
void JsonValue::TakeFrom(JsonValue& other) noexcept {
  switch (other.kind_) {
    case JsonKind::Object:
      std::construct_at(&object_, std::move(other.object_));
      break;
    case JsonKind::Array:
      std::construct_at(&array_, std::move(other.array_));
      break;
    case JsonKind::String:
      std::construct_at(&string_, std::move(other.string_));
      break;
    case JsonKind::Number:
      number_ = other.number_;
      break;
    case JsonKind::Boolean:
      bool_ = other.bool_;
      break;
    case JsonKind::Null:
      break;
  }
  kind_ = other.kind_;
  // A moved-from payload still has to be destroyed; this also leaves |other| as Null.
  other.Clear();
}

// TakeFrom needs an empty target, and each move leaves one: |other| after the first, this value
// after the second.
void JsonValue::Swap(JsonValue& other) noexcept {
  if (this == &other) return;
  JsonValue held(std::move(other));
  other.TakeFrom(*this);
  TakeFrom(held);
}

// Copies containers and strings through setters that build the copy before the old content goes,
// so a failed allocation leaves this value as it was.
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this == &other) return *this;
  switch (other.GetKind()) {
    case JsonKind::Object:
      SetObject(other.GetObject());
      break;
    case JsonKind::Array:
      SetArray(other.GetArray());
      break;
    case JsonKind::String:
      SetString(other.GetString());
      break;
    case JsonKind::Number:
      SetNumber(other.GetNumber());
      break;
    case JsonKind::Boolean:
      SetBool(other.GetBool());
      break;
    case JsonKind::Null:
      Clear();
      break;
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  // Taken first: |other| may live inside this value.
  JsonValue taken(std::move(other));
  // With v = std::move(v.At(0)) the element has been lifted out by now, so freeing the array that
  // held it does no harm to |taken|.
  Clear();
  TakeFrom(taken);
  return *this;
}

// Each setter copies first: the source may live inside this value.
void JsonValue::SetObject(const Object& o) { *this = JsonValue(o); }
void JsonValue::SetArray(const Array& a) { *this = JsonValue(a); }
void JsonValue::SetString(const std::string& s) { *this = JsonValue(s); }
// |d| is passed by value, so it survives Clear even when it was read from inside this value.
void JsonValue::SetNumber(double d) {
  Clear();
  number_ = d;
  kind_ = JsonKind::Number;
}
void JsonValue::SetBool(bool b) {
  Clear();
  bool_ = b;
  kind_ = JsonKind::Boolean;
}

const JsonValue::Object& JsonValue::GetObject() const {
  if (kind_ != JsonKind::Object || !object_) throw MismatchedType();
  return *object_;
}
JsonValue::Object& JsonValue::GetObject() { return const_cast<Object&>(std::as_const(*this).GetObject()); }
const JsonValue::Array& JsonValue::GetArray() const {
  if (kind_ != JsonKind::Array || !array_) throw MismatchedType();
  return *array_;
}
JsonValue::Array& JsonValue::GetArray() { return const_cast<Array&>(std::as_const(*this).GetArray()); }
const std::string& JsonValue::GetString() const {
  if (kind_ != JsonKind::String) throw MismatchedType();
  return string_;
}
double JsonValue::GetNumber() const {
  if (kind_ != JsonKind::Number) throw MismatchedType();
  return number_;
}
bool JsonValue::GetBool() const {
  if (kind_ != JsonKind::Boolean) throw MismatchedType();
  return bool_;
}

// Rounds where JsonProvider::GetInteger truncates, so the two can differ on a fraction. The range
// is tested on the rounded value, in the negated form that also catches NaN.
int32_t JsonValue::GetInteger() const {
  double r = norvik::RoundValue(GetNumber(), norvik::roundHalfAwayFromZero);
  if (!(r >= -2147483648.0 && r <= 2147483647.0))
    throw norvik::Exception("The number " +
                            (std::isfinite(r) ? ShortestNumber(r) : std::string("NaN or infinity")) +
                            " does not fit a 32-bit integer");
  return static_cast<int32_t>(r);
}

// Adds a Null member for an unknown key, where Find answers the end of the object. All three throw
// MismatchedType unless this value is an object.
JsonValue& JsonValue::Member(std::string_view key) { return GetObject()[key]; }
JsonValue::Object::const_iterator JsonValue::Find(std::string_view key) const { return GetObject().find(key); }
JsonValue::Object::iterator JsonValue::Find(std::string_view key) { return GetObject().find(key); }

const JsonValue& JsonValue::At(int64_t index) const {
  const Array& a = GetArray();
  // A negative index does not count from the end; it throws.
  if (index < 0 || static_cast<uint64_t>(index) >= a.size())
    throw std::out_of_range("Index into JsonValue array is out of bounds");
  return a[static_cast<size_t>(index)];
}
JsonValue& JsonValue::At(int64_t index) { return const_cast<JsonValue&>(std::as_const(*this).At(index)); }

// Kinds must match first, so the number 1 does not equal true. NaN differs from itself, so a tree
// that holds one is unequal to its own copy.
bool JsonValue::operator==(const JsonValue& other) const {
  if (GetKind() != other.GetKind()) return false;
  switch (GetKind()) {
    case JsonKind::Object:
      return GetObject() == other.GetObject();
    case JsonKind::Array:
      return GetArray() == other.GetArray();
    case JsonKind::String:
      return GetString() == other.GetString();
    case JsonKind::Number:
      return GetNumber() == other.GetNumber();
    case JsonKind::Boolean:
      return GetBool() == other.GetBool();
    case JsonKind::Null:
      return true;
  }
  return false;
}

// |out| is assigned once the text is complete, so a NaN or infinity in the tree throws and leaves
// |out| as it was.
void JsonValue::ToString(std::string& out, bool pretty) const {
  if (pretty) {
    rapidjson::StringBuffer buffer(nullptr, 256);
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 4);
    Write(*this, w);
    out.assign(buffer.GetString(), buffer.GetSize());
    return;
  }
  CompactWriter w;
  w.Write(*this);
  out = w.Finish();
}

namespace {

// The rest of the stream, read once and zero-terminated for the in-place reader; the block is not
// cleared first, since the read overwrites it.
class StreamText {
 public:
  explicit StreamText(std::istream& in) {
    std::streambuf* buffer = in.rdbuf();
    // A stream that cannot be read gives an empty text, which the parser then reports as an error.
    if (buffer == nullptr || !in.good()) {
      if (buffer == nullptr) in.setstate(std::ios::badbit);
      Grow(1);
      text_.get()[0] = '\0';
      return;
    }
    // A seekable stream tells its remaining size, so one read fills one block.
    size_t first = 64 * 1024;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here != std::streampos(-1)) {
      // Seeks to the end for the size and then back. With 100 bytes left the first chunk is 101,
      // so sgetn returns 100, short of the chunk, and the loop ends after one read.
      const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
      if (end != std::streampos(-1) && buffer->pubseekpos(here, std::ios::in) == here && end >= here)
        first = static_cast<size_t>(end - here) + 1;
    }
    size_t used = 0;
    // Where the size is unknown the chunks go 64 KiB, 128 KiB and so on, up to 16 MiB each.
    for (size_t chunk = first;; chunk = std::min<size_t>(chunk * 2, 16u << 20)) {
      // The extra byte is for the terminating zero.
      Grow(used + chunk + 1);
      const std::streamsize got = buffer->sgetn(text_.get() + used, static_cast<std::streamsize>(chunk));
      used += static_cast<size_t>(std::max<std::streamsize>(got, 0));
      if (static_cast<size_t>(got) < chunk) break;
    }
    // sgetn works on the buffer and does not touch the stream's state, so the end is recorded by
    // hand.
    in.setstate(std::ios::eofbit);
    text_.get()[used] = '\0';
  }
  // Writable, because the parser decodes strings over the text; after a parse it no longer holds
  // the original.
  char* data() { return text_.get(); }

 private:
  // Keeps what was read so far and hands the block over as CompactWriter does, letting the old
  // pointer go after realloc has succeeded.
  void Grow(size_t size) {
    if (size <= size_) return;
    char* grown = static_cast<char*>(std::realloc(text_.get(), size));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(text_.release());
    text_.reset(grown);
    size_ = size;
  }
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> text_;
  size_t size_ = 0;
};

}  // namespace

// On failure |root| holds what was read so far, which can be a complete root with something after
// it: {} x answers false and leaves the empty object. On success |error| is not touched.
bool ParseJson(JsonValue& root, std::istream& in, JsonParseError& error, size_t depthLimit,
               size_t arrayLimit) {
  // Open needs a Null root, so the old content is gone even when the parse fails.
  root.Clear();
  // Read into memory once and parse in place: strings are decoded inside the buffer and the reader
  // needs no per-character stream call. A zero byte ends the text, as at the end of the stream.
  StreamText text(in);
  rapidjson::InsituStringStream stream(text.data());
  // Declared after the text and so destroyed before it, since its records point into the text.
  JsonTreeBuilder builder(&root, depthLimit, arrayLimit);
  rapidjson::Reader reader;
  try {
    rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseInsituFlag>(stream, builder);
    if (result) return true;
    builder.CloseAll();
    error.position = result.Offset();
    error.message = builder.rootNotContainer ? "The document root must be an object or an array"
                                             : rapidjson::GetParseError_En(result.Code());
    return false;
  } catch (const norvik::Exception& e) {
    // The limits arrive here as exceptions thrown through the reader. Others, such as
    // std::bad_alloc, pass on to the caller, and the builder's destructor frees its records.
    builder.CloseAll();
    // No parse result exists on this path, so the position is how far the stream was read.
    error.position = stream.Tell();
    error.message = e.what();
    return false;
  }
}

// The result includes the surrounding quotes.
std::string JsonEncodeString(const std::string& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JsonEncodeNumber(double d) {
  if (!std::isfinite(d)) return ShortestNumber(d);  // throws
  // A number within 1e-15 of its rounded form is written as an integer; any other takes the
  // shortest form.
  double r = norvik::RoundValue(d, norvik::roundHalfAwayFromZero);
  if (std::fabs(d - r) > 1e-15) return ShortestNumber(d);
  // Also covers negative zero, which to_chars would write as -0.
  if (r == 0) return "0";
  // The largest double has 309 digits before the point, so 400 bytes hold it with its sign.
  char buffer[400];
  // The fixed form has no exponent: 1e21 comes out as a 1 and 21 zeros, where the shortest form
  // would be 1e+21.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

std::string JsonEncodeBool(bool b) { return b ? "true" : "false"; }
std::string JsonEncodeNull() { return "null"; }

}  // namespace ib::json
