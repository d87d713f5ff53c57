// ib::json::JsonValue, the plug-in's JSON document tree, its parser with nesting and array limits, and
// the JSON text writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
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

class JsonValue;
class JsonTreeBuilder;

namespace detail {
// The tree's container blocks come from a per-thread cache of blocks freed before, by size, so that
// documents built and dropped one after another do not go back to the heap for each block. Any
// thread may free a block that another allocated.
void* AllocateBlock(size_t bytes);
void FreeBlock(void* block, size_t bytes) noexcept;

template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
struct BlockDelete {
  void operator()(T* p) const noexcept {
    p->~T();
    FreeBlock(p, sizeof(T));
  }
};
template <class T>
using BlockPtr = std::unique_ptr<T, BlockDelete<T>>;

template <class T, class... Args>
BlockPtr<T> MakeBlock(Args&&... args) {
  void* block = AllocateBlock(sizeof(T));
  try {
    return BlockPtr<T>(new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    FreeBlock(block, sizeof(T));
    throw;
  }
}
}  // namespace detail

// The members of an object, unique and sorted by key in byte order, kept in one block: the ordered
// map's interface without a node per member. Adding a member may move the others, so a reference to
// a member holds only until the next member is added or erased.
class JsonObject {
 public:
  using key_type = std::string;
  using mapped_type = JsonValue;
  using value_type = std::pair<std::string, JsonValue>;
  using Members = std::vector<value_type, detail::BlockAllocator<value_type>>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;

  JsonObject() = default;
  JsonObject(std::initializer_list<value_type> members);
  // |members| must be sorted by key, without duplicates.
  static JsonObject FromSorted(Members&& members);

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_t size() const;
  bool empty() const { return size() == 0; }
  void clear();

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  size_t count(std::string_view key) const;
  // The member, inserted as Null when absent.
  JsonValue& operator[](std::string_view key);
  // Throws std::out_of_range when absent.
  JsonValue& at(std::string_view key);
  const JsonValue& at(std::string_view key) const;
  std::pair<iterator, bool> try_emplace(std::string_view key);
  std::pair<iterator, bool> emplace(std::string_view key, JsonValue value);
  std::pair<iterator, bool> insert(value_type member);
  iterator erase(const_iterator at);
  size_t erase(std::string_view key);

  bool operator==(const JsonObject& other) const;
  bool operator!=(const JsonObject& other) const { return !(*this == other); }

 private:
  friend class JsonTreeBuilder;

  iterator LowerBound(std::string_view key);
  Members members_;
};

class JsonValue {
 public:
  using Object = JsonObject;
  using Array = std::vector<JsonValue>;

  JsonValue() noexcept {}
  explicit JsonValue(const Object& o);
  explicit JsonValue(const Array& a);
  explicit JsonValue(Object&& o);
  explicit JsonValue(Array&& a);
  JsonValue(const std::string& s);
  JsonValue(std::string&& s);
  JsonValue(const char* s);
  JsonValue(double d);
  JsonValue(bool b);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;  // the source is left Null
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() { Clear(); }

  JsonKind GetKind() const { return kind_; }
  void Clear() noexcept {
    if (kind_ <= JsonKind::String) Destroy();
    kind_ = JsonKind::Null;
  }
  void Swap(JsonValue& other) noexcept;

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
  JsonValue& Member(std::string_view key);
  Object::const_iterator Find(std::string_view key) const;
  Object::iterator Find(std::string_view key);
  // Throws std::out_of_range "Index into JsonValue array is out of bounds" outside [0, size).
  const JsonValue& At(int64_t index) const;
  JsonValue& At(int64_t index);

  bool operator==(const JsonValue& other) const;
  bool operator!=(const JsonValue& other) const { return !(*this == other); }

  // JSON text, compact or indented by four blanks; numbers in their shortest round-trip form.
  // A NaN or infinite number has no JSON form: norvik::Exception.
  void ToString(std::string& out, bool pretty) const;

 private:
  friend class JsonTreeBuilder;

  // Leaves this Null; frees the payload.
  void Destroy() noexcept;
  // Takes |other|'s payload into this Null value and leaves |other| Null.
  void TakeFrom(JsonValue& other) noexcept;

  // Containers are held by pointer so that they stay put when the value around them moves (writers
  // hold them while the parent grows); strings are held in place. A hand-made union rather than a
  // variant: moves are the parser's commonest step.
  JsonKind kind_ = JsonKind::Null;
  union {
    detail::BlockPtr<Object> object_;
    detail::BlockPtr<Array> array_;
    std::string string_;
    double number_;
    bool bool_;
  };
};

inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline size_t JsonObject::size() const { return members_.size(); }
inline void JsonObject::clear() { members_.clear(); }
inline size_t JsonObject::count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
inline JsonObject::iterator JsonObject::erase(const_iterator at) { return members_.erase(at); }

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
