// The JSON value tree, its parse handler with limits, and the writer over rapidjson.
#include "json_value.h"

#include <rapidjson/error/en.h>
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace norvik::serialize {
MismatchedType::MismatchedType()
    : norvik::Exception(
          std::string("Require failure: The invoked JsonValue method assumes a value type does not "
                      "match the object's actual type")) {}
ExceededDepthLimit::ExceededDepthLimit()
    : norvik::Exception(std::string("The number of nested objects has exceeded the limit.")) {}
ExceededListLimit::ExceededListLimit()
    : norvik::Exception(std::string("The number of objects in the array has exceeded the limit.")) {}
}  // namespace norvik::serialize

namespace ib::json {
namespace {

using norvik::serialize::MismatchedType;

// The shortest text that reads back as the same double.
std::string ShortestNumber(double d) {
  if (!std::isfinite(d))
    throw norvik::Exception(std::string("JSON has no form for the number ") +
                            (std::isnan(d) ? "NaN" : "infinity"));
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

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

// Builds the tree from the reader's events.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  JsonValue* root;
  std::vector<JsonValue*> stack;
  std::string pendingKey;
  size_t depthLimit, arrayLimit;
  bool rootNotContainer = false;

  TreeBuilder(JsonValue* r, size_t depth, size_t array) : root(r), depthLimit(depth), arrayLimit(array) {}

  JsonValue* Add(JsonValue&& v) {
    if (stack.empty()) return nullptr;
    JsonValue* top = stack.back();
    if (top->GetKind() == JsonKind::Array) {
      auto& a = top->GetArray();
      if (arrayLimit != 0 && a.size() > arrayLimit) throw norvik::serialize::ExceededListLimit();
      a.push_back(std::move(v));
      return &a.back();
    }
    JsonValue& slot = top->GetObject()[pendingKey];  // the last duplicate wins
    slot = std::move(v);
    pendingKey.clear();
    return &slot;
  }
  bool Scalar(JsonValue&& v) {
    if (stack.empty()) {
      rootNotContainer = true;
      return false;
    }
    Add(std::move(v));
    return true;
  }
  bool Container(bool object) {
    if (stack.empty() && root->GetKind() == JsonKind::Null) {
      if (object)
        root->SetObject({});
      else
        root->SetArray({});
      stack.push_back(root);
      return true;
    }
    JsonValue* added = Add(object ? JsonValue(JsonValue::Object{}) : JsonValue(JsonValue::Array{}));
    if (!added) return false;
    if (depthLimit != 0 && stack.size() > depthLimit) throw norvik::serialize::ExceededDepthLimit();
    stack.push_back(added);
    return true;
  }
  bool Null() { return Scalar(JsonValue()); }
  bool Bool(bool b) { return Scalar(JsonValue(b)); }
  bool Int(int i) { return Scalar(JsonValue(static_cast<double>(i))); }
  bool Uint(unsigned u) { return Scalar(JsonValue(static_cast<double>(u))); }
  bool Int64(int64_t i) { return Scalar(JsonValue(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return Scalar(JsonValue(static_cast<double>(u))); }
  bool Double(double d) { return Scalar(JsonValue(d)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Scalar(JsonValue(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    pendingKey.assign(s, n);
    return true;
  }
  bool StartObject() { return Container(true); }
  bool EndObject(rapidjson::SizeType) {
    stack.pop_back();
    return true;
  }
  bool StartArray() { return Container(false); }
  bool EndArray(rapidjson::SizeType) {
    stack.pop_back();
    return true;
  }
};

}  // namespace

JsonValue::JsonValue(const Object& o) : payload_(std::make_unique<Object>(o)) {}
JsonValue::JsonValue(const Array& a) : payload_(std::make_unique<Array>(a)) {}
JsonValue::JsonValue(const std::string& s) : payload_(std::make_unique<std::string>(s)) {}
JsonValue::JsonValue(const char* s) : payload_(std::make_unique<std::string>(s ? s : "")) {}
JsonValue::JsonValue(double d) : payload_(d) {}
JsonValue::JsonValue(bool b) : payload_(b) {}

JsonValue::JsonValue(const JsonValue& other) { *this = other; }

JsonValue::JsonValue(JsonValue&& other) noexcept : payload_(std::move(other.payload_)) { other.Clear(); }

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
  Clear();
  Swap(other);
  return *this;
}

void JsonValue::SetObject(const Object& o) {
  auto copy = std::make_unique<Object>(o);  // copied first: |o| may live inside this value
  Clear();
  payload_ = std::move(copy);
}
void JsonValue::SetArray(const Array& a) {
  auto copy = std::make_unique<Array>(a);
  Clear();
  payload_ = std::move(copy);
}
void JsonValue::SetString(const std::string& s) {
  auto copy = std::make_unique<std::string>(s);
  Clear();
  payload_ = std::move(copy);
}
void JsonValue::SetNumber(double d) {
  Clear();
  payload_ = d;
}
void JsonValue::SetBool(bool b) {
  Clear();
  payload_ = b;
}

template <class T>
static T& Payload(std::unique_ptr<T>* p) {
  if (!p || !*p) throw MismatchedType();
  return **p;
}

const JsonValue::Object& JsonValue::GetObject() const {
  return Payload(const_cast<std::unique_ptr<Object>*>(std::get_if<0>(&payload_)));
}
JsonValue::Object& JsonValue::GetObject() { return Payload(std::get_if<0>(&payload_)); }
const JsonValue::Array& JsonValue::GetArray() const {
  return Payload(const_cast<std::unique_ptr<Array>*>(std::get_if<1>(&payload_)));
}
JsonValue::Array& JsonValue::GetArray() { return Payload(std::get_if<1>(&payload_)); }
const std::string& JsonValue::GetString() const {
  return Payload(const_cast<std::unique_ptr<std::string>*>(std::get_if<2>(&payload_)));
}
double JsonValue::GetNumber() const {
  const double* d = std::get_if<3>(&payload_);
  if (!d) throw MismatchedType();
  return *d;
}
bool JsonValue::GetBool() const {
  const bool* b = std::get_if<4>(&payload_);
  if (!b) throw MismatchedType();
  return *b;
}

int32_t JsonValue::GetInteger() const {
  double r = norvik::RoundValue(GetNumber(), norvik::roundHalfAwayFromZero);
  if (!(r >= -2147483648.0 && r <= 2147483647.0))
    throw norvik::Exception("The number " +
                            (std::isfinite(r) ? ShortestNumber(r) : std::string("NaN or infinity")) +
                            " does not fit a 32-bit integer");
  return static_cast<int32_t>(r);
}

JsonValue& JsonValue::Member(const std::string& key) { return GetObject()[key]; }
JsonValue::Object::const_iterator JsonValue::Find(const std::string& key) const {
  return GetObject().find(key);
}
JsonValue::Object::iterator JsonValue::Find(const std::string& key) { return GetObject().find(key); }

const JsonValue& JsonValue::At(int64_t index) const {
  const Array& a = GetArray();
  if (index < 0 || static_cast<uint64_t>(index) >= a.size())
    throw std::out_of_range("Index into JsonValue array is out of bounds");
  return a[static_cast<size_t>(index)];
}
JsonValue& JsonValue::At(int64_t index) { return const_cast<JsonValue&>(std::as_const(*this).At(index)); }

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

void JsonValue::ToString(std::string& out, bool pretty) const {
  rapidjson::StringBuffer buffer(nullptr, 256);
  if (pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 4);
    Write(*this, w);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    Write(*this, w);
  }
  out.assign(buffer.GetString(), buffer.GetSize());
}

bool ParseJson(JsonValue& root, std::istream& in, JsonParseError& error, size_t depthLimit,
               size_t arrayLimit) {
  root.Clear();
  rapidjson::IStreamWrapper stream(in);
  TreeBuilder builder(&root, depthLimit, arrayLimit);
  rapidjson::Reader reader;
  try {
    rapidjson::ParseResult result = reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, builder);
    if (result) return true;
    error.position = result.Offset();
    error.message = builder.rootNotContainer ? "The document root must be an object or an array"
                                             : rapidjson::GetParseError_En(result.Code());
    return false;
  } catch (const norvik::Exception& e) {
    error.position = stream.Tell();
    error.message = e.what();
    return false;
  }
}

std::string JsonEncodeString(const std::string& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JsonEncodeNumber(double d) {
  if (!std::isfinite(d)) return ShortestNumber(d);  // throws
  double r = norvik::RoundValue(d, norvik::roundHalfAwayFromZero);
  if (std::fabs(d - r) > 1e-15) return ShortestNumber(d);
  if (r == 0) return "0";
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

std::string JsonEncodeBool(bool b) { return b ? "true" : "false"; }
std::string JsonEncodeNull() { return "null"; }

}  // namespace ib::json
