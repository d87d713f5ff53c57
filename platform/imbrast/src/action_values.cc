// The descriptor, reference and list suites over the host's own action values.
#include <cstring>

#include "host_internal.h"

namespace imbrast::host {
namespace {

// Implements the function tables through which callers build and read descriptors, references and
// lists by handle. A put runs a maker that fills a fresh value, and only then stores it, so a
// failed put changes nothing. A get finds the stored value and hands it to Reader, which checks
// the type and copies the content out. Containers are copied on the way in and on the way out, so
// editing one through its handle does not alter a copy held elsewhere. The number given to
// IB_ENTER is the function's place in its table, and the two must stay in step.
const char* kDesc = kIBDescriptorSuiteName;
const char* kRef = kIBReferenceSuiteName;
const char* kList = kIBListSuiteName;

// Starts from a fresh Value so that fields a type does not use keep their defaults. ValuesEqual
// depends on this, as it compares them whatever the type.
Value Make(IBKey type) {
  Value v;
  v.type = type;
  return v;
}

// Makers of put values, shared by the descriptor and list suites: each fills the value or answers
// why it cannot. Values made from handles store their own copy of the caller's object.
auto NumberOf(IBKey type, int64_t x) {
  // The lambda only captures its arguments; the work happens when DPut or LPut calls it, after the
  // target handle has been checked. x carries integers of both widths and booleans.
  return [=](Value& v) -> IBErr {
    v = Make(type);
    v.i = x;
    return 0;
  };
}
auto FloatOf(IBKey type, IBKey unit, double x) {
  // Plain floats pass unit 0, so the type alone tells them from unit floats.
  return [=](Value& v) -> IBErr {
    v = Make(type);
    v.a = unit;
    v.d = x;
    return 0;
  };
}
// Enumerations (type and value) and classes (class only).
auto KeysOf(IBKey type, IBKey a, IBKey b = 0) {
  // An enumeration has its type in a and its value in b, the order in which the stream writer
  // sends them. A class leaves b at 0.
  return [=](Value& v) -> IBErr {
    v = Make(type);
    v.a = a;
    v.b = b;
    return 0;
  };
}
auto TextOf(const char* text) {
  // Only the pointer is captured here. The text is copied when the maker runs, still inside the
  // put call, so the caller may free it afterwards.
  return [=](Value& v) -> IBErr {
    if (!text) return kIBErrParam;
    v = Make(kIBTypeText);
    v.text = text;
    return 0;
  };
}
auto DataOf(int32_t n, const void* bytes) {
  return [=](Value& v) -> IBErr {
    // A null pointer is accepted with a length of 0 and stores an empty block. A negative length
    // has to be refused here, since the cast to size_t below would make it enormous.
    if (n < 0 || (n && !bytes)) return kIBErrParam;
    v = Make(kIBTypeRawData);
    // Raw data shares the text field. Passing the length explicitly keeps zero bytes inside the
    // data.
    v.text.assign(static_cast<const char*>(bytes), static_cast<size_t>(n));
    return 0;
  };
}
auto ObjectOf(IBKey type, IBKey cls, IBDescriptor d) {
  return [=](Value& v) -> IBErr {
    DescData* data = GetDesc(d);
    if (!data) return kIBErrBadHandle;
    v = Make(type);
    // This is the class passed to the put, not the descriptor's own cls, so the two can differ.
    // Object reports this one.
    v.a = cls;
    v.desc = std::make_shared<const DescData>(*data);
    return 0;
  };
}
auto ListOf(IBList l) {
  return [=](Value& v) -> IBErr {
    ListData* data = GetList(l);
    if (!data) return kIBErrBadHandle;
    v = Make(kIBTypeList);
    // Copying also lets a list be put into itself: the new item holds the contents as they were
    // before the put, and no cycle forms.
    v.list = std::make_shared<const ListData>(*data);
    return 0;
  };
}
auto ReferenceOf(IBReference r) {
  return [=](Value& v) -> IBErr {
    RefData* data = GetRef(r);
    if (!data) return kIBErrBadHandle;
    v = Make(kIBTypeReference);
    v.ref = std::make_shared<const RefData>(*data);
    return 0;
  };
}
auto StringOf(IBString s) {
  return [=](Value& v) -> IBErr {
    auto* str = GetStr(s);
    if (!str) return kIBErrBadHandle;
    v = Make(kIBTypeText);
    // Stored as UTF-8 under the same type that TextOf uses, so a string put by handle can be read
    // back as a C string, and the other way round.
    v.text = Utf16To8(*str);
    return 0;
  };
}
auto AliasOf(IBHandle h) {
  return [=](Value& v) -> IBErr {
    HandleBlock* b = GetBlock(h);
    // A handle whose block is not an alias counts as a bad handle. Only the path is kept from the
    // block.
    if (!b || !b->alias) return kIBErrBadHandle;
    v = Make(kIBTypeAlias);
    v.text = b->path;
    return 0;
  };
}

// These tests let the plain getters read the ordinary and the global type alike, while the global
// getters ask for the global type alone. In the same way a stored path can be read as an alias.
bool IsClassType(IBKey t) { return t == kIBTypeClass || t == kIBTypeGlobalClass; }
bool IsObjectType(IBKey t) { return t == kIBTypeObject || t == kIBTypeGlobalObject; }
bool IsPathType(IBKey t) { return t == kIBTypeAlias || t == kIBTypePath; }

// Reads one value into the caller's out cells; the type must match what the getter reads.
struct Reader {
  // Null when the key or index was not found. Otherwise it points into the container's own
  // storage, so it must be used before the container changes; the getters below use each Reader
  // within a single expression.
  const Value* v;
  // A missing value is reported ahead of a wrong type. Since arguments are evaluated before the
  // call, callers must test v themselves before looking at its type.
  IBErr Check(bool ok) const { return !v ? kIBErrNoSuchKey : ok ? 0 : kIBErrWrongType; }
  // The other getters follow the same order: null out pointer first, then missing value, then
  // wrong type, with nothing written unless all pass. A large integer is refused here even when it
  // would fit in 32 bits.
  IBErr Integer(int32_t* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeInteger)) return e;
    *out = static_cast<int32_t>(v->i);
    return 0;
  }
  IBErr Integer64(int64_t* out) const {
    if (!out) return kIBErrParam;
    // An ordinary integer is accepted as well, because it always fits in 64 bits.
    if (IBErr e = Check(v && (v->type == kIBTypeLargeInteger || v->type == kIBTypeInteger))) return e;
    *out = v->i;
    return 0;
  }
  IBErr Float(double* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeFloat)) return e;
    *out = v->d;
    return 0;
  }
  IBErr UnitFloat(IBKey* unit, double* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeUnitFloat)) return e;
    // The unit is optional and may be skipped with a null pointer; the number is not.
    if (unit) *unit = v->a;
    *out = v->d;
    return 0;
  }
  IBErr Boolean(uint8_t* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeBoolean)) return e;
    *out = v->i ? 1 : 0;
    return 0;
  }
  // Each successful call makes a new string object, converted from the stored UTF-8 to UTF-16.
  IBErr String(IBString* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeText)) return e;
    *out = NewString(Utf8To16(v->text));
    return 0;
  }
  // Gives the buffer size that CString needs for the whole text: UTF-8 bytes plus the terminator.
  // "abc" gives 4, and a single two-byte character gives 3.
  IBErr CStringLength(uint32_t* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeText)) return e;
    *out = static_cast<uint32_t>(v->text.size() + 1);
    return 0;
  }
  IBErr CString(char* buffer, uint32_t size) const {
    // size includes the terminator, so 0 would leave no room even for an empty text.
    if (!buffer || size == 0) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeText)) return e;
    return CopyTerminated(v->text, buffer, size);
  }
  IBErr Enumerated(IBKey* type, IBKey* value) const {
    if (!value) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeEnumerated)) return e;
    // As with the unit, the enumeration's type may be skipped but its value may not.
    if (type) *type = v->a;
    *value = v->b;
    return 0;
  }
  IBErr Class(IBKey* cls, bool global) const {
    if (!cls) return kIBErrParam;
    if (IBErr e = Check(v && (global ? v->type == kIBTypeGlobalClass : IsClassType(v->type)))) return e;
    *cls = v->a;
    return 0;
  }
  // cls may be null; it receives the class recorded at the put. The descriptor handed out is a
  // modifiable copy, so edits to it reach the container only when it is put back.
  IBErr Object(IBKey* cls, IBDescriptor* out, bool global) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && (global ? v->type == kIBTypeGlobalObject : IsObjectType(v->type)))) return e;
    if (cls) *cls = v->a;
    *out = NewDescriptor(std::make_shared<DescData>(*v->desc));
    return 0;
  }
  // Hands out a copy too. To change a nested list, read it, edit it and store it again.
  IBErr List(IBList* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeList)) return e;
    *out = NewList(std::make_shared<ListData>(*v->list));
    return 0;
  }
  IBErr Reference(IBReference* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeReference)) return e;
    *out = NewReference(std::make_shared<RefData>(*v->ref));
    return 0;
  }
  IBErr Alias(IBHandle* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && IsPathType(v->type))) return e;
    auto b = std::make_shared<HandleBlock>();
    // Marked as an alias even when the stored value was a plain path, so that AliasOf accepts the
    // new handle in a later put.
    b->alias = true;
    b->path = v->text;
    *out = NewHandle(b);
    return 0;
  }
  IBErr DataLength(int32_t* out) const {
    if (!out) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeRawData)) return e;
    *out = static_cast<int32_t>(v->text.size());
    return 0;
  }
  // No size is passed in, so buffer must have room for at least the count that DataLength gives
  // for the same value.
  IBErr Data(void* buffer) const {
    if (!buffer) return kIBErrParam;
    if (IBErr e = Check(v && v->type == kIBTypeRawData)) return e;
    std::memcpy(buffer, v->text.data(), v->text.size());
    return 0;
  }
};

// ---- descriptors ----

#define DESC_OR_FAIL(d)        \
  DescData* data = GetDesc(d); \
  if (!data) return kIBErrBadHandle

// A bad handle and a missing key both end in a null value here, so DESC_GET has to test the handle
// before this runs.
Reader DR(IBDescriptor d, IBKey key) {
  DescData* data = GetDesc(d);
  return Reader{data ? data->Find(key) : nullptr};
}
// Getters on a bad handle answer kIBErrBadHandle rather than "no such key".
#define DESC_GET(slot, d, expr)            \
  IB_ENTER(kDesc, slot);                   \
  if (!GetDesc(d)) return kIBErrBadHandle; \
  return expr

IBErr DMake(IBDescriptor* out) {
  IB_ENTER(kDesc, 0);
  if (!out) return kIBErrParam;
  *out = NewDescriptor(std::make_shared<DescData>());
  return 0;
}
IBErr DFree(IBDescriptor d) {
  IB_ENTER(kDesc, 1);
  // Values put into other containers hold their own copies, so they outlive this handle.
  return RemoveObject(d, Kind::Descriptor) ? 0 : kIBErrBadHandle;
}
// Gives the type exactly as stored, global variants included, so a caller can choose the matching
// getter.
IBErr DGetType(IBDescriptor d, IBKey key, IBKey* type) {
  IB_ENTER(kDesc, 2);
  DESC_OR_FAIL(d);
  const Value* v = data->Find(key);
  if (!type) return kIBErrParam;
  if (!v) return kIBErrNoSuchKey;
  *type = v->type;
  return 0;
}
// Lets a caller walk the keys by position, from 0 to the count less one. A position past the end
// is a parameter error here, whereas LGetType answers kIBErrNoSuchKey.
IBErr DGetKey(IBDescriptor d, uint32_t index, IBKey* key) {
  IB_ENTER(kDesc, 3);
  DESC_OR_FAIL(d);
  if (!key) return kIBErrParam;
  if (index >= data->items().size()) return kIBErrParam;
  *key = data->items()[index].first;
  return 0;
}
// Absence is a normal answer: has becomes 0 and the call succeeds.
IBErr DHasKey(IBDescriptor d, IBKey key, uint8_t* has) {
  IB_ENTER(kDesc, 4);
  DESC_OR_FAIL(d);
  if (!has) return kIBErrParam;
  *has = data->Find(key) != nullptr;
  return 0;
}
IBErr DGetCount(IBDescriptor d, uint32_t* count) {
  IB_ENTER(kDesc, 5);
  DESC_OR_FAIL(d);
  if (!count) return kIBErrParam;
  *count = static_cast<uint32_t>(data->items().size());
  return 0;
}
// Declared here in table order but defined further down, after DescEqual, which it calls.
IBErr DIsEqual(IBDescriptor a, IBDescriptor b, uint8_t* equal);
IBErr DErase(IBDescriptor d, IBKey key) {
  IB_ENTER(kDesc, 7);
  DESC_OR_FAIL(d);
  // The key is not looked up first, so erasing one that is absent still succeeds.
  data->Erase(key);
  return 0;
}
IBErr DClear(IBDescriptor d) {
  IB_ENTER(kDesc, 8);
  DESC_OR_FAIL(d);
  data->Clear();
  return 0;
}

template <class F>
IBErr DPut(int slot, IBDescriptor d, IBKey key, F make) {
  IB_ENTER(kDesc, slot);
  // Checked before the maker runs, so a bad target is reported ahead of a bad argument.
  DESC_OR_FAIL(d);
  // Built aside and moved in last: if the maker fails, whatever the key held before is still
  // there.
  Value v;
  if (IBErr e = make(v)) return e;
  data->Put(key, std::move(v));
  return 0;
}

// The first argument of DPut is the zero-based place in kDescriptorSuite, so 9 is the tenth entry.
// The one-line puts below differ only in that number and in the maker they choose.
IBErr DPutInteger(IBDescriptor d, IBKey k, int32_t x) { return DPut(9, d, k, NumberOf(kIBTypeInteger, x)); }
IBErr DPutFloat(IBDescriptor d, IBKey k, double x) { return DPut(10, d, k, FloatOf(kIBTypeFloat, 0, x)); }
IBErr DPutUnitFloat(IBDescriptor d, IBKey k, IBKey unit, double x) {
  return DPut(11, d, k, FloatOf(kIBTypeUnitFloat, unit, x));
}
IBErr DPutCString(IBDescriptor d, IBKey k, const char* text) { return DPut(12, d, k, TextOf(text)); }
IBErr DPutBoolean(IBDescriptor d, IBKey k, uint8_t x) {
  // A nonzero byte is stored as 1, so values put as 1 and as 7 compare equal in ValuesEqual.
  return DPut(13, d, k, NumberOf(kIBTypeBoolean, x ? 1 : 0));
}
IBErr DPutList(IBDescriptor d, IBKey k, IBList l) { return DPut(14, d, k, ListOf(l)); }
// cls belongs to this entry and is not written into the class of o.
IBErr DPutObject(IBDescriptor d, IBKey k, IBKey cls, IBDescriptor o) {
  return DPut(15, d, k, ObjectOf(kIBTypeObject, cls, o));
}
// Differs from DPutObject only in the stored type. DGetObject reads both kinds, DGetGlobalObject
// just this one.
IBErr DPutGlobalObject(IBDescriptor d, IBKey k, IBKey cls, IBDescriptor o) {
  return DPut(16, d, k, ObjectOf(kIBTypeGlobalObject, cls, o));
}
IBErr DPutEnumerated(IBDescriptor d, IBKey k, IBKey type, IBKey value) {
  return DPut(17, d, k, KeysOf(kIBTypeEnumerated, type, value));
}
IBErr DPutReference(IBDescriptor d, IBKey k, IBReference r) { return DPut(18, d, k, ReferenceOf(r)); }
IBErr DPutClass(IBDescriptor d, IBKey k, IBKey cls) { return DPut(19, d, k, KeysOf(kIBTypeClass, cls)); }
IBErr DPutGlobalClass(IBDescriptor d, IBKey k, IBKey cls) {
  return DPut(20, d, k, KeysOf(kIBTypeGlobalClass, cls));
}
IBErr DPutAlias(IBDescriptor d, IBKey k, IBHandle alias) { return DPut(21, d, k, AliasOf(alias)); }
// The getters look the handle up twice, once in DESC_GET to tell a bad handle from a missing key,
// and once in DR to fetch the value.
IBErr DGetInteger(IBDescriptor d, IBKey k, int32_t* x) { DESC_GET(22, d, DR(d, k).Integer(x)); }
IBErr DGetFloat(IBDescriptor d, IBKey k, double* x) { DESC_GET(23, d, DR(d, k).Float(x)); }
IBErr DGetUnitFloat(IBDescriptor d, IBKey k, IBKey* u, double* x) {
  DESC_GET(24, d, DR(d, k).UnitFloat(u, x));
}
IBErr DGetCStringLength(IBDescriptor d, IBKey k, uint32_t* n) { DESC_GET(25, d, DR(d, k).CStringLength(n)); }
// n is the whole buffer size, terminator included, as answered by DGetCStringLength.
IBErr DGetCString(IBDescriptor d, IBKey k, char* b, uint32_t n) { DESC_GET(26, d, DR(d, k).CString(b, n)); }
IBErr DGetBoolean(IBDescriptor d, IBKey k, uint8_t* x) { DESC_GET(27, d, DR(d, k).Boolean(x)); }
IBErr DGetList(IBDescriptor d, IBKey k, IBList* l) { DESC_GET(28, d, DR(d, k).List(l)); }
IBErr DGetObject(IBDescriptor d, IBKey k, IBKey* c, IBDescriptor* o) {
  DESC_GET(29, d, DR(d, k).Object(c, o, false));
}
IBErr DGetGlobalObject(IBDescriptor d, IBKey k, IBKey* c, IBDescriptor* o) {
  DESC_GET(30, d, DR(d, k).Object(c, o, true));
}
IBErr DGetEnumerated(IBDescriptor d, IBKey k, IBKey* t, IBKey* v) {
  DESC_GET(31, d, DR(d, k).Enumerated(t, v));
}
IBErr DGetReference(IBDescriptor d, IBKey k, IBReference* r) { DESC_GET(32, d, DR(d, k).Reference(r)); }
IBErr DGetClass(IBDescriptor d, IBKey k, IBKey* c) { DESC_GET(33, d, DR(d, k).Class(c, false)); }
// Refuses an entry made by DPutClass, although DGetClass reads either kind.
IBErr DGetGlobalClass(IBDescriptor d, IBKey k, IBKey* c) { DESC_GET(34, d, DR(d, k).Class(c, true)); }
IBErr DGetAlias(IBDescriptor d, IBKey k, IBHandle* a) { DESC_GET(35, d, DR(d, k).Alias(a)); }
// The numbers jump from 35 to 41 because places 36 to 40 in the table hold NotHandled.
IBErr DPutString(IBDescriptor d, IBKey k, IBString s) { return DPut(41, d, k, StringOf(s)); }
IBErr DGetString(IBDescriptor d, IBKey k, IBString* s) { DESC_GET(42, d, DR(d, k).String(s)); }
IBErr DPutData(IBDescriptor d, IBKey k, int32_t n, const void* bytes) {
  return DPut(43, d, k, DataOf(n, bytes));
}
IBErr DGetDataLength(IBDescriptor d, IBKey k, int32_t* n) { DESC_GET(44, d, DR(d, k).DataLength(n)); }
// Call DGetDataLength first to size b, as no length is passed here.
IBErr DGetData(IBDescriptor d, IBKey k, void* b) { DESC_GET(45, d, DR(d, k).Data(b)); }
// Stored as a large integer even when x is small, so it has to be read with DGetInteger64;
// DGetInteger answers a wrong type.
IBErr DPutInteger64(IBDescriptor d, IBKey k, int64_t x) {
  return DPut(46, d, k, NumberOf(kIBTypeLargeInteger, x));
}
IBErr DGetInteger64(IBDescriptor d, IBKey k, int64_t* x) { DESC_GET(47, d, DR(d, k).Integer64(x)); }
IBErr DMakeWithClass(IBKey cls, IBDescriptor* out) {
  IB_ENTER(kDesc, 48);
  if (!out) return kIBErrParam;
  auto data = std::make_shared<DescData>();
  // Set before the handle is made, so the descriptor is never reachable without its class.
  data->cls = cls;
  *out = NewDescriptor(data);
  return 0;
}
// Answers the descriptor's own class. The class that a container recorded for a nested object
// comes from DGetObject and can be a different one.
IBErr DGetDescriptorClass(IBDescriptor d, IBKey* cls) {
  IB_ENTER(kDesc, 49);
  DESC_OR_FAIL(d);
  if (!cls) return kIBErrParam;
  *cls = data->cls;
  return 0;
}
IBErr DDerive(IBDescriptor d, IBDescriptor* out, intptr_t, intptr_t, int32_t) {
  IB_ENTER(kDesc, 50);
  DESC_OR_FAIL(d);
  if (!out) return kIBErrParam;
  *out = NewDescriptor(std::make_shared<DescData>(*data));
  return 0;
}

}  // namespace

// Declared ahead because DescEqual and ValuesEqual call each other to follow nested values.
bool ValuesEqual(const Value& x, const Value& y);

bool DescEqual(const DescData& a, const DescData& b) {
  if (a.cls != b.cls || a.items().size() != b.items().size()) return false;
  // Items are matched by position, so the same pairs in another order within items() count as
  // unequal. The size test above keeps i valid for both sides.
  for (size_t i = 0; i < a.items().size(); ++i)
    if (a.items()[i].first != b.items()[i].first || !ValuesEqual(a.items()[i].second, b.items()[i].second))
      return false;
  return true;
}

// Element order matters, since the first is the target and the rest are its containers.
bool RefEqual(const RefData& a, const RefData& b) {
  if (a.elements.size() != b.elements.size()) return false;
  for (size_t i = 0; i < a.elements.size(); ++i) {
    auto &x = a.elements[i], &y = b.elements[i];
    // Fields are compared whatever the form is. Those a form does not use match because elements
    // start out as a fresh RefElement.
    if (x.form != y.form || x.cls != y.cls || x.n != y.n || x.a != y.a || x.b != y.b || x.name != y.name)
      return false;
  }
  return true;
}

bool ValuesEqual(const Value& x, const Value& y) {
  // The types must agree as well as the contents: integer 1 and large integer 1 are unequal, and
  // so are an alias and a path with the same text.
  if (x.type != y.type || x.i != y.i || x.a != y.a || x.b != y.b || x.text != y.text) return false;
  // NaN is not equal to itself, so the second half treats two NaNs as equal; without it a
  // descriptor holding one would differ from its own copy. 0.0 and -0.0 are equal.
  if (!(x.d == y.d || (x.d != x.d && y.d != y.d))) return false;
  // The negations reduce the pointers to set or null, and one of each is unequal. When both are
  // set the contents are compared, not the addresses, so separate copies of one descriptor match.
  if (!x.desc != !y.desc || (x.desc && !DescEqual(*x.desc, *y.desc))) return false;
  if (!x.ref != !y.ref || (x.ref && !RefEqual(*x.ref, *y.ref))) return false;
  if (!x.list != !y.list) return false;
  if (x.list) {
    // Equal lengths let the loop index both lists with i.
    if (x.list->items.size() != y.list->items.size()) return false;
    for (size_t i = 0; i < x.list->items.size(); ++i)
      if (!ValuesEqual(x.list->items[i], y.list->items[i])) return false;
  }
  return true;
}

namespace {

// Compares contents, so two handles made apart can be equal. Bad handles are reported before a
// null out pointer.
IBErr DIsEqual(IBDescriptor a, IBDescriptor b, uint8_t* equal) {
  IB_ENTER(kDesc, 6);
  DescData *x = GetDesc(a), *y = GetDesc(b);
  if (!x || !y) return kIBErrBadHandle;
  if (!equal) return kIBErrParam;
  *equal = DescEqual(*x, *y);
  return 0;
}

// ---- references ----

#define REF_OR_FAIL(r)       \
  RefData* data = GetRef(r); \
  if (!data) return kIBErrBadHandle

// Starts with no elements. Until one is put, RGetForm and the getters built on RGet answer
// kIBErrNoSuchKey.
IBErr RMake(IBReference* out) {
  IB_ENTER(kRef, 0);
  if (!out) return kIBErrParam;
  *out = NewReference(std::make_shared<RefData>());
  return 0;
}
IBErr RFree(IBReference r) {
  IB_ENTER(kRef, 1);
  return RemoveObject(r, Kind::Reference) ? 0 : kIBErrBadHandle;
}

// The first element, which getters read; an empty reference has none.
const RefElement* First(RefData* data) { return data->elements.empty() ? nullptr : &data->elements[0]; }

// Tells a caller which getter fits, since RGet refuses a form other than that of the first
// element.
IBErr RGetForm(IBReference r, IBKey* form) {
  IB_ENTER(kRef, 2);
  REF_OR_FAIL(r);
  const RefElement* e = First(data);
  if (!form) return kIBErrParam;
  if (!e) return kIBErrNoSuchKey;
  *form = e->form;
  return 0;
}
// Works for each form, as RPut stores a class whatever the form is.
IBErr RGetDesiredClass(IBReference r, IBKey* cls) {
  IB_ENTER(kRef, 3);
  REF_OR_FAIL(r);
  const RefElement* e = First(data);
  if (!cls) return kIBErrParam;
  if (!e) return kIBErrNoSuchKey;
  *cls = e->cls;
  return 0;
}

template <class F>
IBErr RPut(int slot, IBReference r, IBKey form, IBKey cls, F fill) {
  IB_ENTER(kRef, slot);
  REF_OR_FAIL(r);
  RefElement e;
  e.form = form;
  e.cls = cls;
  // Like DPut, this finishes the element before it joins the reference, so a failed fill adds
  // nothing.
  if (IBErr err = fill(e)) return err;
  // Elements are appended, so the first one put is the target that First reads, and those put
  // later are its containers, from inner to outer.
  data->elements.push_back(std::move(e));
  return 0;
}

IBErr RPutCName(IBReference r, IBKey cls, const char* name) {
  // Capturing by reference is sound in these puts because RPut calls the lambda before it returns.
  return RPut(4, r, kIBFormName, cls, [&](RefElement& e) -> IBErr {
    if (!name) return kIBErrParam;
    e.name = name;
    return 0;
  });
}
IBErr RPutIndex(IBReference r, IBKey cls, int32_t i) {
  return RPut(5, r, kIBFormIndex, cls, [&](RefElement& e) -> IBErr {
    // Index, offset and identifier share n, and the form tells them apart. Index and offset are
    // signed, so negative numbers are kept.
    e.n = i;
    return 0;
  });
}
IBErr RPutIdentifier(IBReference r, IBKey cls, uint32_t id) {
  return RPut(6, r, kIBFormIdentifier, cls, [&](RefElement& e) -> IBErr {
    e.n = id;
    return 0;
  });
}
IBErr RPutOffset(IBReference r, IBKey cls, int32_t o) {
  return RPut(7, r, kIBFormOffset, cls, [&](RefElement& e) -> IBErr {
    e.n = o;
    return 0;
  });
}
IBErr RPutEnumerated(IBReference r, IBKey cls, IBKey type, IBKey value) {
  return RPut(8, r, kIBFormEnumerated, cls, [&](RefElement& e) -> IBErr {
    // The type goes in a and the value in b, matching the layout of an enumerated Value.
    e.a = type;
    e.b = value;
    return 0;
  });
}
IBErr RPutProperty(IBReference r, IBKey cls, IBKey key) {
  return RPut(9, r, kIBFormProperty, cls, [&](RefElement& e) -> IBErr {
    // The key goes in b, where RGetProperty and the stream writer look for it; a is left alone.
    e.b = key;
    return 0;
  });
}
IBErr RPutClass(IBReference r, IBKey cls) {
  // A class element needs nothing beyond cls, so the fill step has no work to do.
  return RPut(10, r, kIBFormClass, cls, [](RefElement&) -> IBErr { return 0; });
}
IBErr RPutName(IBReference r, IBKey cls, IBString name) {
  // Uses the same form as RPutCName and stores UTF-8, so either name getter can read what either
  // put stored.
  return RPut(19, r, kIBFormName, cls, [&](RefElement& e) -> IBErr {
    auto* s = GetStr(name);
    if (!s) return kIBErrBadHandle;
    e.name = Utf16To8(*s);
    return 0;
  });
}

// Reads the first element when it has the wanted form.
template <class F>
IBErr RGet(int slot, IBReference r, IBKey form, F read) {
  IB_ENTER(kRef, slot);
  REF_OR_FAIL(r);
  const RefElement* e = First(data);
  // The element and its form are checked before read sees the out pointer, so a null pointer with
  // the wrong form answers kIBErrWrongType. Reader above tests the pointer first.
  if (!e) return kIBErrNoSuchKey;
  if (e->form != form) return kIBErrWrongType;
  return read(*e);
}

IBErr RGetCNameLength(IBReference r, uint32_t* n) {
  // Counts the terminator, so a name of five UTF-8 bytes gives 6, the size to pass to RGetCName.
  return RGet(11, r, kIBFormName, [&](const RefElement& e) -> IBErr {
    if (!n) return kIBErrParam;
    *n = static_cast<uint32_t>(e.name.size() + 1);
    return 0;
  });
}
IBErr RGetCName(IBReference r, char* buffer, uint32_t size) {
  return RGet(12, r, kIBFormName, [&](const RefElement& e) -> IBErr {
    if (!buffer || !size) return kIBErrParam;
    return CopyTerminated(e.name, buffer, size);
  });
}
IBErr RGetIndex(IBReference r, int32_t* x) {
  return RGet(13, r, kIBFormIndex, [&](const RefElement& e) -> IBErr {
    if (!x) return kIBErrParam;
    *x = static_cast<int32_t>(e.n);
    return 0;
  });
}
// n is narrowed back to the unsigned 32 bits that RPutIdentifier took, while RGetIndex and
// RGetOffset narrow to signed.
IBErr RGetIdentifier(IBReference r, uint32_t* x) {
  return RGet(14, r, kIBFormIdentifier, [&](const RefElement& e) -> IBErr {
    if (!x) return kIBErrParam;
    *x = static_cast<uint32_t>(e.n);
    return 0;
  });
}
IBErr RGetOffset(IBReference r, int32_t* x) {
  return RGet(15, r, kIBFormOffset, [&](const RefElement& e) -> IBErr {
    if (!x) return kIBErrParam;
    *x = static_cast<int32_t>(e.n);
    return 0;
  });
}
IBErr RGetEnumerated(IBReference r, IBKey* type, IBKey* value) {
  return RGet(16, r, kIBFormEnumerated, [&](const RefElement& e) -> IBErr {
    if (!value) return kIBErrParam;
    // The type may be skipped with a null pointer, as in Reader::Enumerated.
    if (type) *type = e.a;
    *value = e.b;
    return 0;
  });
}
IBErr RGetProperty(IBReference r, IBKey* key) {
  return RGet(17, r, kIBFormProperty, [&](const RefElement& e) -> IBErr {
    if (!key) return kIBErrParam;
    *key = e.b;
    return 0;
  });
}
// Answers the chain without its first element. From A, B, C it gives B, C; called on that it gives
// C, and called once more it gives null with success, which ends a walk outwards. Each non-null
// answer is a new reference, so the original keeps all its elements.
IBErr RGetContainer(IBReference r, IBReference* container) {
  IB_ENTER(kRef, 18);
  REF_OR_FAIL(r);
  if (!container) return kIBErrParam;
  *container = nullptr;
  // The outermost element has no container: the answer is no reference at all.
  if (data->elements.size() <= 1) return 0;
  auto rest = std::make_shared<RefData>();
  // At least two elements remain possible only past the test above, so begin() + 1 is a real
  // element and rest is not empty.
  rest->elements.assign(data->elements.begin() + 1, data->elements.end());
  *container = NewReference(rest);
  return 0;
}
IBErr RGetName(IBReference r, IBString* name) {
  return RGet(20, r, kIBFormName, [&](const RefElement& e) -> IBErr {
    if (!name) return kIBErrParam;
    *name = NewString(Utf8To16(e.name));
    return 0;
  });
}

// ---- lists ----

#define LIST_OR_FAIL(l)        \
  ListData* data = GetList(l); \
  if (!data) return kIBErrBadHandle

IBErr LMake(IBList* out) {
  IB_ENTER(kList, 0);
  if (!out) return kIBErrParam;
  *out = NewList(std::make_shared<ListData>());
  return 0;
}
IBErr LFree(IBList l) {
  IB_ENTER(kList, 1);
  return RemoveObject(l, Kind::List) ? 0 : kIBErrBadHandle;
}
// An index past the end turns into a null value, which Reader reports as kIBErrNoSuchKey: with
// three items, index 3 is the first refused. A bad handle gives null as well, so LIST_GET rules it
// out first.
Reader LR(IBList l, uint32_t index) {
  ListData* data = GetList(l);
  return Reader{data && index < data->items.size() ? &data->items[index] : nullptr};
}
#define LIST_GET(slot, l, expr)            \
  IB_ENTER(kList, slot);                   \
  if (!GetList(l)) return kIBErrBadHandle; \
  return expr

// Does its own range check instead of using Reader, because a value of whatever type is welcome
// here.
IBErr LGetType(IBList l, uint32_t index, IBKey* type) {
  IB_ENTER(kList, 2);
  LIST_OR_FAIL(l);
  if (!type) return kIBErrParam;
  if (index >= data->items.size()) return kIBErrNoSuchKey;
  *type = data->items[index].type;
  return 0;
}
IBErr LGetCount(IBList l, uint32_t* count) {
  IB_ENTER(kList, 3);
  LIST_OR_FAIL(l);
  if (!count) return kIBErrParam;
  *count = static_cast<uint32_t>(data->items.size());
  return 0;
}
template <class F>
IBErr LPut(int slot, IBList l, F make) {
  // Checks and builds in the order DPut does, then appends. A list has no keys, so equal values
  // stay side by side and nothing is replaced.
  IB_ENTER(kList, slot);
  LIST_OR_FAIL(l);
  Value v;
  if (IBErr e = make(v)) return e;
  data->items.push_back(std::move(v));
  return 0;
}
// The makers are those of the descriptor puts, but the numbers are places in kListSuite: storing
// an integer is 4 here and 9 there.
IBErr LPutInteger(IBList l, int32_t x) { return LPut(4, l, NumberOf(kIBTypeInteger, x)); }
IBErr LPutFloat(IBList l, double x) { return LPut(5, l, FloatOf(kIBTypeFloat, 0, x)); }
IBErr LPutUnitFloat(IBList l, IBKey unit, double x) { return LPut(6, l, FloatOf(kIBTypeUnitFloat, unit, x)); }
IBErr LPutCString(IBList l, const char* text) { return LPut(7, l, TextOf(text)); }
IBErr LPutBoolean(IBList l, uint8_t x) { return LPut(8, l, NumberOf(kIBTypeBoolean, x ? 1 : 0)); }
// x may be the same list as l, since ListOf finishes its copy before LPut appends.
IBErr LPutList(IBList l, IBList x) { return LPut(9, l, ListOf(x)); }
IBErr LPutObject(IBList l, IBKey cls, IBDescriptor o) { return LPut(10, l, ObjectOf(kIBTypeObject, cls, o)); }
IBErr LPutGlobalObject(IBList l, IBKey cls, IBDescriptor o) {
  return LPut(11, l, ObjectOf(kIBTypeGlobalObject, cls, o));
}
IBErr LPutEnumerated(IBList l, IBKey type, IBKey value) {
  return LPut(12, l, KeysOf(kIBTypeEnumerated, type, value));
}
IBErr LPutReference(IBList l, IBReference r) { return LPut(13, l, ReferenceOf(r)); }
IBErr LPutClass(IBList l, IBKey cls) { return LPut(14, l, KeysOf(kIBTypeClass, cls)); }
IBErr LPutGlobalClass(IBList l, IBKey cls) { return LPut(15, l, KeysOf(kIBTypeGlobalClass, cls)); }
IBErr LPutAlias(IBList l, IBHandle alias) { return LPut(16, l, AliasOf(alias)); }
// A getter names its item by index, yet answers the same errors as its descriptor counterpart,
// since both end in Reader.
IBErr LGetInteger(IBList l, uint32_t i, int32_t* x) { LIST_GET(17, l, LR(l, i).Integer(x)); }
IBErr LGetFloat(IBList l, uint32_t i, double* x) { LIST_GET(18, l, LR(l, i).Float(x)); }
IBErr LGetUnitFloat(IBList l, uint32_t i, IBKey* u, double* x) { LIST_GET(19, l, LR(l, i).UnitFloat(u, x)); }
IBErr LGetCStringLength(IBList l, uint32_t i, uint32_t* n) { LIST_GET(20, l, LR(l, i).CStringLength(n)); }
IBErr LGetCString(IBList l, uint32_t i, char* b, uint32_t n) { LIST_GET(21, l, LR(l, i).CString(b, n)); }
IBErr LGetBoolean(IBList l, uint32_t i, uint8_t* x) { LIST_GET(22, l, LR(l, i).Boolean(x)); }
IBErr LGetList(IBList l, uint32_t i, IBList* x) { LIST_GET(23, l, LR(l, i).List(x)); }
IBErr LGetObject(IBList l, uint32_t i, IBKey* c, IBDescriptor* o) {
  // false accepts a plain or a global object; LGetGlobalObject passes true and refuses a plain
  // one.
  LIST_GET(24, l, LR(l, i).Object(c, o, false));
}
IBErr LGetGlobalObject(IBList l, uint32_t i, IBKey* c, IBDescriptor* o) {
  LIST_GET(25, l, LR(l, i).Object(c, o, true));
}
IBErr LGetEnumerated(IBList l, uint32_t i, IBKey* t, IBKey* v) { LIST_GET(26, l, LR(l, i).Enumerated(t, v)); }
IBErr LGetReference(IBList l, uint32_t i, IBReference* r) { LIST_GET(27, l, LR(l, i).Reference(r)); }
IBErr LGetClass(IBList l, uint32_t i, IBKey* c) { LIST_GET(28, l, LR(l, i).Class(c, false)); }
IBErr LGetGlobalClass(IBList l, uint32_t i, IBKey* c) { LIST_GET(29, l, LR(l, i).Class(c, true)); }
IBErr LGetAlias(IBList l, uint32_t i, IBHandle* a) { LIST_GET(30, l, LR(l, i).Alias(a)); }
IBErr LPutData(IBList l, int32_t n, const void* bytes) { return LPut(31, l, DataOf(n, bytes)); }
IBErr LGetDataLength(IBList l, uint32_t i, int32_t* n) { LIST_GET(32, l, LR(l, i).DataLength(n)); }
// b must have room for the count that LGetDataLength gives at the same index.
IBErr LGetData(IBList l, uint32_t i, void* b) { LIST_GET(33, l, LR(l, i).Data(b)); }
// Places 34 and 35 hold NotHandled, so the numbering resumes at 36.
IBErr LPutString(IBList l, IBString s) { return LPut(36, l, StringOf(s)); }
IBErr LGetString(IBList l, uint32_t i, IBString* s) { LIST_GET(37, l, LR(l, i).String(s)); }
IBErr LPutInteger64(IBList l, int64_t x) { return LPut(38, l, NumberOf(kIBTypeLargeInteger, x)); }
// Also reads items stored by LPutInteger, whereas LGetInteger does not read those stored by
// LPutInteger64.
IBErr LGetInteger64(IBList l, uint32_t i, int64_t* x) { LIST_GET(39, l, LR(l, i).Integer64(x)); }

}  // namespace

// Filled by position, so each function must stand at the number it gives to IB_ENTER: DPutString
// at 41, DDerive last at 50. The five NotHandled entries hold places 36 to 40, and removing one
// would shift everything after it.
const IBDescriptorSuite kDescriptorSuite = {DMake,
                                            DFree,
                                            DGetType,
                                            DGetKey,
                                            DHasKey,
                                            DGetCount,
                                            DIsEqual,
                                            DErase,
                                            DClear,
                                            DPutInteger,
                                            DPutFloat,
                                            DPutUnitFloat,
                                            DPutCString,
                                            DPutBoolean,
                                            DPutList,
                                            DPutObject,
                                            DPutGlobalObject,
                                            DPutEnumerated,
                                            DPutReference,
                                            DPutClass,
                                            DPutGlobalClass,
                                            DPutAlias,
                                            DGetInteger,
                                            DGetFloat,
                                            DGetUnitFloat,
                                            DGetCStringLength,
                                            DGetCString,
                                            DGetBoolean,
                                            DGetList,
                                            DGetObject,
                                            DGetGlobalObject,
                                            DGetEnumerated,
                                            DGetReference,
                                            DGetClass,
                                            DGetGlobalClass,
                                            DGetAlias,
                                            NotHandled,
                                            NotHandled,
                                            NotHandled,
                                            NotHandled,
                                            NotHandled,
                                            DPutString,
                                            DGetString,
                                            DPutData,
                                            DGetDataLength,
                                            DGetData,
                                            DPutInteger64,
                                            DGetInteger64,
                                            DMakeWithClass,
                                            DGetDescriptorClass,
                                            DDerive};

// Reads left to right with six entries to a full row, so RGetCName opens the third row as number
// 12 and RGetName closes the table at 20. RPutName and RGetName stand at the end, away from their
// C string counterparts.
const IBReferenceSuite kReferenceSuite = {
    RMake,          RFree,      RGetForm,       RGetDesiredClass, RPutCName,      RPutIndex,
    RPutIdentifier, RPutOffset, RPutEnumerated, RPutProperty,     RPutClass,      RGetCNameLength,
    RGetCName,      RGetIndex,  RGetIdentifier, RGetOffset,       RGetEnumerated, RGetProperty,
    RGetContainer,  RPutName,   RGetName};

// The two NotHandled entries keep places 34 and 35 occupied, which puts LPutString at 36 and
// LGetInteger64 last at 39. A function moved here needs its LPut, LIST_GET or IB_ENTER number
// changed with it.
const IBListSuite kListSuite = {LMake,
                                LFree,
                                LGetType,
                                LGetCount,
                                LPutInteger,
                                LPutFloat,
                                LPutUnitFloat,
                                LPutCString,
                                LPutBoolean,
                                LPutList,
                                LPutObject,
                                LPutGlobalObject,
                                LPutEnumerated,
                                LPutReference,
                                LPutClass,
                                LPutGlobalClass,
                                LPutAlias,
                                LGetInteger,
                                LGetFloat,
                                LGetUnitFloat,
                                LGetCStringLength,
                                LGetCString,
                                LGetBoolean,
                                LGetList,
                                LGetObject,
                                LGetGlobalObject,
                                LGetEnumerated,
                                LGetReference,
                                LGetClass,
                                LGetGlobalClass,
                                LGetAlias,
                                LPutData,
                                LGetDataLength,
                                LGetData,
                                NotHandled,
                                NotHandled,
                                LPutString,
                                LGetString,
                                LPutInteger64,
                                LGetInteger64};

}  // namespace imbrast::host
