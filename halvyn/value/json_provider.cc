// Providers and consumers over JsonValue trees and over CEF values.
#include "json_provider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace ib::json {

// Adapts two kinds of JSON-shaped storage, JsonValue trees and CEF dictionaries and lists, to one
// abstract reader and one abstract writer. Reading walks down by asking a provider for an item,
// which comes back as a new provider over the child. Writing mirrors this: a put of a list or map
// first stores an empty container and then hands back a writer that fills it in place. The
// JsonValue side borrows raw pointers, so the tree must outlive its providers and writers, while
// the CEF side carries a checked wrapper of its container.
JsonProvider::~JsonProvider() = default;
JsonConsumerMap::~JsonConsumerMap() = default;
JsonConsumerList::~JsonConsumerList() = default;
JsonConsumer::~JsonConsumer() = default;

// None of the providers below overrides this. Truncation comes before the range test, so
// 2147483647.9 becomes 2147483647 and passes, while 2147483648.0 throws.
int32_t JsonProvider::GetInteger() const {
  double d = std::trunc(GetNumber());
  // Written as a negated in-range test so that NaN, for which both comparisons are false, throws
  // too; casting NaN or an out-of-range double to int32_t is undefined.
  if (!(d >= -2147483648.0 && d <= 2147483647.0))
    throw norvik::Exception("The number " + std::to_string(GetNumber()) + " does not fit a 32-bit integer");
  return static_cast<int32_t>(d);
}

// A double holds each 32-bit integer exactly, so nothing is lost. The JsonValue writers use this
// default, while the CEF writers override it to keep an integer type.
void JsonConsumerMap::PutInteger(const char* key, int32_t value) {
  PutNumber(key, static_cast<double>(value));
}
void JsonConsumerList::PutInteger(int32_t value) { PutNumber(static_cast<double>(value)); }

namespace {

// Constructing a std::string from a null pointer is undefined, so null is mapped to the empty text
// here. It serves string values as well as keys.
std::string KeyText(const char* key) { return key ? key : ""; }
CefString CefKey(const char* key) { return CefString(key ? key : ""); }

// ---- over JsonValue ----

class JsonValueProvider : public JsonProvider {
 public:
  // Borrows the node, and a child provider points straight into its parent's container. Changing
  // the tree while a provider is in use can leave that pointer dangling.
  explicit JsonValueProvider(const JsonValue* v) : v_(v) {}
  JsonKind GetType() const override { return v_->GetKind(); }
  bool GetBool() const override { return v_->GetBool(); }
  double GetNumber() const override { return v_->GetNumber(); }
  std::string GetString() const override { return v_->GetString(); }
  // GetArray throws MismatchedType for a value that is not an array, so the member count of an
  // object cannot be had this way.
  size_t GetSize() const override { return v_->GetArray().size(); }
  std::unique_ptr<JsonProvider> GetListItem(size_t index) const override {
    const auto& a = v_->GetArray();
    if (index >= a.size()) throw std::out_of_range("invalid vector<T> subscript");
    return std::make_unique<JsonValueProvider>(&a[index]);
  }
  // On a value that is not an object this throws MismatchedType instead of answering false.
  bool HasKey(const char* key) const override { return v_->Find(KeyText(key)) != v_->GetObject().end(); }
  std::vector<std::string> GetKeys() const override {
    std::vector<std::string> keys;
    for (auto& [k, member] : v_->GetObject()) keys.push_back(k);
    return keys;
  }
  std::unique_ptr<JsonProvider> GetMapItem(const char* key) const override {
    auto it = v_->Find(KeyText(key));
    // A missing key is a require failure here, while the CEF dictionary provider answers a view of
    // kind Null. Code that works over both should test HasKey first.
    norvik::require(it != v_->GetObject().end());
    return std::make_unique<JsonValueProvider>(&it->second);
  }

 private:
  const JsonValue* v_;
};

class JsonValueConsumerList;

class JsonValueConsumerMap : public JsonConsumerMap {
 public:
  explicit JsonValueConsumerMap(JsonValue::Object* o) : o_(o) {}
  void PutNull(const char* key) override { (*o_)[KeyText(key)] = JsonValue(); }
  void PutBool(const char* key, bool value) override { (*o_)[KeyText(key)] = JsonValue(value); }
  void PutNumber(const char* key, double value) override { (*o_)[KeyText(key)] = JsonValue(value); }
  void PutString(const char* key, const char* value) override {
    (*o_)[KeyText(key)] = JsonValue(KeyText(value));
  }
  std::unique_ptr<JsonConsumerList> PutList(const char* key) override;
  std::unique_ptr<JsonConsumerMap> PutMap(const char* key) override {
    // Finds or adds the member; the assignment after it drops whatever the member held. A writer
    // handed out earlier for a container at the same key then points into freed memory and must
    // not be used again.
    JsonValue& slot = (*o_)[KeyText(key)];
    slot = JsonValue(JsonValue::Object{});
    return std::make_unique<JsonValueConsumerMap>(&slot.GetObject());
  }

 private:
  JsonValue::Object* o_;
};

class JsonValueConsumerList : public JsonConsumerList {
 public:
  explicit JsonValueConsumerList(JsonValue::Array* a) : a_(a) {}
  void PutNull() override { a_->emplace_back(); }
  void PutBool(bool value) override { a_->emplace_back(value); }
  void PutNumber(double value) override { a_->emplace_back(value); }
  void PutString(const char* value) override { a_->emplace_back(KeyText(value)); }
  // Writers hold the container's payload, which stays put when the array around it grows.
  std::unique_ptr<JsonConsumerList> PutList() override {
    a_->emplace_back(JsonValue::Array{});
    return std::make_unique<JsonValueConsumerList>(&a_->back().GetArray());
  }
  std::unique_ptr<JsonConsumerMap> PutMap() override {
    a_->emplace_back(JsonValue::Object{});
    return std::make_unique<JsonValueConsumerMap>(&a_->back().GetObject());
  }

 private:
  JsonValue::Array* a_;
};

// Defined out of the class because it makes a JsonValueConsumerList, which is still an incomplete
// type where the map class is defined.
std::unique_ptr<JsonConsumerList> JsonValueConsumerMap::PutList(const char* key) {
  JsonValue& slot = (*o_)[KeyText(key)];
  slot = JsonValue(JsonValue::Array{});
  return std::make_unique<JsonValueConsumerList>(&slot.GetArray());
}

class JsonValueConsumer : public JsonConsumer {
 public:
  // The comma expression empties the root while root_ is being set. map_ is declared after root_
  // and so is initialised second, when GetObject is sure to find an object; with the two members
  // swapped, GetObject would throw for a root of another kind.
  explicit JsonValueConsumer(JsonValue& root) : root_((root.SetObject({}), root)), map_(&root.GetObject()) {}
  JsonConsumerMap& RootMap() override { return map_; }

 private:
  JsonValue& root_;
  JsonValueConsumerMap map_;
};

// ---- over CEF values ----

JsonKind KindOf(CefValueType type) {
  // CEF keeps integers and doubles apart and JSON does not, so both are Number. Binary values and
  // VTYPE_INVALID fall to Null, which makes an absent member look like a null one through GetType.
  switch (type) {
    case VTYPE_BOOL:
      return JsonKind::Boolean;
    case VTYPE_INT:
    case VTYPE_DOUBLE:
      return JsonKind::Number;
    case VTYPE_STRING:
      return JsonKind::String;
    case VTYPE_DICTIONARY:
      return JsonKind::Object;
    case VTYPE_LIST:
      return JsonKind::Array;
    default:
      return JsonKind::Null;
  }
}

class CefProviderList;

// A whole dictionary reads its key list once, in key order: every key test of a conversion is then a
// binary search here, so testing every key costs n log n, and a member view carries the CEF type its
// parent read, so a typed read is one call to CEF. The failing reads still go through the checked
// reads, which name the key and both types.
class CefProviderDictionary : public JsonProvider {
 public:
  // With |whole| set the provider stands for the dictionary itself, and |key| and |type| go
  // unused. Otherwise it stands for the member at |key|, and |type| must be what CEF answered for
  // that member.
  CefProviderDictionary(CheckedCefDictionary d, CefString key, bool whole, CefValueType type = VTYPE_INVALID)
      : d_(std::move(d)), key_(std::move(key)), whole_(whole), type_(type) {}
  JsonKind GetType() const override {
    if (whole_) return JsonKind::Object;
    return KindOf(type_);
  }
  bool GetBool() const override {
    norvik::require(!whole_);
    return type_ == VTYPE_BOOL ? d_.Get()->GetBool(key_) : d_.GetBool(key_);
  }
  double GetNumber() const override {
    norvik::require(!whole_);
    if (type_ == VTYPE_DOUBLE) return d_.Get()->GetDouble(key_);
    // An integer member reads as a number too, since its value widens to a double exactly.
    if (type_ == VTYPE_INT) return d_.Get()->GetInt(key_);
    return d_.GetDouble(key_);
  }
  std::string GetString() const override {
    norvik::require(!whole_);
    return (type_ == VTYPE_STRING ? d_.Get()->GetString(key_) : d_.GetString(key_)).ToString();
  }
  // List members get a CefProviderList from GetMapItem, so neither a whole dictionary nor a member
  // view has list items to offer, and both list reads are require failures.
  size_t GetSize() const override { norvik::RequireFailed(); }
  std::unique_ptr<JsonProvider> GetListItem(size_t) const override { norvik::RequireFailed(); }
  bool HasKey(const char* key) const override {
    norvik::require(whole_);
    // Must run before the choice on the next line, since it fills both vectors. After it an empty
    // |sortedKeys_| means that |keys_| is in order itself.
    Keys();
    const std::vector<std::string>& sorted = sortedKeys_.empty() ? keys_ : sortedKeys_;
    return std::binary_search(sorted.begin(), sorted.end(), std::string_view(key ? key : ""));
  }
  std::vector<std::string> GetKeys() const override {
    norvik::require(whole_);
    return Keys();
  }
  std::unique_ptr<JsonProvider> GetMapItem(const char* key) const override;

 private:
  // The first call takes a snapshot: members added to the dictionary later are not seen by HasKey
  // or GetKeys, while GetMapItem asks the dictionary itself. The caches are filled from const
  // methods without a lock, so one provider must not be shared between threads.
  const std::vector<std::string>& Keys() const {
    if (!keysRead_) {
      CefDictionaryValue::KeyList keys;
      d_.Get()->GetKeys(keys);
      keys_.reserve(keys.size());
      for (const CefString& k : keys) keys_.push_back(k.ToString());
      // CEF lists a dictionary's keys in byte order; a copy is sorted only for a list that is not.
      if (!std::is_sorted(keys_.begin(), keys_.end())) {
        // With the keys b, a the caller still gets b, a from GetKeys, while HasKey searches a, b.
        sortedKeys_ = keys_;
        std::sort(sortedKeys_.begin(), sortedKeys_.end());
      }
      keysRead_ = true;
    }
    return keys_;
  }

  CheckedCefDictionary d_;
  CefString key_;
  bool whole_;
  CefValueType type_;  // of the member, in a member view; VTYPE_INVALID when it is absent
  mutable bool keysRead_ = false;
  mutable std::vector<std::string> keys_;        // in the dictionary's order
  mutable std::vector<std::string> sortedKeys_;  // empty when |keys_| is in byte order
};

class CefProviderList : public JsonProvider {
 public:
  // Has the same two roles as the dictionary provider: the whole list, where |index| and |type| go
  // unused, or the single element at |index|.
  CefProviderList(CheckedCefList l, size_t index, bool whole, CefValueType type = VTYPE_INVALID)
      : l_(std::move(l)), index_(index), whole_(whole), type_(type) {}
  JsonKind GetType() const override { return whole_ ? JsonKind::Array : KindOf(type_); }
  bool GetBool() const override {
    norvik::require(!whole_);
    return type_ == VTYPE_BOOL ? l_.Get()->GetBool(index_) : l_.GetBool(index_);
  }
  double GetNumber() const override {
    norvik::require(!whole_);
    if (type_ == VTYPE_DOUBLE) return l_.Get()->GetDouble(index_);
    if (type_ == VTYPE_INT) return l_.Get()->GetInt(index_);
    return l_.GetDouble(index_);
  }
  std::string GetString() const override {
    norvik::require(!whole_);
    return (type_ == VTYPE_STRING ? l_.Get()->GetString(index_) : l_.GetString(index_)).ToString();
  }
  size_t GetSize() const override {
    norvik::require(whole_);
    return l_.Get()->GetSize();
  }
  std::unique_ptr<JsonProvider> GetListItem(size_t index) const override {
    norvik::require(whole_);
    // Read once and stored in the element view, so the later GetType and typed reads need no
    // second lookup. Nested containers get a whole provider of their own instead of a view.
    const CefValueType type = l_.GetType(index);
    switch (type) {
      case VTYPE_LIST:
        return std::make_unique<CefProviderList>(CheckedCefList(l_.Get()->GetList(index)), 0, true);
      case VTYPE_DICTIONARY:
        return std::make_unique<CefProviderDictionary>(CheckedCefDictionary(l_.Get()->GetDictionary(index)),
                                                       CefString(), true);
      default:
        return std::make_unique<CefProviderList>(l_, index, false, type);
    }
  }
  bool HasKey(const char*) const override { norvik::RequireFailed(); }
  std::vector<std::string> GetKeys() const override { norvik::RequireFailed(); }
  std::unique_ptr<JsonProvider> GetMapItem(const char*) const override { norvik::RequireFailed(); }

 private:
  CheckedCefList l_;
  size_t index_;
  bool whole_;
  CefValueType type_;  // of the element, in an element view
};

std::unique_ptr<JsonProvider> CefProviderDictionary::GetMapItem(const char* key) const {
  norvik::require(whole_);
  CefString k = CefKey(key);
  // Asked of the dictionary and not of the cached keys, so fetching a member does not trigger the
  // key listing. An absent key yields a view whose GetType is Null and whose typed reads go to the
  // checked reads.
  const CefValueType type = d_.Get()->GetType(k);  // VTYPE_INVALID when absent
  if (type == VTYPE_LIST)
    return std::make_unique<CefProviderList>(CheckedCefList(d_.Get()->GetList(k)), 0, true);
  if (type == VTYPE_DICTIONARY)
    return std::make_unique<CefProviderDictionary>(CheckedCefDictionary(d_.Get()->GetDictionary(k)),
                                                   CefString(), true);
  return std::make_unique<CefProviderDictionary>(d_, k, false, type);
}

class CefConsumerList;

class CefConsumerMap : public JsonConsumerMap {
 public:
  explicit CefConsumerMap(CheckedCefDictionary d) : d_(std::move(d)) {}
  void PutNull(const char* key) override { d_.SetNull(CefKey(key)); }
  void PutBool(const char* key, bool value) override { d_.SetBool(CefKey(key), value); }
  // Stores a CEF integer instead of the base class's double, so a reader of the dictionary sees
  // VTYPE_INT.
  void PutInteger(const char* key, int32_t value) override { d_.SetInt(CefKey(key), value); }
  void PutNumber(const char* key, double value) override { d_.SetDouble(CefKey(key), value); }
  void PutString(const char* key, const char* value) override { d_.SetString(CefKey(key), CefKey(value)); }
  std::unique_ptr<JsonConsumerList> PutList(const char* key) override;
  std::unique_ptr<JsonConsumerMap> PutMap(const char* key) override {
    // Storing the new dictionary passes its ownership to the parent, and CEF then invalidates the
    // reference that was passed in. The writer is therefore built on the dictionary read back from
    // the parent.
    d_.SetDictionary(CefKey(key), CefDictionaryValue::Create());
    return std::make_unique<CefConsumerMap>(d_.GetDictionary(CefKey(key)));
  }

 private:
  CheckedCefDictionary d_;
};

class CefConsumerList : public JsonConsumerList {
 public:
  explicit CefConsumerList(CheckedCefList l) : l_(std::move(l)) {}
  void PutNull() override { l_.SetNull(next_++); }
  void PutBool(bool value) override { l_.SetBool(next_++, value); }
  void PutInteger(int32_t value) override { l_.SetInt(next_++, value); }
  void PutNumber(double value) override { l_.SetDouble(next_++, value); }
  void PutString(const char* value) override { l_.SetString(next_++, CefKey(value)); }
  std::unique_ptr<JsonConsumerList> PutList() override {
    // Fixed before the two calls that follow, since the store and the read back must name the same
    // slot.
    size_t i = next_++;
    l_.SetList(i, CefListValue::Create());
    return std::make_unique<CefConsumerList>(l_.GetList(i));
  }
  std::unique_ptr<JsonConsumerMap> PutMap() override {
    size_t i = next_++;
    l_.SetDictionary(i, CefDictionaryValue::Create());
    return std::make_unique<CefConsumerMap>(l_.GetDictionary(i));
  }

 private:
  CheckedCefList l_;
  // The slot of the next put. It starts at 0, and the lists given to this class are newly created
  // ones, so each put appends.
  size_t next_ = 0;
};

// Out of the class for the same reason as its JsonValue counterpart, and reads the list back as
// PutMap does with its dictionary.
std::unique_ptr<JsonConsumerList> CefConsumerMap::PutList(const char* key) {
  d_.SetList(CefKey(key), CefListValue::Create());
  return std::make_unique<CefConsumerList>(d_.GetList(CefKey(key)));
}

class CefConsumer : public JsonConsumer {
 public:
  explicit CefConsumer(CheckedCefDictionary d) : map_(std::move(d)) {}
  JsonConsumerMap& RootMap() override { return map_; }

 private:
  CefConsumerMap map_;
};

}  // namespace

std::unique_ptr<JsonProvider> MakeJsonValueProvider(const JsonValue& value) {
  return std::make_unique<JsonValueProvider>(&value);
}

std::unique_ptr<JsonConsumer> MakeJsonValueConsumer(JsonValue& value) {
  return std::make_unique<JsonValueConsumer>(value);
}

std::unique_ptr<JsonProvider> MakeCefDictionaryProvider(CefRefPtr<CefDictionaryValue> dictionary) {
  return std::make_unique<CefProviderDictionary>(CheckedCefDictionary(dictionary), CefString(), true);
}

std::unique_ptr<JsonProvider> MakeCefDictionaryProvider(const CheckedCefDictionary& dictionary) {
  return std::make_unique<CefProviderDictionary>(dictionary, CefString(), true);
}

std::unique_ptr<JsonProvider> MakeCefListProvider(CefRefPtr<CefListValue> list) {
  // Tested before the wrapper is made, so a null or invalid list fails at this call and not at the
  // first read.
  norvik::require(list && list->IsValid());
  return std::make_unique<CefProviderList>(CheckedCefList(list), 0, true);
}

// Clears nothing, so members already in the dictionary stay unless a put replaces them.
// MakeJsonValueConsumer differs here, since it empties its target.
std::unique_ptr<JsonConsumer> MakeCefConsumer(const CheckedCefDictionary& dictionary) {
  return std::make_unique<CefConsumer>(dictionary);
}

}  // namespace ib::json
