// Reader and writer of the action stream.
#include "action_stream.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "v8_reads.h"

using norvik::cef::CheckConversionDepth;
using norvik::cef::ThrowConversionError;
using halvyn_value::ReadHas;
using halvyn_value::ReadKeys;
using halvyn_value::ReadLength;
using halvyn_value::ReadValue;

namespace {

// Converts between the binary action stream and JavaScript objects that carry reserved keys.
// Reader walks the bytes recursively: a tag picks the branch, descriptors and lists read their
// children one level deeper, and a reference is a flat run of elements closed by an end form. The
// bytes left and the table of numbered identifiers are shared by the whole walk, so reads must
// follow stream order. Writer goes the other way and picks each tag from the value's type or its
// reserved keys. The free functions enter the V8 context, set the starting depth and fetch typed
// keys for Writer.
enum Tag : uint8_t {
  kDescriptor = 0,
  kList = 1,
  kReference = 2,
  kInteger = 3,
  kLargeInteger = 4,
  kDouble = 5,
  kBoolean = 6,
  kString = 7,
  kEnumerated = 8,
  kUnitDouble = 9,
  kPath = 10,
  kClass = 11,
  kNoValue = 12,
};

// One of these precedes each element of a reference. A reference carries no element count, so
// kFormEnd is what stops the reader's loop.
enum Form : uint8_t {
  kFormEnd = 50,
  kFormClass = 51,
  kFormEnumerated = 52,
  kFormIdentifier = 53,
  kFormIndex = 54,
  kFormName = 55,
  kFormOffset = 56,
  kFormProperty = 57,
};

// The smallest entry of a descriptor: a 5-byte identifier and a tag.
constexpr size_t kMinEntryBytes = 6;

// The offending byte as one character; NUL, controls and bytes of 0x80 and above as \xNN so the
// text stays printable and valid UTF-8.
std::string ByteText(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  const char digits[] = "0123456789abcdef";
  return {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

void Set(CefRefPtr<CefV8Value> object, const std::string& key, CefRefPtr<CefV8Value> value) {
  if (!value || !object->SetValue(key, value, V8_PROPERTY_ATTRIBUTE_NONE))
    ThrowConversionError("Cef API failure");
}

class Reader {
 public:
  // The size is counted from the stream's current position, because left_ starts there and every
  // count is tested against it.
  Reader(norvik::serialize::SerializeReadStream& stream, size_t size) : in_(stream), left_(size) {}

  CefRefPtr<CefV8Value> Stream(int depth) {
    // Text() takes strings by pointer instead of copying them, so a stream without that ability is
    // refused before anything is read.
    halvyn_value::Require(in_.SupportsStringPtr());
    halvyn_value::Require(Int32() == 1);
    uint8_t kind = Byte();
    if (kind == kDescriptor) return Descriptor(depth);
    // Only a descriptor or a reference can be the root. The other tags are valid for nested values
    // but fail here.
    halvyn_value::Require(kind == kReference);
    return Reference();
  }

 private:
  // Every read goes through these so the bytes left are known before a count is trusted.
  void Consume(size_t n) {
    halvyn_value::Require(n <= left_);
    // The check above keeps this unsigned subtraction from wrapping to a huge remainder, which
    // would let any later count pass.
    left_ -= n;
  }
  uint8_t Byte() {
    uint8_t v = in_.ReadByte();
    Consume(1);
    return v;
  }
  int32_t Int32() {
    int32_t v = in_.ReadInt32();
    Consume(4);
    return v;
  }
  uint32_t UInt32() {
    uint32_t v = in_.ReadUInt32();
    Consume(4);
    return v;
  }
  int64_t Int64() {
    int64_t v = in_.ReadInt64();
    Consume(8);
    return v;
  }
  double Double() {
    double v = in_.ReadDouble();
    Consume(8);
    return v;
  }
  std::string_view Text() {
    norvik::StringSpan s = in_.ReadStringPtr();
    // The 4 is the length prefix in front of the characters. The view returned below points into
    // the stream's own bytes, so it is valid only as long as they are.
    Consume(4 + s.length);
    return s.data ? std::string_view(s.data, s.length) : std::string_view();
  }
  // Reads an element count and refuses one that the remaining bytes cannot hold, given the
  // smallest size of an element. With 17 bytes left after the count and 6 bytes per entry, 2
  // passes and 3 fails. Dividing left_ avoids the overflow that n * min_bytes could cause.
  uint32_t Count(size_t min_bytes) {
    uint32_t n = UInt32();
    halvyn_value::Require(n <= left_ / min_bytes);
    return n;
  }

  // Reads a text in one of three forms: a number defined earlier, an inline string, or a number
  // with its string, which also defines it. A definition must come before its first use in the
  // stream, so callers may not reorder or skip identifier reads.
  std::string_view Identifier() {
    uint8_t variation = Byte();
    switch (variation) {
      case 1: {
        uint32_t id = UInt32();
        if (id == 0) ThrowConversionError("Invalid string identifier (0)");
        auto it = ids_.find(id);
        if (it == ids_.end()) {
          // The number is shown as signed, so 4294967295 appears as -1 in the message.
          ThrowConversionError("Missing string definition for identifier: " +
                               std::to_string(static_cast<int32_t>(id)));
        }
        return it->second;
      }
      case 2:
        return Text();
      case 3: {
        uint32_t id = UInt32();
        if (id == 0) ThrowConversionError("Invalid string identifier (0)");
        std::string_view text = Text();
        // emplace leaves an existing entry alone and reports false, so defining the same number
        // twice fails instead of changing what later uses mean.
        halvyn_value::Require(ids_.emplace(id, text).second);
        return text;
      }
      default:
        ThrowConversionError("Unknown string variation: " + ByteText(variation));
    }
  }
  static CefRefPtr<CefV8Value> String(std::string_view text) {
    return CefV8Value::CreateString(std::string(text));
  }
  static CefRefPtr<CefV8Value> NewObject() {
    CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
    halvyn_value::Require(o != nullptr);
    return o;
  }

  // Reads the class, the entry count and then key and value pairs. The depth check comes first, so
  // deep nesting is stopped before another object is made or the recursion goes on.
  CefRefPtr<CefV8Value> Descriptor(int depth) {
    CheckConversionDepth(depth);
    CefRefPtr<CefV8Value> object = NewObject();
    std::string_view cls = Identifier();
    // An empty class or "null" leaves "_obj" out. Writer puts "null" back when the key is absent,
    // so a descriptor without a class survives a round trip.
    if (!cls.empty() && cls != "null") Set(object, "_obj", String(cls));
    uint32_t count = Count(kMinEntryBytes);
    for (uint32_t k = 0; k < count; ++k) {
      std::string key(Identifier());
      // A null pointer here means the value was skipped: its key has been consumed, but no
      // property is made. A JavaScript null is a real object pointer and is stored.
      if (CefRefPtr<CefV8Value> v = Value(depth + 1)) Set(object, key, v);
    }
    return object;
  }

  // The minimum of one byte per element is the tag, which even a skipped value has. It also bounds
  // the array's length by the bytes left before the array is created.
  CefRefPtr<CefV8Value> List(int depth) {
    CheckConversionDepth(depth);
    uint32_t count = Count(1);
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(count));
    halvyn_value::Require(array != nullptr);
    for (uint32_t k = 0; k < count; ++k) {
      CefRefPtr<CefV8Value> v = Value(depth + 1);
      // A skipped value still uses up its index. In a list of 3 whose second value is skipped,
      // slots 0 and 2 are set and slot 1 stays empty.
      if (v && !array->SetValue(static_cast<int>(k), v)) ThrowConversionError("Cef API failure");
    }
    return array;
  }

  // Builds the two-key objects for enumerated and unit values. A null second value, from a failed
  // creation, makes Set throw.
  CefRefPtr<CefV8Value> Pair(const char* first, std::string_view a, const char* second,
                             CefRefPtr<CefV8Value> b) {
    CefRefPtr<CefV8Value> o = NewObject();
    Set(o, first, String(a));
    Set(o, second, b);
    return o;
  }

  // Null for a value that is skipped (tag 12).
  CefRefPtr<CefV8Value> Value(int depth) {
    uint8_t tag = Byte();
    switch (tag) {
      case kDescriptor:
        return Descriptor(depth);
      case kList:
        return List(depth);
      case kReference:
        return Reference();
      case kInteger:
        return CefV8Value::CreateInt(Int32());
      case kLargeInteger: {
        int64_t v = Int64();
        // Values in the int32 range become ints and others become doubles: 5 stays an int, while
        // 3000000000 becomes a double. Beyond 2^53 the conversion can round, so 9007199254740993
        // becomes 9007199254740992.
        if (v >= INT32_MIN && v <= INT32_MAX) return CefV8Value::CreateInt(static_cast<int32_t>(v));
        return CefV8Value::CreateDouble(static_cast<double>(v));
      }
      case kDouble:
        return CefV8Value::CreateDouble(Double());
      case kBoolean: {
        uint8_t b = Byte();
        // Only 0 and 1 are accepted, which matches the two bytes that Writer produces.
        if (b > 1) ThrowConversionError("Unknown boolean value encountered: " + ByteText(b));
        return CefV8Value::CreateBool(b == 1);
      }
      case kString:
        return String(Identifier());
      case kEnumerated: {
        // The type precedes the value in the stream. Each is read in its own statement because the
        // order of evaluation of function arguments is not fixed in C++.
        std::string_view type = Identifier();
        if (type.empty()) ThrowConversionError("Missing identifier for an enumerated type");
        std::string_view value = Identifier();
        if (value.empty()) ThrowConversionError("Missing identifier for an enumerated value");
        return Pair("_enum", type, "_value", String(value));
      }
      case kUnitDouble: {
        std::string_view unit = Identifier();
        halvyn_value::Require(!unit.empty());
        return Pair("_unit", unit, "_value", CefV8Value::CreateDouble(Double()));
      }
      case kPath: {
        // Kept in its path form so that writing it back gives a path again.
        CefRefPtr<CefV8Value> o = NewObject();
        Set(o, "_path", String(Identifier()));
        return o;
      }
      case kClass: {
        std::string_view cls = Identifier();
        // This class name stands for JavaScript null, which has no tag of its own. Writer emits
        // the same pair for null and refuses the name as an ordinary "_class".
        if (cls == "jsonNull") return CefV8Value::CreateNull();
        CefRefPtr<CefV8Value> o = NewObject();
        Set(o, "_class", String(cls));
        return o;
      }
      case kNoValue:
        return nullptr;
      default:
        ThrowConversionError("Unknown value type encountered: " + ByteText(tag));
    }
  }

  // Reads the part of an element after its form byte. The class comes first in every form and is
  // stored as "_ref"; the form then decides which further keys are set. No nested values are read
  // here, so references need no depth.
  CefRefPtr<CefV8Value> Element(uint8_t form) {
    std::string_view cls = Identifier();
    CefRefPtr<CefV8Value> e = NewObject();
    Set(e, "_ref", String(cls));
    switch (form) {
      case kFormClass:
        break;
      case kFormEnumerated: {
        std::string_view type = Identifier();
        if (type.empty()) ThrowConversionError("Missing value for enum type in reference");
        std::string_view value = Identifier();
        if (value.empty()) ThrowConversionError("Missing value for enum value in reference");
        Set(e, "_enum", String(type));
        Set(e, "_value", String(value));
        break;
      }
      case kFormIdentifier:
        // Identifiers are unsigned, so 4294967295 stays positive. Index and offset are read as
        // signed and can be negative.
        Set(e, "_id", CefV8Value::CreateUInt(UInt32()));
        break;
      case kFormIndex:
        Set(e, "_index", CefV8Value::CreateInt(Int32()));
        break;
      case kFormName: {
        std::string_view name = Identifier();
        if (name.empty()) ThrowConversionError("Missing name value for action reference");
        Set(e, "_name", String(name));
        break;
      }
      case kFormOffset:
        Set(e, "_offset", CefV8Value::CreateInt(Int32()));
        break;
      case kFormProperty: {
        std::string_view property = Identifier();
        if (property.empty()) ThrowConversionError("Missing value for property in reference");
        Set(e, "_property", String(property));
        break;
      }
      default:
        ThrowConversionError("Unknown action descriptor form: " + ByteText(form));
    }
    return e;
  }

  // Collects elements until the end form. A lone element is returned bare and several come back as
  // an array in stream order, so a caller has to handle both shapes. A reference with no elements
  // is refused.
  CefRefPtr<CefV8Value> Reference() {
    std::vector<CefRefPtr<CefV8Value>> elements;
    for (uint8_t form = Byte(); form != kFormEnd; form = Byte()) elements.push_back(Element(form));
    halvyn_value::Require(!elements.empty());
    if (elements.size() == 1) return elements[0];
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(elements.size()));
    halvyn_value::Require(array != nullptr);
    for (size_t k = 0; k < elements.size(); ++k) {
      if (!array->SetValue(static_cast<int>(k), elements[k])) ThrowConversionError("Cef API failure");
    }
    return array;
  }

  norvik::serialize::SerializeReadStream& in_;
  size_t left_;
  // Filled by variation 3 and looked up by variation 1. The table lives as long as this Reader, so
  // numbers defined in one stream mean nothing in the next.
  std::map<uint32_t, std::string_view> ids_;
};

class Writer {
 public:
  explicit Writer(norvik::serialize::SerializeWriteStream& out) : out_(out) {}

  // Writes the version and then the root. "_ref" decides between the two kinds, and each branch
  // writes its own tag, which serves as the kind byte.
  void Stream(CefRefPtr<CefV8Value> object, int depth) {
    halvyn_value::Require(object && object->IsValid() && object->IsObject());
    out_.WriteInt32(1);
    if (ReadHas(*object, "_ref")) {
      Reference(object);
    } else {
      Descriptor(object, depth);
    }
  }

 private:
  void Identifier(const std::string& text) {
    out_.WriteByte(2);
    out_.WriteString(text.data(), static_cast<uint32_t>(text.size()));
  }

  // Writes the tag, class, entry count and entries in the order Reader expects. The class and keys
  // are fetched before the first byte, so a wrong "_obj" type throws before any part of this
  // descriptor is written.
  void Descriptor(CefRefPtr<CefV8Value> object, int depth) {
    CheckConversionDepth(depth);
    halvyn_value::Require(object->IsObject());
    std::string cls = "null";
    if (ReadHas(*object, "_obj")) {
      CefRefPtr<CefV8Value> v = ReadValue(*object, "_obj");
      if (!v || !v->IsString())
        ThrowConversionError("Missing (or incorrect type) for _obj key. Expected type is string");
      cls = v->GetStringValue().ToString();
    }
    std::vector<CefString> keys;
    if (!ReadKeys(*object, keys)) ThrowConversionError("Cef API failure");
    // "_obj" is the class, written above; as an entry it would come back as a second copy of it.
    std::erase_if(keys, [](const CefString& k) { return k == "_obj"; });
    out_.WriteByte(kDescriptor);
    Identifier(cls);
    // Taken after "_obj" is removed, so it matches the number of pairs the loop writes: the keys
    // "_obj", "a" and "b" give 2.
    out_.WriteUInt32(static_cast<uint32_t>(keys.size()));
    for (const CefString& key : keys) {
      Identifier(key.ToString());
      Value(ReadValue(*object, key), depth + 1);
    }
  }

  void Reference(CefRefPtr<CefV8Value> value) {
    out_.WriteByte(kReference);
    if (value->IsArray()) {
      int n = ReadLength(*value);
      for (int k = 0; k < n; ++k) Element(ReadValue(*value, k));
    } else if (value->IsObject()) {
      Element(value);
    } else {
      ThrowConversionError("Invalid action reference specifier. Speficier is neither object nor array.");
    }
    out_.WriteByte(kFormEnd);
  }

  // Writes one element as form byte, class and payload, mirroring the reader. The first matching
  // key picks the form, so an element with both "_id" and "_name" is written by its id. "_ref" is
  // tested last because each of the other forms needs it too. Keys are fetched before the form
  // byte, so a missing one throws before this element has written anything.
  void Element(CefRefPtr<CefV8Value> e) {
    if (!e || !e->IsValid() || !e->IsObject()) {
      ThrowConversionError("Invalid action reference specifier. Unrecognized form");
    }
    auto text = [&](const char* key) { return GetStringKey(e, key).ToString(); };
    if (ReadHas(*e, "_enum")) {
      std::string cls = text("_ref"), type = text("_enum"), value = text("_value");
      out_.WriteByte(kFormEnumerated);
      Identifier(cls);
      Identifier(type);
      Identifier(value);
    } else if (ReadHas(*e, "_id")) {
      std::string cls = text("_ref");
      uint32_t id = GetUInt32Key(e, "_id");
      out_.WriteByte(kFormIdentifier);
      Identifier(cls);
      out_.WriteUInt32(id);
    } else if (ReadHas(*e, "_index")) {
      std::string cls = text("_ref");
      int32_t index = GetInt32Key(e, "_index");
      out_.WriteByte(kFormIndex);
      Identifier(cls);
      out_.WriteInt32(index);
    } else if (ReadHas(*e, "_property")) {
      std::string cls = text("_ref"), property = text("_property");
      out_.WriteByte(kFormProperty);
      Identifier(cls);
      Identifier(property);
    } else if (ReadHas(*e, "_name")) {
      std::string cls = text("_ref"), name = text("_name");
      out_.WriteByte(kFormName);
      Identifier(cls);
      Identifier(name);
    } else if (ReadHas(*e, "_offset")) {
      std::string cls = text("_ref");
      int32_t offset = GetInt32Key(e, "_offset");
      out_.WriteByte(kFormOffset);
      Identifier(cls);
      out_.WriteInt32(offset);
    } else if (ReadHas(*e, "_ref")) {
      std::string cls = text("_ref");
      out_.WriteByte(kFormClass);
      Identifier(cls);
    } else {
      ThrowConversionError("Invalid action reference specifier. Unrecognized form");
    }
  }

  // Writes one value as a tag and its payload. The order of the tests matters: arrays, functions
  // and dates are objects too in JavaScript, so they are handled before the general object case,
  // and the reserved keys are tried before the plain descriptor.
  void Value(CefRefPtr<CefV8Value> v, int depth) {
    if (!v || !v->IsValid()) ThrowConversionError("Invalid v8 value");
    if (v->IsUndefined()) {
      ThrowConversionError("Undefined v8 value. There is no action representation for this value type");
    }
    if (v->IsNull()) {
      // Null is encoded as a class with a reserved name, which Reader turns back into null.
      out_.WriteByte(kClass);
      return Identifier("jsonNull");
    }
    if (v->IsBool()) {
      out_.WriteByte(kBoolean);
      return out_.WriteByte(v->GetBoolValue() ? 1 : 0);
    }
    // Tested before uint and double, so a number that also answers to those tests still gets the
    // integer tag.
    if (v->IsInt()) {
      out_.WriteByte(kInteger);
      return out_.WriteInt32(v->GetIntValue());
    }
    if (v->IsUInt()) {
      uint32_t u = v->GetUIntValue();
      // 2147483647 is the last value that fits the signed integer payload. 2147483648 and above go
      // out as doubles, which hold every uint32 exactly.
      if (u > 2147483647u) {
        out_.WriteByte(kDouble);
        return out_.WriteDouble(u);
      }
      out_.WriteByte(kInteger);
      return out_.WriteInt32(static_cast<int32_t>(u));
    }
    if (v->IsDouble()) {
      double d = v->GetDoubleValue();
      if (std::isnan(d)) {
        ThrowConversionError(
            "v8 numeric value that is 'not a number'. There is no Cef representation for this value type");
      }
      if (std::isinf(d)) {
        ThrowConversionError(
            "v8 numeric value that is 'infinite'. There is no Cef representation for this value type");
      }
      out_.WriteByte(kDouble);
      return out_.WriteDouble(d);
    }
    if (v->IsDate()) ThrowConversionError("v8 date value. Convertion to Cef has not yet been implemented");
    if (v->IsString()) {
      out_.WriteByte(kString);
      return Identifier(v->GetStringValue().ToString());
    }
    if (v->IsArray()) {
      // Checked here because a list recurses straight into Value. A nested descriptor makes its
      // own check at the depth passed to it.
      CheckConversionDepth(depth);
      int n = ReadLength(*v);
      out_.WriteByte(kList);
      out_.WriteUInt32(static_cast<uint32_t>(n));
      for (int k = 0; k < n; ++k) Value(ReadValue(*v, k), depth + 1);
      return;
    }
    if (v->IsFunction()) ThrowConversionError("v8 function cannot be represented as a Cef value");
    if (!v->IsObject()) ThrowConversionError("Unrecognized v8 type");
    // From here a reserved key decides the encoding, and keys that are not part of that form are
    // not written. "_value" belongs to both units and enumerated values, so it cannot be used to
    // tell them apart.
    if (ReadHas(*v, "_unit")) {
      std::string unit = GetStringKey(v, "_unit").ToString();
      double value = GetNumberKey(v, "_value");
      out_.WriteByte(kUnitDouble);
      Identifier(unit);
      return out_.WriteDouble(value);
    }
    // Has to precede the "_enum" test. An element of the enumerated form has both keys and would
    // otherwise be written as a plain enumerated value, losing its class.
    if (ReadHas(*v, "_ref")) return Reference(v);
    if (ReadHas(*v, "_enum")) {
      std::string type = GetStringKey(v, "_enum").ToString();
      std::string value = GetStringKey(v, "_value").ToString();
      out_.WriteByte(kEnumerated);
      Identifier(type);
      return Identifier(value);
    }
    if (ReadHas(*v, "_path")) {
      std::string path = GetStringKey(v, "_path").ToString();
      out_.WriteByte(kPath);
      return Identifier(path);
    }
    if (ReadHas(*v, "_class")) {
      std::string cls = GetStringKey(v, "_class").ToString();
      // Written out, this name would be read back as null instead of an object with a class.
      if (cls == "jsonNull") ThrowConversionError("Use of reserved action class identifier: 'jsonNull'");
      out_.WriteByte(kClass);
      return Identifier(cls);
    }
    Descriptor(v, depth);
  }

  norvik::serialize::SerializeWriteStream& out_;
};

// Shared lookup of the key readers. A null object, an absent key and a failed read all end in the
// same error, so the callers can use the result without a test.
CefRefPtr<CefV8Value> KeyValue(CefRefPtr<CefV8Value> object, const char* key) {
  if (!object || !ReadHas(*object, key)) ThrowConversionError(std::string("Missing key value: ") + key);
  CefRefPtr<CefV8Value> v = ReadValue(*object, key);
  if (!v) ThrowConversionError(std::string("Missing key value: ") + key);
  return v;
}

// Marked as not returning, which lets GetInt32Key end with this call and no return statement.
[[noreturn]] void NotANumber(const char* key) {
  ThrowConversionError(std::string("Incorrect type for key (expected: numerical data): ") + key);
}

}  // namespace

namespace halvyn_value {

CefRefPtr<CefV8Value> ReadActionStream(norvik::serialize::SerializeReadStream& stream, size_t size,
                                       CefRefPtr<CefV8Context> context, int depth) {
  CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
  // The context is entered only if it is not already current, and only a context entered here is
  // left again.
  bool enter = context && !(current && current->IsSame(context));
  if (enter) Require(context->Enter());
  // Leaves the context in its destructor, so this also happens when the reader throws. It is
  // created after Enter has succeeded, so a failed Enter is never paired with an Exit.
  struct Exit {
    CefV8Context* context;
    ~Exit() {
      if (context) context->Exit();
    }
  } exit{enter ? context.get() : nullptr};
  return Reader(stream, size).Stream(depth);
}

void WriteActionStream(CefRefPtr<CefV8Value> object, norvik::serialize::SerializeWriteStream& stream,
                       int depth) {
  Writer(stream).Stream(object, depth);
}

}  // namespace halvyn_value

CefRefPtr<CefV8Value> ReadActionStream(norvik::serialize::SerializeReadStream& stream, size_t size,
                                       CefRefPtr<CefV8Context> context) {
  return halvyn_value::ReadActionStream(stream, size, context, 0);
}

void WriteActionStream(CefRefPtr<CefV8Value> object, norvik::serialize::SerializeWriteStream& stream) {
  halvyn_value::WriteActionStream(object, stream, 0);
}

CefString GetStringKey(CefRefPtr<CefV8Value> object, const char* key) {
  CefRefPtr<CefV8Value> v = KeyValue(object, key);
  if (!v->IsString()) ThrowConversionError(std::string("Incorrect type for key (expected: string): ") + key);
  return v->GetStringValue();
}

// Accepts all three numeric kinds, because a whole JavaScript number may present itself as an int.
// Strings are not converted.
double GetNumberKey(CefRefPtr<CefV8Value> object, const char* key) {
  CefRefPtr<CefV8Value> v = KeyValue(object, key);
  if (!v->IsInt() && !v->IsUInt() && !v->IsDouble()) NotANumber(key);
  return v->GetDoubleValue();
}

int32_t GetInt32Key(CefRefPtr<CefV8Value> object, const char* key) {
  CefRefPtr<CefV8Value> v = KeyValue(object, key);
  if (v->IsInt()) return v->GetIntValue();
  // The bits are kept, so 3000000000 becomes -1294967296, while a double of 5000000000 is
  // saturated to 2147483647 below.
  if (v->IsUInt()) return static_cast<int32_t>(v->GetUIntValue());
  if (v->IsDouble()) return halvyn_value::SaturatedInt(v->GetDoubleValue());
  NotANumber(key);
}

// An int of -1 gives 4294967295. A double goes through int64 so that its low 32 bits can be taken:
// 4294967298.7 is truncated to 4294967298 and gives 2, and -2.5 gives 4294967294.
uint32_t GetUInt32Key(CefRefPtr<CefV8Value> object, const char* key) {
  CefRefPtr<CefV8Value> v = KeyValue(object, key);
  if (v->IsInt()) return static_cast<uint32_t>(v->GetIntValue());
  if (v->IsUInt()) return v->GetUIntValue();
  if (!v->IsDouble()) NotANumber(key);
  double d = std::trunc(v->GetDoubleValue());
  int64_t wide = 0;
  // Casting a double outside the int64 range is undefined, so both ends are handled before the
  // cast. The literal rounds up to 2^63, which is itself out of range, hence >= rather than >. NaN
  // fails all three tests and leaves 0.
  if (d >= 9223372036854775807.0) {
    wide = INT64_MAX;
  } else if (d <= -9223372036854775808.0) {
    wide = INT64_MIN;
  } else if (!std::isnan(d)) {
    wide = static_cast<int64_t>(d);
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(wide));
}
