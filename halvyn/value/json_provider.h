// The abstract reader and writer of JSON-shaped data (ib::json::JsonProvider, JsonConsumer and its map
// and list writers), with implementations over JsonValue trees and over CEF dictionaries and lists.
// Returned providers and writers belong to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checked_cef_values.h"
#include "json_value.h"

namespace ib::json {

class JsonProvider {
 public:
  virtual ~JsonProvider();
  virtual JsonKind GetType() const = 0;
  virtual bool GetBool() const = 0;
  virtual double GetNumber() const = 0;
  // GetNumber truncated toward zero; a number outside the 32-bit range throws norvik::Exception.
  virtual int32_t GetInteger() const;
  virtual std::string GetString() const = 0;
  virtual size_t GetSize() const = 0;
  virtual std::unique_ptr<JsonProvider> GetListItem(size_t index) const = 0;
  // A null key counts as the empty text.
  virtual bool HasKey(const char* key) const = 0;
  virtual std::vector<std::string> GetKeys() const = 0;
  virtual std::unique_ptr<JsonProvider> GetMapItem(const char* key) const = 0;
};

class JsonConsumerList;

// Writes the members of one object; a put replaces a member of the same key.
class JsonConsumerMap {
 public:
  virtual ~JsonConsumerMap();
  virtual void PutNull(const char* key) = 0;
  virtual void PutBool(const char* key, bool value) = 0;
  virtual void PutInteger(const char* key, int32_t value);  // PutNumber of the value as a double
  virtual void PutNumber(const char* key, double value) = 0;
  virtual void PutString(const char* key, const char* value) = 0;  // null: the empty text
  virtual std::unique_ptr<JsonConsumerList> PutList(const char* key) = 0;
  virtual std::unique_ptr<JsonConsumerMap> PutMap(const char* key) = 0;
};

// Appends the elements of one array.
class JsonConsumerList {
 public:
  virtual ~JsonConsumerList();
  virtual void PutNull() = 0;
  virtual void PutBool(bool value) = 0;
  virtual void PutInteger(int32_t value);
  virtual void PutNumber(double value) = 0;
  virtual void PutString(const char* value) = 0;
  virtual std::unique_ptr<JsonConsumerList> PutList() = 0;
  virtual std::unique_ptr<JsonConsumerMap> PutMap() = 0;
};

// The writer of a whole document: its root object.
class JsonConsumer {
 public:
  virtual ~JsonConsumer();
  virtual JsonConsumerMap& RootMap() = 0;
};

// A provider over |value|, which must outlive it.
std::unique_ptr<JsonProvider> MakeJsonValueProvider(const JsonValue& value);
// A consumer over |value|: the value becomes an empty object first.
std::unique_ptr<JsonConsumer> MakeJsonValueConsumer(JsonValue& value);
// A provider over a whole CEF dictionary; a null or invalid dictionary is a require failure.
std::unique_ptr<JsonProvider> MakeCefDictionaryProvider(CefRefPtr<CefDictionaryValue> dictionary);
std::unique_ptr<JsonProvider> MakeCefDictionaryProvider(const CheckedCefDictionary& dictionary);
std::unique_ptr<JsonProvider> MakeCefListProvider(CefRefPtr<CefListValue> list);
// A consumer writing into |dictionary|.
std::unique_ptr<JsonConsumer> MakeCefConsumer(const CheckedCefDictionary& dictionary);

}  // namespace ib::json
