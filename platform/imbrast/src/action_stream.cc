// The host's binary action stream: writer and a validating reader for descriptors and references.
#include <cstring>
#include <unordered_map>

#include "host_internal.h"

namespace imbrast::host {
namespace {

// Packs a descriptor or reference tree into little-endian bytes and rebuilds it. A stream opens
// with a 32-bit version, 1, and a kind byte, 0 for a descriptor or 2 for a reference; the root
// body follows with no tag of its own. Nested values are one of these tags plus a payload, and
// Writer::Value and Reader::Value recurse through the same layout, so a change to one needs its
// match in the other. A Reader carries position, depth and identifier table through one stream.
// The tags number from 0 by position, so reordering them changes the format.
enum Tag : uint8_t {
  kTagDescriptor = 0,
  kTagList,
  kTagReference,
  kTagInteger,
  kTagLargeInteger,
  kTagDouble,
  kTagBoolean,
  kTagString,
  kTagEnumerated,
  kTagUnitDouble,
  kTagPath,
  kTagClass,
  kTagNone
};
// Element markers inside a reference body. Counting on from 50 puts class at 51 and property at
// 57; these are stream bytes, so a new form belongs at the end.
enum Form : uint8_t {
  kFormEnd = 50,
  kFormClass,
  kFormEnumerated,
  kFormIdentifier,
  kFormIndex,
  kFormName,
  kFormOffset,
  kFormProperty
};

// Appends to out and has no way to report failure. Keys go out as their text rather than as
// numbers, and the reader turns them back with IdFromText.
struct Writer {
  std::vector<uint8_t> out;
  void Byte(uint8_t b) { out.push_back(b); }
  void U32(uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Double(double d) {
    uint64_t bits;
    // Copying the bit pattern keeps NaN payloads and the sign of zero, and lets U64 settle the
    // byte order.
    std::memcpy(&bits, &d, 8);
    U64(bits);
  }
  void Ident(const std::string& text) {
    // Marker 2 means that length and text follow inline; "ab" becomes 02 02 00 00 00 61 62. The
    // writer uses no other marker, though the reader also takes the table forms 1 and 3.
    Byte(2);
    U32(static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  void Id(IBKey id) { Ident(IdText(id)); }

  // The class comes in separately because a nested object carries one in Value::a, which need not
  // equal the cls of the descriptor it holds.
  void Descriptor(IBKey cls, const DescData& d) {
    Id(cls);
    U32(static_cast<uint32_t>(d.items().size()));
    for (auto& [k, v] : d.items()) {
      Id(k);
      Value(v);
    }
  }
  // No count is written: elements run until kFormEnd, which is why each one starts with its form
  // byte.
  void Reference(const RefData& r) {
    for (auto& e : r.elements) {
      switch (e.form) {
        case kIBFormEnumerated:
          Byte(kFormEnumerated);
          Id(e.cls);
          Id(e.a);
          Id(e.b);
          break;
        case kIBFormIdentifier:
          Byte(kFormIdentifier);
          Id(e.cls);
          U32(static_cast<uint32_t>(e.n));
          break;
        case kIBFormIndex:
          Byte(kFormIndex);
          Id(e.cls);
          U32(static_cast<uint32_t>(e.n));
          break;
        case kIBFormName:
          Byte(kFormName);
          Id(e.cls);
          Ident(e.name);
          break;
        case kIBFormOffset:
          Byte(kFormOffset);
          Id(e.cls);
          U32(static_cast<uint32_t>(e.n));
          break;
        case kIBFormProperty:
          Byte(kFormProperty);
          Id(e.cls);
          Id(e.b);
          break;
        default:
          Byte(kFormClass);
          Id(e.cls);
          break;
      }
    }
    Byte(kFormEnd);
  }
  // The type is spelled host::Value because this method's name hides it. Some types share a tag
  // and come back changed: an alias as a path, a global class as a class, a global object as an
  // object.
  void Value(const host::Value& v) {
    switch (v.type) {
      case kIBTypeInteger:
        Byte(kTagInteger);
        U32(static_cast<uint32_t>(v.i));
        break;
      case kIBTypeLargeInteger:
        Byte(kTagLargeInteger);
        U64(static_cast<uint64_t>(v.i));
        break;
      case kIBTypeFloat:
        Byte(kTagDouble);
        Double(v.d);
        break;
      case kIBTypeBoolean:
        Byte(kTagBoolean);
        Byte(v.i ? 1 : 0);
        break;
      case kIBTypeText:
        Byte(kTagString);
        Ident(v.text);
        break;
      case kIBTypeEnumerated:
        Byte(kTagEnumerated);
        Id(v.a);
        Id(v.b);
        break;
      case kIBTypeUnitFloat:
        Byte(kTagUnitDouble);
        Id(v.a);
        Double(v.d);
        break;
      case kIBTypeAlias:
      case kIBTypePath:
        Byte(kTagPath);
        Ident(v.text);
        break;
      case kIBTypeClass:
      case kIBTypeGlobalClass:
        Byte(kTagClass);
        Id(v.a);
        break;
      case kIBTypeObject:
      case kIBTypeGlobalObject:
        Byte(kTagDescriptor);
        Descriptor(v.a, *v.desc);
        break;
      case kIBTypeList:
        Byte(kTagList);
        U32(static_cast<uint32_t>(v.list->items.size()));
        for (auto& x : v.list->items) Value(x);
        break;
      case kIBTypeReference:
        Byte(kTagReference);
        Reference(*v.ref);
        break;
      default:
        // The tag still goes out so that the count written earlier stays right; the reader
        // consumes it and drops the entry.
        Byte(kTagNone);
        break;  // raw data has no stream form
    }
  }
};

// Reads with bounds checks; every failure is kIBErrBadStream and leaves nothing half-read behind.
struct Reader {
  const uint8_t* p = nullptr;
  size_t left = 0;
  // Texts defined by marker 3, under their stream id. The table spans the whole stream, so a
  // nested value can recall a text defined earlier at another level.
  std::unordered_map<uint32_t, std::string> table;
  // Counts open descriptors, references and lists together. It is stepped back only on success,
  // since a failure abandons the whole read.
  int depth = 0;

  bool Take(void* dst, size_t n) {
    if (n > left) return false;
    std::memcpy(dst, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool Byte(uint8_t& b) { return Take(&b, 1); }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    // The top byte is widened to unsigned first, as 0x80 or more shifted by 24 would not fit an
    // int.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi)) return false;
    v = lo | (static_cast<uint64_t>(hi) << 32);
    return true;
  }
  bool Double(double& d) {
    uint64_t bits;
    if (!U64(bits)) return false;
    std::memcpy(&d, &bits, 8);
    return true;
  }
  bool String(std::string& s) {
    uint32_t n;
    // Testing the length against left before assigning stops an oversized length from causing a
    // huge allocation.
    if (!U32(n) || n > left) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
  bool Ident(std::string& s) {
    uint8_t variation;
    uint32_t id;
    if (!Byte(variation)) return false;
    switch (variation) {
      case 1: {
        // Marker 1 recalls a text that must already be defined. Id 0 is invalid in both table
        // forms.
        if (!U32(id) || id == 0) return false;
        auto it = table.find(id);
        if (it == table.end()) return false;
        s = it->second;
        return true;
      }
      case 2:
        return String(s);
      case 3:
        if (!U32(id) || id == 0 || !String(s)) return false;
        // emplace refuses an id already present, so defining one twice fails the read even with
        // the same text.
        return table.emplace(id, s).second;
      default:
        return false;
    }
  }
  bool Id(IBKey& k, bool allowEmpty = false) {
    std::string s;
    if (!Ident(s)) return false;
    if (s.empty()) {
      k = 0;
      // An empty text gives key 0 and passes only where the caller allows it, which is just the
      // descriptor's class.
      return allowEmpty;
    }
    k = IdFromText(s);
    return true;
  }

  bool Descriptor(DescData& d) {
    // Bounds the recursion through Value, and with it the stack. The root descriptor counts as
    // level 1.
    if (++depth > sim::kMaxStreamDepth) return false;
    uint32_t count;
    if (!Id(d.cls, true) || !U32(count)) return false;
    if (d.cls == 0) d.cls = kIBClassNull;
    // With 10 bytes left a count of 4 is refused at once, as 10 / 3 is 3. This only stops absurd
    // counts early; the reads below do the exact checks.
    if (count > left / 3) return false;  // every entry needs at least a key and a tag
    for (uint32_t i = 0; i < count; ++i) {
      IBKey key;
      host::Value v;
      bool skip = false;
      if (!Id(key) || !Value(v, skip)) return false;
      // A kTagNone entry has used up its key and tag but is not stored, so the result can hold
      // fewer items than count.
      if (!skip) d.Put(key, std::move(v));
    }
    --depth;
    return true;
  }
  bool Reference(RefData& r) {
    if (++depth > sim::kMaxStreamDepth) return false;
    for (;;) {
      uint8_t form;
      if (!Byte(form)) return false;
      // The end marker carries no class, so it is tested before the class is read.
      if (form == kFormEnd) break;
      RefElement e;
      uint32_t n;
      if (!Id(e.cls)) return false;
      switch (form) {
        case kFormClass:
          e.form = kIBFormClass;
          break;
        case kFormEnumerated:
          e.form = kIBFormEnumerated;
          if (!Id(e.a) || !Id(e.b)) return false;
          break;
        case kFormIdentifier:
          e.form = kIBFormIdentifier;
          if (!U32(n)) return false;
          e.n = n;
          break;
        case kFormIndex:
        case kFormOffset:
          e.form = form == kFormIndex ? kIBFormIndex : kIBFormOffset;
          if (!U32(n)) return false;
          // The cast restores the sign, so bytes FF FF FF FF give -1 here, while an identifier is
          // taken as unsigned.
          e.n = static_cast<int32_t>(n);
          break;
        case kFormName:
          e.form = kIBFormName;
          if (!Ident(e.name) || e.name.empty()) return false;
          break;
        case kFormProperty:
          e.form = kIBFormProperty;
          if (!Id(e.b)) return false;
          break;
        default:
          return false;
      }
      r.elements.push_back(std::move(e));
    }
    --depth;
    // A lone end marker is refused: a reference needs at least one element.
    return !r.elements.empty();
  }
  // Fills v according to the tag, or sets skip for kTagNone. On false v may be partly filled, and
  // the callers discard it.
  bool Value(host::Value& v, bool& skip) {
    uint8_t tag;
    if (!Byte(tag)) return false;
    uint32_t u;
    uint64_t w;
    switch (tag) {
      case kTagDescriptor: {
        auto d = std::make_shared<DescData>();
        if (!Descriptor(*d)) return false;
        v.type = kIBTypeObject;
        // The stream holds a single class for a nested object, so it serves as the value's class
        // and the descriptor's own.
        v.a = d->cls;
        v.desc = d;
        return true;
      }
      case kTagList: {
        if (++depth > sim::kMaxStreamDepth) return false;
        if (!U32(u) || u > left) return false;  // every element needs at least its tag
        auto l = std::make_shared<ListData>();
        for (uint32_t i = 0; i < u; ++i) {
          host::Value x;
          bool s = false;
          if (!Value(x, s)) return false;
          // Dropping an element moves later ones down: if the second of three is skipped, the
          // third ends at index 1.
          if (!s) l->items.push_back(std::move(x));
        }
        --depth;
        v.type = kIBTypeList;
        v.list = l;
        return true;
      }
      case kTagReference: {
        auto r = std::make_shared<RefData>();
        if (!Reference(*r)) return false;
        v.type = kIBTypeReference;
        v.ref = r;
        return true;
      }
      case kTagInteger:
        if (!U32(u)) return false;
        v.type = kIBTypeInteger;
        v.i = static_cast<int32_t>(u);
        return true;
      case kTagLargeInteger:
        if (!U64(w)) return false;
        v.type = kIBTypeLargeInteger;
        v.i = static_cast<int64_t>(w);
        return true;
      case kTagDouble:
        v.type = kIBTypeFloat;
        return Double(v.d);
      case kTagBoolean: {
        uint8_t b;
        if (!Byte(b) || b > 1) return false;
        v.type = kIBTypeBoolean;
        v.i = b;
        return true;
      }
      case kTagString:
        v.type = kIBTypeText;
        return Ident(v.text);
      case kTagEnumerated:
        v.type = kIBTypeEnumerated;
        return Id(v.a) && Id(v.b);
      case kTagUnitDouble:
        v.type = kIBTypeUnitFloat;
        return Id(v.a) && Double(v.d);
      case kTagPath:
        v.type = kIBTypePath;
        return Ident(v.text);
      case kTagClass:
        v.type = kIBTypeClass;
        return Id(v.a);
      case kTagNone:
        skip = true;
        return true;
      default:
        return false;
    }
  }
  bool Header(uint8_t wantKind) {
    uint32_t version;
    uint8_t kind;
    return U32(version) && version == 1 && Byte(kind) && kind == wantKind;
  }
};

}  // namespace

std::vector<uint8_t> WriteDescriptorStream(const DescData& d) {
  Writer w;
  w.U32(1);
  w.Byte(0);
  w.Descriptor(d.cls, d);
  // out is a member of w, so without std::move it would be copied on return.
  return std::move(w.out);
}

std::vector<uint8_t> WriteReferenceStream(const RefData& r) {
  Writer w;
  w.U32(1);
  w.Byte(2);
  w.Reference(r);
  return std::move(w.out);
}

IBErr ReadDescriptorStream(const uint8_t* bytes, size_t size, DescData& out) {
  if (!bytes || size > sim::kMaxStreamBytes) return kIBErrBadStream;
  Reader r;
  r.p = bytes;
  r.left = size;
  DescData d;
  // Bytes left over after the body fail the read too. The result is built in a local and moved out
  // last, so the caller's object stays untouched on failure.
  if (!r.Header(0) || !r.Descriptor(d) || r.left != 0) return kIBErrBadStream;
  out = std::move(d);
  return 0;
}

IBErr ReadReferenceStream(const uint8_t* bytes, size_t size, RefData& out) {
  if (!bytes || size > sim::kMaxStreamBytes) return kIBErrBadStream;
  Reader r;
  r.p = bytes;
  r.left = size;
  RefData ref;
  if (!r.Header(2) || !r.Reference(ref) || r.left != 0) return kIBErrBadStream;
  out = std::move(ref);
  return 0;
}

}  // namespace imbrast::host

namespace imbrast::sim {
std::vector<uint8_t> SerializeForTest(IBDescriptor d) {
  // Held until the write is done, because GetDesc hands back a plain pointer to data guarded by
  // this mutex. A bad handle gives an empty vector.
  std::lock_guard<standin::RecursiveMutex> lock(host::S().mutex);
  host::DescData* data = host::GetDesc(d);
  return data ? host::WriteDescriptorStream(*data) : std::vector<uint8_t>{};
}
}  // namespace imbrast::sim
