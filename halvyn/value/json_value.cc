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
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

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

// The compact text, written straight into one growing buffer: the same bytes as rapidjson's
// Writer (its escapes, upper-case hex digits) without its per-token calls.
class CompactWriter {
 public:
  std::string Finish() { return std::string(buffer_.get(), used_); }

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
  char* Reserve(size_t n) {
    if (used_ + n > size_) {
      const size_t size = std::max(size_ * 2, used_ + n + 256);
      auto grown = std::make_unique_for_overwrite<char[]>(size);
      if (used_ != 0) std::memcpy(grown.get(), buffer_.get(), used_);
      buffer_ = std::move(grown);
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
  void String(const std::string& s) {
    // Each byte takes at most six (\u00XX), plus the two quotes.
    char* at = Reserve(s.size() * 6 + 2);
    *at++ = '"';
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

  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0, size_ = 0;
};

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
    // The key moves into a new member; an existing one keeps its key and takes the new value, so
    // the last duplicate wins.
    JsonValue& slot = top->GetObject().try_emplace(std::move(pendingKey)).first->second;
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
JsonValue::JsonValue(std::string&& s) : payload_(std::make_unique<std::string>(std::move(s))) {}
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

// The rest of the stream, read once and zero-terminated for the in-place reader.
std::vector<char> ReadAll(std::istream& in) {
  std::vector<char> text;
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) {
    if (buffer == nullptr) in.setstate(std::ios::badbit);
    text.push_back('\0');
    return text;
  }
  // A seekable stream tells its remaining size, so one read fills one block.
  size_t first = 64 * 1024;
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    if (end != std::streampos(-1) && buffer->pubseekpos(here, std::ios::in) == here && end >= here)
      first = static_cast<size_t>(end - here) + 1;
  }
  size_t used = 0;
  for (size_t chunk = first;; chunk = std::min<size_t>(chunk * 2, 16u << 20)) {
    text.resize(used + chunk);
    const std::streamsize got = buffer->sgetn(text.data() + used, static_cast<std::streamsize>(chunk));
    used += static_cast<size_t>(std::max<std::streamsize>(got, 0));
    if (static_cast<size_t>(got) < chunk) break;
  }
  in.setstate(std::ios::eofbit);
  text.resize(used + 1);
  text[used] = '\0';
  return text;
}

}  // namespace

bool ParseJson(JsonValue& root, std::istream& in, JsonParseError& error, size_t depthLimit,
               size_t arrayLimit) {
  root.Clear();
  // Read into memory once and parse in place: strings are decoded inside the buffer and the reader
  // needs no per-character stream call. A zero byte ends the text, as at the end of the stream.
  std::vector<char> text = ReadAll(in);
  rapidjson::InsituStringStream stream(text.data());
  TreeBuilder builder(&root, depthLimit, arrayLimit);
  rapidjson::Reader reader;
  try {
    rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseInsituFlag>(stream, builder);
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
