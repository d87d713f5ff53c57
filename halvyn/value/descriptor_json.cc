// Descriptor JSON form in both directions and the text form of identifiers.
#include "descriptor_json.h"

#include <cmath>
#include <mutex>

#include "conversion_error.h"
#include "error_codes.h"
#include "host_glue.h"

namespace ib {
namespace {

using json::JsonKind;
using json::JsonProvider;

// Converts action descriptors, lists and references to JSON and back, and identifiers to text and
// back. Reading JSON, one template picks the host type from the JSON kind, or from marker members
// such as "_unit" and "_ref", and stores it through a sink for a descriptor key or a list element.
// Writing JSON, a second template switches on the host type, reads through a source and writes
// through a map or list adapter. Both directions recurse through the public functions and pass a
// depth along, which bounds the nesting. The only state kept between calls is the cached
// "jsonNull" identifier.
constexpr IBKey K(const char (&s)[5]) { return IB_FOURCC(s[0], s[1], s[2], s[3]); }

// Throws ConversionError once depth passes the limit; a depth equal to the limit is still
// accepted. The recursive functions call it on entry, so deep input ends in an exception rather
// than an exhausted stack.
void CheckDepth(int depth) {
  if (depth > kMaxDescriptorDepth)
    norvik::cef::ThrowConversionError("The descriptor nests deeper than " +
                                      std::to_string(kMaxDescriptorDepth) + " levels");
}

std::string StringMember(const JsonProvider& p, const char* key) { return p.GetMapItem(key)->GetString(); }
// Goes through StringToID, so a member may hold either a string name or the "$" form of a
// four-character code.
IBKey IdMember(const JsonProvider& p, const char* key) { return StringToID(StringMember(p, key)); }
int32_t IntMember(const JsonProvider& p, const char* key) { return p.GetMapItem(key)->GetInteger(); }

// Identifiers are unsigned 32-bit: read the number whole rather than as a signed integer.
uint32_t IdentifierMember(const JsonProvider& p, const char* key) {
  // Fractions are dropped before the range test, so 7.9 gives 7 and -0.5 gives 0.
  double d = std::trunc(p.GetMapItem(key)->GetNumber());
  // Written as a negated "in range" test so that NaN, which fails both comparisons, is refused
  // too. It must stay ahead of the cast, since converting an out-of-range double to an integer is
  // undefined.
  if (!(d >= 0 && d <= 4294967295.0))
    ThrowError("The identifier " + std::to_string(d) + " is outside the range 0 to 4294967295",
               kst::kErrorIncorrectArguments);
  return static_cast<uint32_t>(d);
}

}  // namespace

// Gives "$" plus the four bytes, highest byte first, without padding: the code 'abc ' becomes
// "$abc". TextToFourCharCode puts the trailing spaces back.
std::string FourCharCodeToText(IBKey id) {
  char bytes[4] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                   static_cast<char>(id)};
  std::string text(bytes, 4);
  // Cuts at the first zero byte; with none, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Only text with a byte of 0x80 or above needs converting, as ASCII is the same in Windows-1252
  // and UTF-8. The cast matters where char is signed, because such bytes would otherwise compare
  // as negative.
  bool high = false;
  for (char c : text) high = high || static_cast<uint8_t>(c) >= 0x80;
  if (high) text = norvik::Windows1252ToUtf8(text.c_str());
  return "$" + text;
}

// Returns false and leaves id untouched when the text is not in "$" form, which lets StringToID
// try it as a string name instead.
bool TextToFourCharCode(const std::string& text, IBKey& id) {
  if (text.empty() || text[0] != '$') return false;
  std::string rest = text.substr(1);
  bool high = false;
  for (char c : rest) high = high || static_cast<uint8_t>(c) >= 0x80;
  if (high) {
    // The length is tested after conversion because a character that is one byte in Windows-1252
    // takes two or three in UTF-8. Four accented letters are eight bytes or so here, yet still fit
    // a code.
    rest = norvik::Utf8ToWindows1252(rest.c_str());
    if (rest.size() > 4) return false;
  }
  // Pads short text with spaces and cuts ASCII text to four characters: "$ab" gives 'ab  ' and
  // "$abcdef" gives 'abcd'.
  rest.resize(4, ' ');
  id = IB_FOURCC(rest[0], rest[1], rest[2], rest[3]);
  return true;
}

// Prefers the registered string name and falls back to the "$" form when there is none. StringToID
// accepts both.
std::string IDToString(IBKey id) {
  std::string text = TypeIDToStringID(id);
  return text.empty() ? FourCharCodeToText(id) : text;
}

// Null and empty text give 0 without asking the host. The "$" form is decoded locally; other text
// is looked up as a string name.
IBKey StringToID(const char* text) {
  if (!text || !*text) return 0;
  IBKey id = 0;
  if (TextToFourCharCode(text, id)) return id;
  return StringIDToTypeID(text);
}

// The class that stands for JSON null inside descriptors: WriteValue stores it for a null, and
// WriteHostValue turns it back into one. It is looked up on the first call and then reused;
// call_once keeps that first lookup to a single thread.
IBKey JsonNullClass() {
  static std::once_flag once;
  static IBKey id = 0;
  std::call_once(once, [] { id = StringIDToTypeID("jsonNull"); });
  return id;
}

// ---- JSON → host ----

void DescriptorFromProvider(ActionDescriptorFacade& holder, const JsonProvider& provider) {
  norvik::require(provider.GetType() == JsonKind::Object);
  // The root class goes to Create, while nested objects are created with the null class and get
  // theirs when they are put into their parent.
  IBKey cls = provider.HasKey("_obj") ? IdMember(provider, "_obj") : kIBClassNull;
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(cls);
  FillDescriptorFromProvider(d, provider, 0);
  // The holder is assigned last, so a conversion that throws part way leaves its previous content
  // in place.
  holder = std::move(d);
}

void FillDescriptorFromProvider(ActionDescriptorFacade& descriptor, const JsonProvider& provider, int depth) {
  CheckDepth(depth);
  norvik::require(provider.GetType() == JsonKind::Object);
  for (const std::string& key : provider.GetKeys()) {
    // "_obj" names the class and has already been read by the caller; without this skip it would
    // also be stored as an ordinary property.
    if (key == "_obj") continue;
    WriteValueToDescriptorKey(descriptor, StringToID(key), *provider.GetMapItem(key.c_str()), depth + 1);
  }
}

// The object cases shared by descriptor keys and list elements; |put| stores the made value.
template <class Sink>
void WriteObject(const JsonProvider& p, Sink& sink, int depth) {
  // The order of these tests decides mixed objects. "_ref" has to come before "_enum", because an
  // enumerated reference such as {"_ref":"layer","_enum":"ordinal","_value":"targetEnum"} carries
  // both and would otherwise be stored as a plain enumerated value.
  if (p.HasKey("_unit")) {
    sink.UnitFloat(IdMember(p, "_unit"), p.GetMapItem("_value")->GetNumber());
  } else if (p.HasKey("_ref")) {
    ActionReferenceFacade r;
    ReferenceFromProvider(r, p);
    sink.Reference(r);
  } else if (p.HasKey("_enum")) {
    sink.Enumerated(IdMember(p, "_enum"), IdMember(p, "_value"));
  } else if (p.HasKey("_path")) {
    sink.Path(StringMember(p, "_path"));
  } else if (p.HasKey("_class")) {
    sink.Class(IdMember(p, "_class"));
  } else {
    // An object without "_obj" gets the null class. With "_value" present, the properties come
    // from that nested object and the other members are ignored; otherwise they come from the
    // object itself. The depth is passed on unchanged because FillDescriptorFromProvider adds one
    // for each value.
    IBKey cls = p.HasKey("_obj") ? IdMember(p, "_obj") : kIBClassNull;
    ActionDescriptorFacade inner = ActionDescriptorFacade::Create(kIBClassNull);
    if (p.HasKey("_value"))
      FillDescriptorFromProvider(inner, *p.GetMapItem("_value"), depth);
    else
      FillDescriptorFromProvider(inner, p, depth);
    sink.Object(cls, inner);
  }
}

template <class Sink>
void WriteValue(const JsonProvider& p, Sink& sink, int depth) {
  CheckDepth(depth);
  switch (p.GetType()) {
    case JsonKind::Object:
      WriteObject(p, sink, depth);
      break;
    case JsonKind::Array: {
      ActionListFacade list = ActionListFacade::Create();
      size_t n = p.GetSize();
      // Elements are written one level deeper than the array, so arrays nested in arrays also
      // reach the depth limit.
      for (size_t i = 0; i < n; ++i) WriteValueToList(list, *p.GetListItem(i), depth + 1);
      sink.List(list);
      break;
    }
    case JsonKind::String:
      sink.String(p.GetString());
      break;
    case JsonKind::Number:
      // JSON numbers are stored as floats, whole ones included, so an integer written out by
      // WriteHostValue comes back as a float.
      sink.Float(p.GetNumber());
      break;
    case JsonKind::Boolean:
      sink.Boolean(p.GetBool());
      break;
    case JsonKind::Null:
      // Null is kept as a class value rather than dropped, so the key or list position survives.
      sink.Class(JsonNullClass());
      break;
  }
}

namespace {

// Stores converted values under one fixed key. WriteValue and WriteObject call these methods by
// name, so KeySink and ListSink must offer the same set. It borrows the descriptor and must not
// outlive it.
struct KeySink {
  ActionDescriptorFacade& d;
  IBKey key;
  void UnitFloat(IBKey unit, double v) { d.PutUnitFloat(key, unit, v); }
  void Reference(const ActionReferenceFacade& r) { d.PutReference(key, r); }
  void Enumerated(IBKey type, IBKey value) { d.PutEnumerated(key, type, value); }
  void Path(const std::string& path) { d.PutPath(key, path); }
  void Class(IBKey cls) { d.PutClass(key, cls); }
  void Object(IBKey cls, const ActionDescriptorFacade& o) { d.PutObject(key, cls, o); }
  void List(const ActionListFacade& l) { d.PutList(key, l); }
  void String(const std::string& s) { d.PutString(key, s); }
  void Float(double v) { d.PutFloat(key, v); }
  void Boolean(bool b) { d.PutBoolean(key, b); }
};

// Appends instead of storing by key, so list order is simply the order of the calls.
struct ListSink {
  ActionListFacade& l;
  void UnitFloat(IBKey unit, double v) { l.AppendUnitFloat(unit, v); }
  void Reference(const ActionReferenceFacade& r) { l.AppendReference(r); }
  void Enumerated(IBKey type, IBKey value) { l.AppendEnumerated(type, value); }
  void Path(const std::string& path) { l.AppendPath(path); }
  void Class(IBKey cls) { l.AppendClass(cls); }
  void Object(IBKey cls, const ActionDescriptorFacade& o) { l.AppendObject(cls, o); }
  void List(const ActionListFacade& x) { l.AppendList(x); }
  void String(const std::string& s) { l.AppendString(s); }
  void Float(double v) { l.AppendFloat(v); }
  void Boolean(bool b) { l.AppendBoolean(b); }
};

}  // namespace

void WriteValueToDescriptorKey(ActionDescriptorFacade& descriptor, IBKey key, const JsonProvider& value,
                               int depth) {
  KeySink sink{descriptor, key};
  WriteValue(value, sink, depth);
}

void WriteValueToList(ActionListFacade& list, const JsonProvider& value, int depth) {
  ListSink sink{list};
  WriteValue(value, sink, depth);
}

// Accepts both shapes that WriteReferenceJson produces: a single element given directly, or a
// "_ref" array whose elements are added in array order. As with descriptors, the holder is
// replaced only once the whole reference has been built.
void ReferenceFromProvider(ActionReferenceFacade& holder, const JsonProvider& provider) {
  norvik::require(provider.GetType() == JsonKind::Object);
  ActionReferenceFacade r = ActionReferenceFacade::Create();
  std::unique_ptr<JsonProvider> ref = provider.HasKey("_ref") ? provider.GetMapItem("_ref") : nullptr;
  if (ref && ref->GetType() == JsonKind::Array) {
    size_t n = ref->GetSize();
    for (size_t i = 0; i < n; ++i) AddReferenceElement(r, *ref->GetListItem(i));
  } else {
    AddReferenceElement(r, provider);
  }
  holder = std::move(r);
}

// Adds one element, its form chosen by the first marker found in the order tested here. An object
// with none of the markers adds nothing.
void AddReferenceElement(ActionReferenceFacade& reference, const JsonProvider& e) {
  norvik::require(e.GetType() == JsonKind::Object);
  // Read on demand rather than up front, because a "_property" element may have no "_ref" or a
  // null one.
  auto cls = [&] { return IdMember(e, "_ref"); };
  if (e.HasKey("_enum")) {
    // Reading the class in its own statement fixes the order: C++ does not define which call
    // argument is evaluated first, so a bad "_ref" is reported before a bad value.
    IBKey c = cls();
    reference.PutEnumerated(c, IdMember(e, "_enum"), IdMember(e, "_value"));
  } else if (e.HasKey("_id")) {
    IBKey c = cls();
    reference.PutIdentifier(c, IdentifierMember(e, "_id"));
  } else if (e.HasKey("_index")) {
    IBKey c = cls();
    reference.PutIndex(c, IntMember(e, "_index"));
  } else if (e.HasKey("_property")) {
    bool nullRef = !e.HasKey("_ref") || e.GetMapItem("_ref")->GetType() == JsonKind::Null;
    // A property without a class, or with a null one, gets the class 'Prpr'.
    IBKey c = nullRef ? K("Prpr") : cls();
    reference.PutProperty(c, IdMember(e, "_property"));
  } else if (e.HasKey("_name")) {
    IBKey c = cls();
    reference.PutName(c, StringMember(e, "_name"));
  } else if (e.HasKey("_offset")) {
    IBKey c = cls();
    reference.PutOffset(c, IntMember(e, "_offset"));
  } else if (e.HasKey("_ref")) {
    // "_ref" alone refers to the class itself. This test must stay last, since the other forms
    // normally carry "_ref" as well.
    reference.PutClass(cls());
  }
}

ActionDescriptorFacade ActionDescriptorFacade::FromJsonValue(const json::JsonValue& value) {
  ActionDescriptorFacade d;
  // The temporary provider lives until the end of this full expression, which covers the whole
  // conversion.
  DescriptorFromProvider(d, *json::MakeJsonValueProvider(value));
  return d;
}

ActionReferenceFacade ReferenceFromJsonValue(const json::JsonValue& value) {
  ActionReferenceFacade r;
  ReferenceFromProvider(r, *json::MakeJsonValueProvider(value));
  return r;
}

// ---- host → JSON ----

void WriteClassKey(IBKey cls, json::JsonConsumerMap& map) {
  // The null class is left out; on reading, a missing "_obj" gives the null class again.
  if (cls != kIBClassNull) map.PutString("_obj", IDToString(cls).c_str());
}

namespace {

template <class Out>
void WriteIdPair(Out& out, const char* a, IBKey x, const char* b, IBKey y) {
  out.PutString(a, IDToString(x).c_str());
  out.PutString(b, IDToString(y).c_str());
}

// Writes the value of |type| read by |get| (a descriptor key or a list element) to a map key or list.
template <class Source, class Put>
void WriteHostValue(IBKey type, const Source& src, Put& put, int depth) {
  CheckDepth(depth);
  switch (type) {
    case kIBTypeClass:
    case kIBTypeGlobalClass: {
      IBKey cls = src.Class();
      if (cls == JsonNullClass())
        put.Null();
      else
        put.Map()->PutString("_class", IDToString(cls).c_str());
      break;
    }
    case kIBTypeObject: {
      IBKey cls = 0;
      // Object fills in cls as it returns the descriptor, so this has to run before WriteClassKey.
      // The class and the properties then share one map.
      ActionDescriptorFacade o = src.Object(cls);
      auto m = put.Map();
      WriteClassKey(cls, *m);
      WriteDescriptorProperties(o, *m, depth + 1);
      break;
    }
    case kIBTypePath:
    // An alias is written just like a path, so it reads back as a path.
    case kIBTypeAlias:
      put.Map()->PutString("_path", src.Path().c_str());
      break;
    case kIBTypeText:
      put.String(src.String());
      break;
    case kIBTypeUnitFloat: {
      IBKey unit = 0;
      double v = src.UnitFloat(unit);
      auto m = put.Map();
      m->PutString("_unit", IDToString(unit).c_str());
      m->PutNumber("_value", v);
      break;
    }
    case kIBTypeList: {
      ActionListFacade l = src.List();
      auto out = put.List();
      uint32_t n = l.GetCount();
      for (uint32_t i = 0; i < n; ++i) ReadListItemToConsumer(l, i, *out, depth + 1);
      break;
    }
    case kIBTypeBoolean:
      put.Bool(src.Boolean());
      break;
    case kIBTypeLargeInteger:
      // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 is written as
      // 9007199254740992.
      put.Number(static_cast<double>(src.Integer64()));
      break;
    case kIBTypeFloat:
      put.Number(src.Float());
      break;
    case kIBTypeEnumerated: {
      IBKey t = 0;
      IBKey v = src.Enumerated(t);
      auto m = put.Map();
      WriteIdPair(*m, "_enum", t, "_value", v);
      break;
    }
    case kIBTypeInteger:
      put.Integer(src.Integer());
      break;
    case kIBTypeReference: {
      ActionReferenceFacade r = src.Reference();
      WriteReferenceJson(r, *put.Map());
      break;
    }
    // In a map the key is then absent; in a list the later elements move up, so JSON positions can
    // differ from host indexes.
    default:
      break;  // no JSON form: the value is left out
  }
}

// Typed reads of one descriptor key. It holds a reference to the descriptor, so it is built for a
// single WriteHostValue call and not kept.
struct KeySource {
  const ActionDescriptorFacade& d;
  IBKey key;
  IBKey Class() const { return d.GetClass(key); }
  ActionDescriptorFacade Object(IBKey& cls) const { return d.GetObject(key, cls); }
  std::string Path() const { return d.GetPath(key); }
  std::string String() const { return d.GetString(key); }
  double UnitFloat(IBKey& unit) const { return d.GetUnitFloat(key, unit); }
  ActionListFacade List() const { return d.GetList(key); }
  bool Boolean() const { return d.GetBoolean(key); }
  int64_t Integer64() const { return d.GetInteger64(key); }
  double Float() const { return d.GetFloat(key); }
  IBKey Enumerated(IBKey& type) const { return d.GetEnumerated(key, type); }
  int32_t Integer() const { return d.GetInteger(key); }
  ActionReferenceFacade Reference() const { return d.GetReference(key); }
};

// The list counterpart of KeySource; the method names must match because WriteHostValue is
// instantiated with both.
struct IndexSource {
  const ActionListFacade& l;
  uint32_t i;
  IBKey Class() const { return l.GetClass(i); }
  ActionDescriptorFacade Object(IBKey& cls) const { return l.GetObject(i, cls); }
  std::string Path() const { return l.GetPath(i); }
  std::string String() const { return l.GetString(i); }
  double UnitFloat(IBKey& unit) const { return l.GetUnitFloat(i, unit); }
  ActionListFacade List() const { return l.GetList(i); }
  bool Boolean() const { return l.GetBoolean(i); }
  int64_t Integer64() const { return l.GetInteger64(i); }
  double Float() const { return l.GetFloat(i); }
  IBKey Enumerated(IBKey& type) const { return l.GetEnumerated(i, type); }
  int32_t Integer() const { return l.GetInteger(i); }
  ActionReferenceFacade Reference() const { return l.GetReference(i); }
};

// Owns its key text because IDToString returns a temporary, while the methods below need the
// characters for as long as the adapter is used.
struct MapPut {
  json::JsonConsumerMap& m;
  std::string key;
  void Null() { m.PutNull(key.c_str()); }
  void Bool(bool b) { m.PutBool(key.c_str(), b); }
  void Integer(int32_t i) { m.PutInteger(key.c_str(), i); }
  void Number(double d) { m.PutNumber(key.c_str(), d); }
  void String(const std::string& s) { m.PutString(key.c_str(), s.c_str()); }
  std::unique_ptr<json::JsonConsumerMap> Map() { return m.PutMap(key.c_str()); }
  std::unique_ptr<json::JsonConsumerList> List() { return m.PutList(key.c_str()); }
};

struct ListPut {
  json::JsonConsumerList& l;
  void Null() { l.PutNull(); }
  void Bool(bool b) { l.PutBool(b); }
  void Integer(int32_t i) { l.PutInteger(i); }
  void Number(double d) { l.PutNumber(d); }
  void String(const std::string& s) { l.PutString(s.c_str()); }
  std::unique_ptr<json::JsonConsumerMap> Map() { return l.PutMap(); }
  std::unique_ptr<json::JsonConsumerList> List() { return l.PutList(); }
};

// Writes one link of a reference and does not follow its container; WriteReferenceJson does that.
// A form not listed here leaves just "_ref", which AddReferenceElement reads as a class reference.
void WriteReferenceElementJson(const ActionReferenceFacade& r, json::JsonConsumerMap& m) {
  m.PutString("_ref", IDToString(r.GetDesiredClass()).c_str());
  switch (r.GetForm()) {
    case kIBFormEnumerated: {
      IBKey t = 0;
      IBKey v = r.GetEnumerated(t);
      WriteIdPair(m, "_enum", t, "_value", v);
      break;
    }
    case kIBFormIdentifier: {
      uint32_t id = r.GetIdentifier();
      // PutInteger takes a signed 32-bit value, so larger identifiers go out as doubles:
      // 3000000000 would otherwise turn into -1294967296. IdentifierMember reads either form back.
      if (id > INT32_MAX)
        m.PutNumber("_id", static_cast<double>(id));
      else
        m.PutInteger("_id", static_cast<int32_t>(id));
      break;
    }
    case kIBFormIndex:
      m.PutInteger("_index", r.GetIndex());
      break;
    case kIBFormName:
      m.PutString("_name", r.GetName().c_str());
      break;
    case kIBFormProperty:
      m.PutString("_property", IDToString(r.GetProperty()).c_str());
      break;
    case kIBFormOffset:
      m.PutInteger("_offset", r.GetOffset());
      break;
    default:
      break;
  }
}

}  // namespace

void ReadDescriptorKeyToConsumer(const ActionDescriptorFacade& descriptor, IBKey key,
                                 json::JsonConsumerMap& map, int depth) {
  MapPut put{map, IDToString(key)};
  WriteHostValue(descriptor.GetType(key), KeySource{descriptor, key}, put, depth);
}

void ReadListItemToConsumer(const ActionListFacade& list, uint32_t index, json::JsonConsumerList& out,
                            int depth) {
  ListPut put{out};
  WriteHostValue(list.GetType(index), IndexSource{list, index}, put, depth);
}

void WriteDescriptorProperties(const ActionDescriptorFacade& descriptor, json::JsonConsumerMap& map,
                               int depth) {
  CheckDepth(depth);
  // Keys keep the depth of their descriptor; the level is added where WriteHostValue enters a
  // nested object or list.
  for (IBKey key : descriptor.GetKeys()) ReadDescriptorKeyToConsumer(descriptor, key, map, depth);
}

// A reference without a container is written flat into the map. Otherwise "_ref" becomes an array
// from the reference itself outwards, for example
// {"_ref":[{"_ref":"layer","_id":5},{"_ref":"document","_id":1}]}.
void WriteReferenceJson(const ActionReferenceFacade& reference, json::JsonConsumerMap& map) {
  ActionReferenceFacade container = reference.GetContainer();
  if (container.IsEmpty()) {
    WriteReferenceElementJson(reference, map);
    return;
  }
  auto list = map.PutList("_ref");
  WriteReferenceElementJson(reference, *list->PutMap());
  // Here the depth limit bounds the length of the container chain. The reference itself counts as
  // one, so the first container is checked as 2.
  int elements = 1;
  while (!container.IsEmpty()) {
    CheckDepth(++elements);
    WriteReferenceElementJson(container, *list->PutMap());
    container = container.GetContainer();
  }
}

void DescriptorToJson(const ActionDescriptorFacade& descriptor, json::JsonConsumer& consumer) {
  // An empty descriptor returns before RootMap is called, so the consumer is left untouched.
  if (descriptor.IsEmpty()) return;
  json::JsonConsumerMap& root = consumer.RootMap();
  WriteClassKey(descriptor.GetDescriptorClass(), root);
  WriteDescriptorProperties(descriptor, root, 0);
}

void ReferenceToJson(const ActionReferenceFacade& reference, json::JsonConsumer& consumer) {
  if (reference.IsEmpty()) return;
  WriteReferenceJson(reference, consumer.RootMap());
}

void DescriptorToJsonValue(const ActionDescriptorFacade& descriptor, json::JsonValue& out) {
  DescriptorToJson(descriptor, *json::MakeJsonValueConsumer(out));
}

void ReferenceToJsonValue(const ActionReferenceFacade& reference, json::JsonValue& out) {
  ReferenceToJson(reference, *json::MakeJsonValueConsumer(out));
}

// The consumer writes into the dictionary that is then returned; the returned reference keeps it
// alive after the wrapper is gone. An empty reference gives an empty dictionary, not null.
CefRefPtr<CefDictionaryValue> ReferenceToCefDictionary(const ActionReferenceFacade& reference) {
  CheckedCefDictionary dictionary = CheckedCefDictionary::New();
  ReferenceToJson(reference, *json::MakeCefConsumer(dictionary));
  return dictionary.Get();
}

// The text is built in full before anything reaches the stream, so a conversion that throws leaves
// no partial JSON in the output.
void WriteDescriptorJsonText(const ActionDescriptorFacade& descriptor, std::ostream& out, bool pretty) {
  json::JsonValue v;
  DescriptorToJsonValue(descriptor, v);
  std::string text;
  v.ToString(text, pretty);
  out << text;
}

void WriteReferenceJsonText(const ActionReferenceFacade& reference, std::ostream& out, bool pretty) {
  json::JsonValue v;
  ReferenceToJsonValue(reference, v);
  std::string text;
  v.ToString(text, pretty);
  out << text;
}

}  // namespace ib
