// ib::json::JsonValue, the plug-in's JSON document tree, its parser with nesting and array limits, and
// the JSON text writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "value_deps.h"

namespace norvik::serialize {
// A typed access to a JsonValue of another kind.
class MismatchedType : public norvik::Exception {
 public:
  MismatchedType();
};
class ExceededDepthLimit : public norvik::Exception {
 public:
  ExceededDepthLimit();
};
class ExceededListLimit : public norvik::Exception {
 public:
  ExceededListLimit();
};
}  // namespace norvik::serialize

namespace ib::json {

enum class JsonKind { Object = 0, Array = 1, String = 2, Number = 3, Boolean = 4, Null = 5 };

class JsonValue {
 public:
  using Object = std::map<std::string, JsonValue>;  // keys sorted by byte order
  using Array = std::vector<JsonValue>;

  JsonValue() = default;
  explicit JsonValue(const Object& o);
  explicit JsonValue(const Array& a);
  JsonValue(const std::string& s);
  JsonValue(std::string&& s);
  JsonValue(const char* s);
  JsonValue(double d);
  JsonValue(bool b);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;  // the source is left Null
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() = default;

  JsonKind GetKind() const { return static_cast<JsonKind>(payload_.index()); }
  void Clear() { payload_ = std::monostate{}; }
  void Swap(JsonValue& other) noexcept { payload_.swap(other.payload_); }

  void SetObject(const Object& o);
  void SetArray(const Array& a);
  void SetString(const std::string& s);
  void SetNumber(double d);
  void SetBool(bool b);

  // Typed access: the wrong kind throws norvik::serialize::MismatchedType.
  const Object& GetObject() const;
  Object& GetObject();
  const Array& GetArray() const;
  Array& GetArray();
  const std::string& GetString() const;
  double GetNumber() const;
  bool GetBool() const;
  // The number rounded half away from zero; outside the 32-bit range, or not finite, it throws
  // norvik::Exception rather than wrapping.
  int32_t GetInteger() const;

  // The member, inserted as Null when absent (requires an object).
  JsonValue& Member(const std::string& key);
  Object::const_iterator Find(const std::string& key) const;
  Object::iterator Find(const std::string& key);
  // Throws std::out_of_range "Index into JsonValue array is out of bounds" outside [0, size).
  const JsonValue& At(int64_t index) const;
  JsonValue& At(int64_t index);

  bool operator==(const JsonValue& other) const;
  bool operator!=(const JsonValue& other) const { return !(*this == other); }

  // JSON text, compact or indented by four blanks; numbers in their shortest round-trip form.
  // A NaN or infinite number has no JSON form: norvik::Exception.
  void ToString(std::string& out, bool pretty) const;

 private:
  // Alternatives in JsonKind order.
  std::variant<std::unique_ptr<Object>, std::unique_ptr<Array>, std::unique_ptr<std::string>, double, bool,
               std::monostate>
      payload_{std::monostate{}};
};

struct JsonParseError {
  size_t position = 0;
  std::string message;
};

// Parses an object or array; 0 means no limit. On failure: false, the position and the reason, and
// |root| keeps what was built so far.
bool ParseJson(JsonValue& root, std::istream& in, JsonParseError& error, size_t depthLimit,
               size_t arrayLimit);

std::string JsonEncodeString(const std::string& s);
// A number within 1e-15 of an integer as that integer; any other finite number in its shortest
// round-trip form; a NaN or infinity throws norvik::Exception.
std::string JsonEncodeNumber(double d);
std::string JsonEncodeBool(bool b);
std::string JsonEncodeNull();

}  // namespace ib::json
