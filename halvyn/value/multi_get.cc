// Multi-get request parsing, reference paths, result filtering, value replacement and typed copies.
#include "multi_get.h"

#include <mutex>

#include "descriptor_json.h"
#include "error_codes.h"

namespace ib {
namespace {

using json::JsonKind;
using json::JsonProvider;

// Turns a multi-get request into property keys, a range and an action reference, and works on
// results through paths into nested descriptors. MultiRefParser reads the request;
// CollectReferencePath splits a reference into a target and a path that starts at the target's
// property. FilterResultByPath follows such a path to cut one value out of a result, and
// ReplaceValueAtPath rebuilds a descriptor with one value exchanged. Both rely on CopyValueByType
// to carry values between descriptors and lists. A path runs from the outside in, and its list
// indexes count from 1.
constexpr const char* kMultiGetRef = "_multiGetRef";

// For broken expectations between the providers and this code; faults in what the request says go
// through BadRequest, which carries a different error code. Being noreturn lets the overrides
// below have no return statement.
[[noreturn]] void Misuse(const std::string& text) { ThrowError(text, kst::kErrorUnknown); }
[[noreturn]] void BadRequest(const std::string& text) { ThrowError(text, kst::kErrorIncorrectArguments); }

// The provider, kept alive by the caller; null is a misuse.
std::unique_ptr<JsonProvider> NotNull(std::unique_ptr<JsonProvider> p, const std::string& guard) {
  if (!p) Misuse(guard);
  return p;
}

// The request array seen as an object with only "_ref", and the array from an offset on.
class MultiGetListWrapper : public JsonProvider {
 public:
  // Keeps a reference to |array|, which must outlive the wrapper, and needs |offset| no greater
  // than the array's size, since GetSize subtracts without a sign. MultiRefParser meets this: it
  // demands two elements and passes 1 or 2.
  MultiGetListWrapper(const JsonProvider& array, size_t offset) : array_(array), offset_(offset) {}
  JsonKind GetType() const override { return JsonKind::Array; }
  bool GetBool() const override { Misuse("Incorrect call to GetBool"); }
  double GetNumber() const override { Misuse("Incorrect call to GetNumber"); }
  int32_t GetInteger() const override { Misuse("Incorrect call to GetInteger"); }
  std::string GetString() const override { Misuse("Incorrect call to GetString"); }
  size_t GetSize() const override { return array_.GetSize() - offset_; }
  std::unique_ptr<JsonProvider> GetListItem(size_t index) const override {
    // Index 0 here is the first element after the property list and the optional range: with
    // offset 2 it is element 2 of the request array.
    return array_.GetListItem(index + offset_);
  }
  bool HasKey(const char*) const override { Misuse("Incorrect call to HasKey"); }
  std::vector<std::string> GetKeys() const override { Misuse("Incorrect call to GetKeys"); }
  std::unique_ptr<JsonProvider> GetMapItem(const char*) const override {
    Misuse("Incorrect call to GetMapItem(const std::string& key)");
  }

 private:
  const JsonProvider& array_;
  size_t offset_;
};

// Presents the tail of the request array as {"_ref": [...]}, the shape handed to
// ReferenceFromProvider, without copying any element. The typed getters that do not fit an object
// throw through Misuse.
class MultiGetWrapper : public JsonProvider {
 public:
  MultiGetWrapper(const JsonProvider& array, size_t offset) : array_(array), offset_(offset) {}
  JsonKind GetType() const override { return JsonKind::Object; }
  bool GetBool() const override { Misuse("Incorrect call to GetBool"); }
  double GetNumber() const override { Misuse("Incorrect call to GetNumber"); }
  int32_t GetInteger() const override { Misuse("Incorrect call to GetInteger"); }
  std::string GetString() const override { Misuse("Incorrect call to GetString"); }
  size_t GetSize() const override { return 1; }
  std::unique_ptr<JsonProvider> GetListItem(size_t) const override {
    Misuse("Incorrect call to GetListItem(std::size_t index)");
  }
  // A null key is compared as an empty string and gives false; building a std::string from a null
  // pointer would be undefined.
  bool HasKey(const char* key) const override { return std::string(key ? key : "") == "_ref"; }
  std::vector<std::string> GetKeys() const override { return {"_ref"}; }
  std::unique_ptr<JsonProvider> GetMapItem(const char* key) const override {
    if (!HasKey(key)) Misuse("Incorrect call to GetItem(const std::string& key)");
    // The list wrapper refers to the array itself and not to this object, so it may outlive this
    // wrapper but not the array.
    return std::make_unique<MultiGetListWrapper>(array_, offset_);
  }

 private:
  const JsonProvider& array_;
  size_t offset_;
};

IBKey ItemKey() {
  static std::once_flag once;
  static IBKey id = 0;
  // The lookup is done at first use and its result shared by all threads. If StringToID throws,
  // the flag stays unset and the next call tries again.
  std::call_once(once, [] { id = StringToID("item"); });
  return id;
}

// A new reference with the same elements as |r| (its first element and every container).
ActionReferenceFacade CopyReference(const ActionReferenceFacade& r) {
  std::vector<ActionReferenceFacade> chain;
  // The chain starts at the reference's first element, and each step outwards appends its
  // container, so the outermost element ends up at the back.
  chain.push_back(ActionReferenceFacade::Wrap(r.Get()));
  for (;;) {
    ActionReferenceFacade next = chain.back().GetContainer();
    if (next.IsEmpty()) break;
    chain.push_back(std::move(next));
  }
  ActionReferenceFacade copy = ActionReferenceFacade::Create();
  // Elements are put in chain order, the first element before its containers, so that the copy
  // nests the same way as the source.
  for (auto& e : chain) {
    IBKey cls = e.GetDesiredClass(), t = 0;
    switch (e.GetForm()) {
      case kIBFormEnumerated: {
        IBKey v = e.GetEnumerated(t);
        copy.PutEnumerated(cls, t, v);
        break;
      }
      case kIBFormIdentifier:
        copy.PutIdentifier(cls, e.GetIdentifier());
        break;
      case kIBFormIndex:
        copy.PutIndex(cls, e.GetIndex());
        break;
      case kIBFormName:
        copy.PutName(cls, e.GetName());
        break;
      case kIBFormOffset:
        copy.PutOffset(cls, e.GetOffset());
        break;
      case kIBFormProperty:
        copy.PutProperty(cls, e.GetProperty());
        break;
      // Any form not listed above is reduced to its desired class.
      default:
        copy.PutClass(cls);
        break;
    }
  }
  return copy;
}

// Inside a path a step is either a property of a descriptor or an index into a list. Names,
// identifiers, offsets and enumerations fail the require, because the walkers have no way to
// follow them.
PathElement ElementOf(const ActionReferenceFacade& e) {
  IBKey form = e.GetForm();
  if (form == kIBFormProperty) return {kIBFormProperty, e.GetProperty(), 0};
  norvik::require(form == kIBFormIndex);
  return {kIBFormIndex, 0, e.GetIndex()};
}

// Converts the 1-based index of a path into the 0-based index of a list: 3 becomes 2, and both 1
// and 0 become 0. A negative index is reported as a bad request.
int64_t ListIndex(int32_t index) {
  if (index < 0)
    BadRequest("A list index of a reference path must not be negative: " + std::to_string(index));
  return index == 0 ? 0 : index - 1;
}

}  // namespace

// ---- requests ----

bool MultiRefParser(const JsonProvider& request, std::vector<IBKey>& properties, MultiGetRange& range,
                    ActionReferenceFacade& reference) {
  // Without the key this is not a multi-get request: the result is false and the outputs are
  // untouched. Once the key is there, a malformed value throws instead of returning false.
  if (!request.HasKey(kMultiGetRef)) return false;
  // |held| owns the array that |items| and both wrappers refer to, so it has to live until
  // ReferenceFromProvider has returned.
  std::unique_ptr<JsonProvider> held =
      NotNull(request.GetMapItem(kMultiGetRef), "MultiRefParser encountered unexpected nullptr (1)");
  const JsonProvider& items = *held;
  if (items.GetType() != JsonKind::Array)
    BadRequest(std::string("Invalid form of a multi-getter object. Value of ") + kMultiGetRef +
               " is not a list");
  if (items.GetSize() < 2) BadRequest("Invalid form of a multi-getter object. Number of elements is < 2");
  std::unique_ptr<JsonProvider> first =
      NotNull(items.GetListItem(0), "MultiRefParser encountered unexpected nullptr (2)");
  if (first->GetType() != JsonKind::Object)
    BadRequest("Invalid form of a multi-getter object item 1 is not an object");
  std::vector<IBKey> props;
  ParsePropertyList(*first, props);
  std::unique_ptr<JsonProvider> second =
      NotNull(items.GetListItem(1), "MultiRefParser encountered unexpected nullptr (3)");
  if (second->GetType() != JsonKind::Object)
    BadRequest("Invalid form of a multi-getter request item 2 is not an object");
  // The reference begins at element 1, unless that element carries "_range", in which case it
  // begins at element 2. For [properties, range, a, b] the wrapper shows [a, b]; for [properties,
  // a, b] it shows the same.
  size_t offset = 1;
  // Starts from the caller's range, so a request without "_range" hands the caller's own values
  // back.
  MultiGetRange r = range;
  if (second->HasKey("_range")) {
    ParseRangeElement(*second, r);
    offset = 2;
  }
  ActionReferenceFacade ref;
  ReferenceFromProvider(ref, MultiGetWrapper(items, offset));
  // The outputs are assigned after all parsing has succeeded; an exception raised earlier leaves
  // the caller's three values as they were.
  properties = std::move(props);
  range = r;
  reference = std::move(ref);
  return true;
}

// Appends the keys to |properties| in list order, without clearing it or dropping duplicates. If a
// later element is not a string, the keys before it have already been added, which is why
// MultiRefParser passes a local vector.
void ParsePropertyList(const JsonProvider& item, std::vector<IBKey>& properties) {
  if (!item.HasKey("_propertyList"))
    BadRequest("Invalid form of a multi-getter object item 1 has no _propertyList");
  std::unique_ptr<JsonProvider> held =
      NotNull(item.GetMapItem("_propertyList"), "ParsePropertyList encountered unexpected nullptr (1)");
  const JsonProvider& list = *held;
  if (list.GetType() != JsonKind::Array)
    BadRequest(std::string("Invalid form of ") + kMultiGetRef + ". Expected form is a list.");
  size_t n = list.GetSize();
  for (size_t i = 0; i < n; ++i) {
    std::unique_ptr<JsonProvider> e = list.GetListItem(i);
    if (!e)
      Misuse("ParsePropertyList encountered unexpected nullptr for element number: " + std::to_string(i));
    if (e->GetType() != JsonKind::String)
      BadRequest(std::string("Incorrect type of element in ") + kMultiGetRef + ". Item number " +
                 std::to_string(i) + " is not a 'string'");
    properties.push_back(StringToID(e->GetString()));
  }
}

void ParseRangeElement(const JsonProvider& item, MultiGetRange& range) {
  std::unique_ptr<JsonProvider> heldClass =
      NotNull(item.GetMapItem("_range"), "ParseRangeElement encountered unexpected nullptr (1)");
  const JsonProvider& cls = *heldClass;
  if (cls.GetType() != JsonKind::String)
    BadRequest("Incorrect type of _range element. expected type is 'string'");
  range.cls = StringToID(cls.GetString());
  // Both fields are reset here, so an absent "_index" means 0 and an absent "_count" means -1,
  // whatever |range| held before.
  range.index = 0;
  range.count = -1;
  struct Field {
    const char* key;
    int32_t* out;
    const char* guard;
  } fields[] = {{"_index", &range.index, "ParseRangeElement encountered unexpected nullptr (2)"},
                {"_count", &range.count, "ParseRangeElement encountered unexpected nullptr (3)"}};
  // Both numbers are optional and follow the same rule: a missing key keeps the default, and a
  // value of another kind is a bad request.
  for (auto& f : fields) {
    if (!item.HasKey(f.key)) continue;
    std::unique_ptr<JsonProvider> v = NotNull(item.GetMapItem(f.key), f.guard);
    if (v->GetType() != JsonKind::Number)
      BadRequest(std::string("Incorrect type of ") + f.key + " element. expected type is 'number'");
    *f.out = v->GetInteger();
  }
}

// ---- paths ----

bool CollectReferencePath(const ActionReferenceFacade& reference, ActionReferenceFacade& target,
                          std::vector<PathElement>& path) {
  // As in CopyReference, chain[0] is the first element and the back is the outermost container.
  std::vector<ActionReferenceFacade> chain;
  chain.push_back(ActionReferenceFacade::Wrap(reference.Get()));
  for (;;) {
    ActionReferenceFacade next = chain.back().GetContainer();
    if (next.IsEmpty()) break;
    chain.push_back(std::move(next));
  }
  path.clear();
  bool chosen = false;
  // Walks from the outside in. For the chain [property B, index 2, property A, document], the
  // document is skipped, A becomes the target, and the path is [A, index 2, B]. Elements met
  // before the first property add nothing to the path, as they stay part of the target's
  // containers.
  for (size_t i = chain.size() - 1; i-- > 0;) {  // the outermost element is never examined
    if (!chosen) {
      if (chain[i].GetForm() != kIBFormProperty) continue;
      chosen = true;
      // chain[0] wraps the caller's own reference, so that case takes a copy. The other elements
      // came from GetContainer and can be moved, since the loop does not read them again.
      target = i == 0 ? CopyReference(reference) : std::move(chain[i]);
      path.push_back({kIBFormProperty, target.GetProperty(), 0});
      continue;
    }
    path.push_back(ElementOf(chain[i]));
  }
  if (!chosen) target = CopyReference(reference);
  // A path of one element is just the target's own property, with nothing nested to look up, so
  // the result is false. With no property found the path is empty and the target is the whole
  // reference.
  return path.size() > 1;
}

void FilterResultByPath(ActionDescriptorFacade& out, ActionDescriptorFacade& result,
                        const std::vector<PathElement>& path) {
  // With no path or no values there is nothing to cut out, and the result is handed over whole.
  if (path.empty() || result.IsEmpty() || result.GetCount() == 0) {
    out = std::move(result);
    return;
  }
  ActionDescriptorFacade desc = ActionDescriptorFacade::Wrap(result.Get());
  ActionListFacade list;
  bool inList = false;
  // Follows every element but the last. |inList| tells which of |desc| and |list| is the current
  // container, and a step that does not fit it fails the require. For [A, index 2, B], A opens a
  // list, index 2 opens the object at position 1, and B is left for the copy below.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const PathElement& e = path[i];
    IBKey type, cls = 0;
    if (e.form == kIBFormProperty) {
      norvik::require(!inList);
      type = desc.GetType(e.key);
      if (type == kIBTypeObject)
        desc = desc.GetObject(e.key, cls);
      else if (type == kIBTypeList)
        list = desc.GetList(e.key), inList = true;
      else
        norvik::RequireFailed();
    } else {
      norvik::require(inList);
      int64_t index = ListIndex(e.index);
      type = list.GetType(index);
      if (type == kIBTypeObject)
        desc = list.GetObject(index, cls), inList = false;
      else if (type == kIBTypeList)
        list = list.GetList(index);
      else
        norvik::RequireFailed();
    }
  }
  const PathElement& last = path.back();
  // The answer is a fresh descriptor holding just the value found: under its own key for a
  // property, or under "item" for a list element, which has no key.
  ActionDescriptorFacade filtered = ActionDescriptorFacade::Create(kIBClassNull);
  ValueLocation from;
  if (last.form == kIBFormProperty) {
    norvik::require(!inList);
    from.descriptor = &desc;
    from.key = last.key;
    CopyValueByType(from, &filtered, last.key, nullptr);
  } else {
    norvik::require(inList);
    from.list = &list;
    from.index = ListIndex(last.index);
    CopyValueByType(from, &filtered, ItemKey(), nullptr);
  }
  out = std::move(filtered);
}

namespace {

// Copies a descriptor tree while exchanging the value at |path| for the one in |source|. |placed|
// is shared by the whole recursion: once it is set, everything still to come is copied unchanged,
// so the source is placed at most once.
struct Replacer {
  const std::vector<PathElement>& path;
  const ActionDescriptorFacade& source;
  IBKey sourceKey;
  bool placed = false;

  void PlaceSource(ActionDescriptorFacade* d, IBKey key, ActionListFacade* l) {
    ValueLocation from;
    from.descriptor = &source;
    from.key = sourceKey;
    CopyValueByType(from, d, key, l);
    placed = true;
  }

  // Descends into the object or list found at a path element; the copy goes to |d| under |key| or
  // is appended to |l|.
  template <class Get>
  void Descend(IBKey type, size_t i, Get get, ActionDescriptorFacade* d, IBKey key, ActionListFacade* l) {
    if (type == kIBTypeObject) {
      IBKey cls = 0;
      ActionDescriptorFacade inner = get.Object(cls);
      // The inner copy is created with the null class; the class read into |cls| is given back
      // when the copy is put into its parent.
      ActionDescriptorFacade copy = ActionDescriptorFacade::Create(kIBClassNull);
      WalkDescriptor(inner, copy, i + 1);
      if (d)
        d->PutObject(key, cls, copy);
      else
        l->AppendObject(cls, copy);
    } else if (type == kIBTypeList) {
      ActionListFacade inner = get.List();
      ActionListFacade copy = ActionListFacade::Create();
      WalkList(inner, copy, i + 1);
      if (d)
        d->PutList(key, copy);
      else
        l->AppendList(copy);
    } else {
      norvik::RequireFailed();
    }
  }

  void WalkDescriptor(const ActionDescriptorFacade& src, ActionDescriptorFacade& dst, size_t i) {
    const PathElement& e = path[i];
    bool last = i + 1 == path.size();
    for (IBKey key : src.GetKeys()) {
      ValueLocation here;
      here.descriptor = &src;
      here.key = key;
      // Keys off the path are copied whole, with everything below them; just the matching branch
      // is rebuilt level by level.
      if (placed || e.form != kIBFormProperty || key != e.key) {
        CopyValueByType(here, &dst, key, nullptr);
      } else if (last) {
        PlaceSource(&dst, key, nullptr);
      } else {
        struct {
          const ActionDescriptorFacade& d;
          IBKey k;
          ActionDescriptorFacade Object(IBKey& cls) { return d.GetObject(k, cls); }
          ActionListFacade List() { return d.GetList(k); }
        } get{src, key};
        Descend(src.GetType(key), i, get, &dst, key, nullptr);
      }
    }
    // A final property that the descriptor lacks is added at the end. A key missing earlier on the
    // path is not created: the tree is then copied as it was and |placed| stays false.
    if (!placed && last) PlaceSource(&dst, e.form == kIBFormProperty ? e.key : kIBClassNull, nullptr);
  }

  void WalkList(const ActionListFacade& src, ActionListFacade& dst, size_t i) {
    const PathElement& e = path[i];
    bool last = i + 1 == path.size();
    uint32_t n = src.GetCount();
    for (uint32_t k = 0; k < n; ++k) {
      ValueLocation here;
      here.list = &src;
      here.index = k;
      // The path counts from 1 and |k| from 0, so index 3 matches k = 2. Unlike a final property,
      // an index past the end adds nothing to the list.
      if (placed || e.form != kIBFormIndex || e.index != static_cast<int32_t>(k + 1)) {
        CopyValueByType(here, nullptr, 0, &dst);
      } else if (last) {
        PlaceSource(nullptr, 0, &dst);
      } else {
        struct {
          const ActionListFacade& l;
          uint32_t k;
          ActionDescriptorFacade Object(IBKey& cls) { return l.GetObject(k, cls); }
          ActionListFacade List() { return l.GetList(k); }
        } get{src, k};
        Descend(src.GetType(k), i, get, nullptr, 0, &dst);
      }
    }
  }
};

}  // namespace

void ReplaceValueAtPath(ActionDescriptorFacade& out, const ActionDescriptorFacade& result,
                        const std::vector<PathElement>& path, const ActionDescriptorFacade& source,
                        IBKey sourceKey, bool& placed) {
  // WalkDescriptor reads path[0] straight away, so an empty path must be stopped here.
  norvik::require(!path.empty());
  ActionDescriptorFacade copy = ActionDescriptorFacade::Create(kIBClassNull);
  Replacer r{path, source, sourceKey};
  r.WalkDescriptor(result, copy, 0);
  placed = r.placed;
  // |out| is assigned once the walk has finished reading |result|. The caller learns from |placed|
  // whether the copy really contains the source value.
  out = std::move(copy);
}

// ---- typed copies ----

void CopyValueByType(const ValueLocation& from, ActionDescriptorFacade* d, IBKey key, ActionListFacade* l) {
  // Needs one source and one destination. Should both of a pair be set, the descriptor is used and
  // the list ignored. |key| matters just for a descriptor; a list takes the value at its end, so
  // the order of calls becomes the order of items.
  norvik::require((from.descriptor || from.list) && (d || l));
  const ActionDescriptorFacade* sd = from.descriptor;
  const ActionListFacade* sl = from.list;
  // The stored type picks a matching getter and putter, because the facades have a separate pair
  // for each type.
  IBKey type = sd ? sd->GetType(from.key) : sl->GetType(from.index);
  IBKey a = 0, cls = 0;
  switch (type) {
    case kIBTypeClass:
    case kIBTypeGlobalClass: {
      IBKey c = sd ? sd->GetClass(from.key) : sl->GetClass(from.index);
      d ? d->PutClass(key, c) : l->AppendClass(c);
      break;
    }
    // The object is passed on whole, together with its class; its contents are not walked here.
    case kIBTypeObject:
    case kIBTypeGlobalObject: {
      ActionDescriptorFacade o = sd ? sd->GetObject(from.key, cls) : sl->GetObject(from.index, cls);
      d ? d->PutObject(key, cls, o) : l->AppendObject(cls, o);
      break;
    }
    // An alias is read and written as a path.
    case kIBTypePath:
    case kIBTypeAlias: {
      std::string p = sd ? sd->GetPath(from.key) : sl->GetPath(from.index);
      d ? d->PutPath(key, p) : l->AppendPath(p);
      break;
    }
    case kIBTypeText: {
      std::string s = sd ? sd->GetString(from.key) : sl->GetString(from.index);
      d ? d->PutString(key, s) : l->AppendString(s);
      break;
    }
    case kIBTypeUnitFloat: {
      // |a| receives the unit, which has to travel with the number; for enumerated values below it
      // carries the enumeration's type in the same way.
      double v = sd ? sd->GetUnitFloat(from.key, a) : sl->GetUnitFloat(from.index, a);
      d ? d->PutUnitFloat(key, a, v) : l->AppendUnitFloat(a, v);
      break;
    }
    case kIBTypeList: {
      ActionListFacade v = sd ? sd->GetList(from.key) : sl->GetList(from.index);
      d ? d->PutList(key, v) : l->AppendList(v);
      break;
    }
    case kIBTypeBoolean: {
      bool v = sd ? sd->GetBoolean(from.key) : sl->GetBoolean(from.index);
      d ? d->PutBoolean(key, v) : l->AppendBoolean(v);
      break;
    }
    // Kept apart from the 32-bit case: a value such as 3000000000 would not fit the int32_t used
    // there.
    case kIBTypeLargeInteger: {
      int64_t v = sd ? sd->GetInteger64(from.key) : sl->GetInteger64(from.index);
      d ? d->PutInteger64(key, v) : l->AppendInteger64(v);
      break;
    }
    case kIBTypeFloat: {
      double v = sd ? sd->GetFloat(from.key) : sl->GetFloat(from.index);
      d ? d->PutFloat(key, v) : l->AppendFloat(v);
      break;
    }
    case kIBTypeEnumerated: {
      IBKey v = sd ? sd->GetEnumerated(from.key, a) : sl->GetEnumerated(from.index, a);
      d ? d->PutEnumerated(key, a, v) : l->AppendEnumerated(a, v);
      break;
    }
    case kIBTypeInteger: {
      int32_t v = sd ? sd->GetInteger(from.key) : sl->GetInteger(from.index);
      d ? d->PutInteger(key, v) : l->AppendInteger(v);
      break;
    }
    case kIBTypeReference: {
      ActionReferenceFacade v = sd ? sd->GetReference(from.key) : sl->GetReference(from.index);
      d ? d->PutReference(key, v) : l->AppendReference(v);
      break;
    }
    case kIBTypeRawData: {
      std::string v = sd ? sd->GetData(from.key) : sl->GetData(from.index);
      d ? d->PutData(key, v) : l->AppendData(v);
      break;
    }
    // A type without a case throws with its code in the message, rather than leaving the value out
    // of the copy unnoticed.
    default:
      ThrowError("A value of type " + FourCharCodeToText(type) + " cannot be copied", kst::kErrorUnknown);
  }
}

}  // namespace ib
