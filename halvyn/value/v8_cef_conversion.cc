// V8 values to CEF values and back.
#include "v8_cef_conversion.h"

#include <cmath>
#include <vector>

#include "action_stream.h"
#include "v8_reads.h"

using norvik::cef::CheckConversionDepth;
using norvik::cef::ThrowConversionError;

namespace {

// V8ToSlot turns one V8 value into a CEF value by its type, and SlotToV8 does the reverse; both
// call the array and object walkers, which call them again for each element. Depth rises by one at
// each nested container, the walkers check it, and the public conversions start it at 0. An object
// with an _actionStream property leaves this path: its stream is written to bytes and stored as a
// one-key dictionary holding a binary, which CefDictionaryToV8 recognizes on the way back.
// Conversion failures leave by exception, so a half-built container is dropped.
constexpr const char* kActionStreamKey = "_actionStream";

// One destination: a dictionary key or a list index.
struct Slot {
  // Exactly one of dictionary and list is set, with key or index beside it; the setters take list
  // whenever dictionary is null. The pointers do not own, so the code that fills a Slot keeps the
  // container's CefRefPtr alive while it is used.
  CefDictionaryValue* dictionary = nullptr;
  CefString key;
  CefListValue* list = nullptr;
  size_t index = 0;

  void SetNull() const { dictionary ? dictionary->SetNull(key) : list->SetNull(index); }
  void SetBool(bool v) const { dictionary ? dictionary->SetBool(key, v) : list->SetBool(index, v); }
  void SetInt(int v) const { dictionary ? dictionary->SetInt(key, v) : list->SetInt(index, v); }
  void SetDouble(double v) const { dictionary ? dictionary->SetDouble(key, v) : list->SetDouble(index, v); }
  void SetString(const CefString& v) const { dictionary ? dictionary->SetString(key, v) : list->SetString(index, v); }
  void SetDictionary(CefRefPtr<CefDictionaryValue> v) const {
    dictionary ? dictionary->SetDictionary(key, v) : list->SetDictionary(index, v);
  }
  void SetList(CefRefPtr<CefListValue> v) const { dictionary ? dictionary->SetList(key, v) : list->SetList(index, v); }
};

CefRefPtr<CefListValue> ArrayToList(CefRefPtr<CefV8Value> array, int depth);

// Takes only the _actionStream property; the object's other properties are dropped. Depth goes on
// to the stream writer, so nesting inside the stream is counted on from here.
CefRefPtr<CefDictionaryValue> ActionStreamDictionary(CefRefPtr<CefV8Value> object, int depth) {
  auto stream = norvik::serialize::MemorySerializeWriteStream::Create();
  halvyn_value::WriteActionStream(halvyn_value::ReadValue(*object, kActionStreamKey), *stream, depth);
  size_t size = 0;
  const void* data = stream->GetData(size);
  CefRefPtr<CefBinaryValue> binary = CefBinaryValue::Create(data, size);
  halvyn_value::Require(binary != nullptr);
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  halvyn_value::Require(d != nullptr);
  d->SetBinary(kActionStreamKey, binary);
  return d;
}

// The order of the tests matters, as dates, arrays and functions are objects too and must be
// sorted out before the general object case. The slot is set last, after everything beneath is
// converted, so a throw leaves it as it was.
void V8ToSlot(const Slot& slot, CefRefPtr<CefV8Value> value, int depth) {
  halvyn_value::Require(value != nullptr);
  if (!value->IsValid()) ThrowConversionError("Invalid v8 value");
  if (value->IsUndefined()) ThrowConversionError("Undefined v8 value. There is no Cef representation for this value type");
  if (value->IsNull()) return slot.SetNull();
  if (value->IsBool()) return slot.SetBool(value->GetBoolValue());
  if (value->IsInt()) return slot.SetInt(value->GetIntValue());
  if (value->IsUInt()) {
    uint32_t u = value->GetUIntValue();
    // 2147483647 still fits an int; 2147483648 would turn negative in the cast, and a double holds
    // every 32-bit whole number exactly.
    return u > 2147483647u ? slot.SetDouble(u) : slot.SetInt(static_cast<int>(u));
  }
  if (value->IsDouble()) {
    double d = value->GetDoubleValue();
    if (std::isnan(d)) {
      ThrowConversionError("v8 numeric value that is 'not a number'. There is no Cef representation for this value type");
    }
    if (std::isinf(d)) {
      ThrowConversionError("v8 numeric value that is 'infinite'. There is no Cef representation for this value type");
    }
    return slot.SetDouble(d);
  }
  if (value->IsDate()) ThrowConversionError("v8 date value. Convertion to Cef has not yet been implemented");
  if (value->IsString()) return slot.SetString(value->GetStringValue());
  if (value->IsArray()) return slot.SetList(ArrayToList(value, depth + 1));
  // Functions are objects to the engine, but have no CEF form.
  if (value->IsFunction()) ThrowConversionError("v8 function cannot be represented as a Cef value");
  if (!value->IsObject()) ThrowConversionError("Unrecognized v8 type");
  if (halvyn_value::ReadHas(*value, kActionStreamKey)) return slot.SetDictionary(ActionStreamDictionary(value, depth + 1));
  slot.SetDictionary(halvyn_value::V8ObjectToCefDictionary(value, depth + 1));
}

CefRefPtr<CefListValue> ArrayToList(CefRefPtr<CefV8Value> array, int depth) {
  // Checked before anything is read, so an array that contains itself stops at the bound instead
  // of using up the stack.
  CheckConversionDepth(depth);
  halvyn_value::Require(array && array->IsArray());
  CefRefPtr<CefListValue> list = CefListValue::Create();
  halvyn_value::Require(list != nullptr);
  int n = halvyn_value::ReadLength(*array);
  // A list that cannot take the array would silently lose its elements.
  if (n > 0 && !list->SetSize(static_cast<size_t>(n))) {
    ThrowConversionError("v8 array too long for a Cef list: " + std::to_string(n));
  }
  Slot slot;
  slot.list = list.get();
  for (int k = 0; k < n; ++k) {
    slot.index = static_cast<size_t>(k);
    // Depth is passed unchanged, since V8ToSlot adds the level when the element is itself a
    // container. A hole in the array reads as undefined and ends the conversion.
    V8ToSlot(slot, halvyn_value::ReadValue(*array, k), depth);
  }
  return list;
}

CefRefPtr<CefV8Value> ListToArray(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Context> context, int depth);

// One CEF slot of type |type| as a V8 value; |get*| read the slot.
template <class Getter>
CefRefPtr<CefV8Value> SlotToV8(CefValueType type, const Getter& get, CefRefPtr<CefV8Context> context, int depth) {
  switch (type) {
    case VTYPE_INVALID: ThrowConversionError("Invalid Cef value");
    case VTYPE_NULL: return CefV8Value::CreateNull();
    case VTYPE_BOOL: return CefV8Value::CreateBool(get->GetBool(get.at));
    case VTYPE_INT: return CefV8Value::CreateInt(get->GetInt(get.at));
    case VTYPE_DOUBLE: return CefV8Value::CreateDouble(get->GetDouble(get.at));
    case VTYPE_STRING: return CefV8Value::CreateString(get->GetString(get.at));
    case VTYPE_BINARY: ThrowConversionError("Binary Cef value. Conversion to v8 not implemented yet");
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> d = get->GetDictionary(get.at);
      halvyn_value::Require(d != nullptr);
      return halvyn_value::CefDictionaryToV8(d, context, depth + 1);
    }
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> l = get->GetList(get.at);
      halvyn_value::Require(l != nullptr);
      return ListToArray(l, context, depth + 1);
    }
  }
  ThrowConversionError("Unrecognized Cef type: " + std::to_string(static_cast<int>(type)));
}

// The arrow operator hands on the container, so SlotToV8 can write get->GetInt(get.at) once for
// both a dictionary key and a list index. The caller's CefRefPtr keeps the container alive.
template <class T, class At>
struct SlotRef {
  T* container;
  At at;
  T* operator->() const { return container; }
};

CefRefPtr<CefV8Value> DictionaryEntryToV8(CefRefPtr<CefDictionaryValue> d, const CefString& key,
                                          CefRefPtr<CefV8Context> context, int depth) {
  return SlotToV8(d->GetType(key), SlotRef<CefDictionaryValue, CefString>{d.get(), key}, context, depth);
}

// An index past the end has the type VTYPE_INVALID and ends in "Invalid Cef value"; for a list of
// 8 elements that starts at index 8.
CefRefPtr<CefV8Value> ListElementToV8(CefRefPtr<CefListValue> l, size_t index, CefRefPtr<CefV8Context> context,
                                      int depth) {
  return SlotToV8(l->GetType(index), SlotRef<CefListValue, size_t>{l.get(), index}, context, depth);
}

CefRefPtr<CefV8Value> ListToArray(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Context> context, int depth) {
  CheckConversionDepth(depth);
  size_t n = list->GetSize();
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(n));
  halvyn_value::Require(array != nullptr);
  for (size_t k = 0; k < n; ++k) array->SetValue(static_cast<int>(k), ListElementToV8(list, k, context, depth));
  return array;
}

CefRefPtr<CefV8Value> ReadActionStreamDictionary(CefRefPtr<CefDictionaryValue> d, CefRefPtr<CefV8Context> context,
                                                 int depth) {
  CefRefPtr<CefBinaryValue> binary = d->GetBinary(kActionStreamKey);
  if (!binary) ThrowConversionError("The _actionStream value is not binary");
  std::vector<uint8_t> bytes(binary->GetSize());
  // An empty vector may have a null data pointer, so an empty binary skips the copy and goes to
  // the reader with size 0.
  if (!bytes.empty()) binary->GetData(bytes.data(), bytes.size(), 0);
  auto stream = norvik::serialize::SerializeReadStream::Create(bytes.data(), bytes.size());
  return halvyn_value::ReadActionStream(*stream, bytes.size(), context, depth);
}

}  // namespace

namespace halvyn_value {

// The _actionStream test belongs to V8ToSlot, so an object given straight to this function is
// walked key by key even if it has that property.
CefRefPtr<CefDictionaryValue> V8ObjectToCefDictionary(CefRefPtr<CefV8Value> object, int depth) {
  CheckConversionDepth(depth);
  Require(object && object->IsObject());
  std::vector<CefString> keys;
  Require(ReadKeys(*object, keys));
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  Require(d != nullptr);
  Slot slot;
  slot.dictionary = d.get();
  // The key list is fixed before the values are read. A getter that deletes a later key can make
  // that key read as undefined, which ends the conversion.
  for (const CefString& key : keys) {
    slot.key = key;
    V8ToSlot(slot, ReadValue(*object, key), depth);
  }
  return d;
}

CefRefPtr<CefV8Value> CefDictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary, CefRefPtr<CefV8Context> context,
                                        int depth) {
  CheckConversionDepth(depth);
  // When one of these two markers is recognized, it replaces the whole dictionary and the
  // remaining keys are not read.
  if (IsJsonxUndefined(dictionary)) return CefV8Value::CreateUndefined();
  if (IsJsonxLowercaseString(dictionary)) {
    return CefV8Value::CreateString(norvik::ToLowerUtf8(dictionary->GetString(kJsonxLowercaseStringKey).ToString()));
  }
  CefDictionaryValue::KeyList keys;
  Require(dictionary->GetKeys(keys));
  // Only a dictionary with this single key is taken for a stream. With another key beside it, the
  // loop below meets the binary and throws.
  if (keys.size() == 1 && keys[0] == kActionStreamKey) return ReadActionStreamDictionary(dictionary, context, depth);
  std::string className;
  CefRefPtr<CefV8Value> object;
  if (context && GetJsonxClassName(dictionary, className) && !className.empty()) {
    object = NewV8ObjectOfClass(context, className);
  } else {
    object = CefV8Value::CreateObject(nullptr);
  }
  Require(object != nullptr);
  // The keys still include the class-name entry, so it is copied too: an Error marker with number
  // and message sets three properties.
  for (const CefString& key : keys) {
    object->SetValue(key, DictionaryEntryToV8(dictionary, key, context, depth), V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return object;
}

}  // namespace halvyn_value

void V8ToCefDictionaryEntry(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key,
                            CefRefPtr<CefV8Value> value) {
  halvyn_value::Require(dictionary != nullptr);
  Slot slot;
  slot.dictionary = dictionary.get();
  slot.key = key;
  V8ToSlot(slot, value, 0);
}

void V8ToCefListElement(CefRefPtr<CefListValue> list, size_t index, CefRefPtr<CefV8Value> value) {
  halvyn_value::Require(list != nullptr);
  Slot slot;
  slot.list = list.get();
  slot.index = index;
  V8ToSlot(slot, value, 0);
}

void V8ArgumentToCefList(const CefV8ValueList& arguments, size_t argumentIndex, CefRefPtr<CefListValue> list,
                         size_t listIndex) {
  // A bad argument index throws in at, before the call, and leaves the list untouched.
  V8ToCefListElement(list, listIndex, arguments.at(argumentIndex));
}

CefRefPtr<CefDictionaryValue> V8ObjectToCefDictionary(CefRefPtr<CefV8Value> object) {
  return halvyn_value::V8ObjectToCefDictionary(object, 0);
}

// The array itself is depth 0 here but depth 1 when it goes through V8ToCefListElement, so the
// same nesting counts one level less this way.
CefRefPtr<CefListValue> V8ArrayToCefList(CefRefPtr<CefV8Value> array) { return ArrayToList(array, 0); }

CefRefPtr<CefV8Value> CefDictionaryEntryToV8(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key,
                                             CefRefPtr<CefV8Context> context) {
  halvyn_value::Require(dictionary != nullptr);
  return DictionaryEntryToV8(dictionary, key, context, 0);
}

CefRefPtr<CefV8Value> CefListElementToV8(CefRefPtr<CefListValue> list, size_t index,
                                         CefRefPtr<CefV8Context> context) {
  halvyn_value::Require(list != nullptr);
  return ListElementToV8(list, index, context, 0);
}

CefRefPtr<CefV8Value> CefDictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary, CefRefPtr<CefV8Context> context) {
  halvyn_value::Require(dictionary != nullptr);
  return halvyn_value::CefDictionaryToV8(dictionary, context, 0);
}

CefRefPtr<CefV8Value> CefListToV8Array(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Context> context) {
  halvyn_value::Require(list != nullptr);
  return ListToArray(list, context, 0);
}

CefRefPtr<CefV8Value> NewV8ObjectOfClass(CefRefPtr<CefV8Context> context, const std::string& className) {
  // The classes the plug-in itself sends; a name from anywhere else never picks a constructor.
  static const char* const kAllowed[] = {"Error"};
  halvyn_value::Require(context != nullptr);
  halvyn_value::Require(context->Enter());
  // Leaves the context on every path out, a throw included. It is set up only after Enter has
  // succeeded, so a failed Enter is not matched by an Exit.
  struct Exit {
    CefV8Context* context;
    ~Exit() { context->Exit(); }
  } exit{context.get()};
  CefRefPtr<CefV8Value> object;
  for (const char* allowed : kAllowed) {
    if (className != allowed) continue;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    CefRefPtr<CefV8Value> ctor = global ? global->GetValue(className) : nullptr;
    if (ctor && ctor->IsFunction()) {
      // Called as a function, Error builds and returns a new instance just as "new Error()" does.
      CefRefPtr<CefV8Value> made = ctor->ExecuteFunctionWithContext(context, nullptr, {});
      // The page may have replaced Error. A call that throws gives null, and a replacement that
      // returns 7 gives a number; both leave object empty for the fallback below.
      if (made && made->IsObject() && !made->IsFunction()) object = made;
    }
  }
  if (!object) object = CefV8Value::CreateObject(nullptr);
  halvyn_value::Require(object && object->IsObject());
  return object;
}

bool CopyV8ObjectProperties(CefRefPtr<CefV8Value> source, CefRefPtr<CefV8Value> target) {
  if (!source || !target || !source->IsValid() || !target->IsValid() || !source->IsObject() || !target->IsObject()) {
    return false;
  }
  std::vector<CefString> keys;
  if (!source->GetKeys(keys)) return false;
  for (const CefString& key : keys) {
    // ReadValue is not used here, so a getter that throws makes the copy return false instead of
    // raising a ScriptException.
    CefRefPtr<CefV8Value> v = source->GetValue(key);
    // Stops at the first failure; properties copied before it stay on the target.
    if (!v || !target->SetValue(key, v, V8_PROPERTY_ATTRIBUTE_NONE)) return false;
  }
  return true;
}
