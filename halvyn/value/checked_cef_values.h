// CheckedCefDictionary and CheckedCefList: CEF dictionaries and lists whose reads of missing or mistyped
// entries, and writes to read-only values, throw norvik::Exception texts naming the key or index and types.
// Used on one thread at a time (the plug-in's main thread, the helper's render thread).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cef_values.h"
#include "value_deps.h"

class CheckedCefList;

// "invalid", "null", "boolean", "integer", "double", "string", "binary", "dictionary", "list";
// "unknown cef type" for anything else.
std::string CefValueTypeName(int type);

class CheckedCefDictionary {
 public:
  // A new, empty, writable dictionary.
  CheckedCefDictionary();
  // Wraps |dictionary|; read-only when CEF says it is. A null or invalid dictionary is a require failure.
  explicit CheckedCefDictionary(CefRefPtr<CefDictionaryValue> dictionary);

  static CheckedCefDictionary Create() { return CheckedCefDictionary(); }
  static CheckedCefDictionary New() { return CheckedCefDictionary(CefDictionaryValue::Create()); }
  CheckedCefDictionary Copy(bool excludeEmptyChildren) const;

  CefRefPtr<CefDictionaryValue> Get() const { return dictionary_; }
  bool IsReadOnly() const { return readOnly_; }

  bool HasKey(const char* key) const;
  bool GetBool(const CefString& key) const;
  bool GetBool(const char* key) const { return GetBool(Key(key)); }
  // A double is accepted and truncated toward zero (saturated at the int range).
  int GetInt(const CefString& key) const;
  int GetInt(const char* key) const { return GetInt(Key(key)); }
  // An integer is accepted.
  double GetDouble(const CefString& key) const;
  double GetDouble(const char* key) const { return GetDouble(Key(key)); }
  CefString GetString(const CefString& key) const;
  CefString GetString(const char* key) const { return GetString(Key(key)); }
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const char* key) const { return GetBinary(Key(key)); }
  CheckedCefDictionary GetDictionary(const CefString& key) const;
  CheckedCefDictionary GetDictionary(const char* key) const { return GetDictionary(Key(key)); }
  CheckedCefList GetList(const CefString& key) const;
  CheckedCefList GetList(const char* key) const;
  // No checks: an integer as is, anything else (a missing key too) through CEF's double getter, rounded half
  // away from zero and saturated at the int range.
  int GetRoundedInt(const CefString& key) const;

  // Writes check writability first and return CEF's result.
  bool Clear();
  bool Remove(const CefString& key);
  bool Remove(const char* key) { return Remove(Key(key)); }
  bool SetNull(const CefString& key);
  bool SetNull(const char* key) { return SetNull(Key(key)); }
  bool SetBool(const CefString& key, bool value);
  bool SetBool(const char* key, bool value) { return SetBool(Key(key), value); }
  bool SetInt(const CefString& key, int value);
  bool SetInt(const char* key, int value) { return SetInt(Key(key), value); }
  bool SetDouble(const CefString& key, double value);
  bool SetDouble(const char* key, double value) { return SetDouble(Key(key), value); }
  bool SetString(const CefString& key, const CefString& value);
  bool SetString(const char* key, const char* value) { return SetString(Key(key), Key(value)); }
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetBinary(const char* key, CefRefPtr<CefBinaryValue> value) { return SetBinary(Key(key), value); }
  // An unowned value is transferred (CEF invalidates it); an owned one is copied.
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetDictionary(const char* key, CefRefPtr<CefDictionaryValue> value) { return SetDictionary(Key(key), value); }
  bool SetDictionary(const CefString& key, const CheckedCefDictionary& value) { return SetDictionary(key, value.Get()); }
  bool SetDictionary(const char* key, const CheckedCefDictionary& value) { return SetDictionary(Key(key), value.Get()); }
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);
  bool SetList(const char* key, CefRefPtr<CefListValue> value) { return SetList(Key(key), value); }
  bool SetList(const CefString& key, const CheckedCefList& value);
  bool SetList(const char* key, const CheckedCefList& value);

 private:
  static CefString Key(const char* key) { return CefString(key ? key : ""); }
  // The key's type after the existence check; throws for a missing key.
  CefValueType TypeOf(const CefString& key) const;
  void Expect(const CefString& key, CefValueType actual, CefValueType expected) const;
  void CheckWritable() const;

  CefRefPtr<CefDictionaryValue> dictionary_;
  bool readOnly_ = false;
};

class CheckedCefList {
 public:
  CheckedCefList();
  explicit CheckedCefList(CefRefPtr<CefListValue> list);

  static CheckedCefList Create() { return CheckedCefList(); }
  static CheckedCefList New() { return CheckedCefList(CefListValue::Create()); }
  CheckedCefList Copy() const;

  CefRefPtr<CefListValue> Get() const { return list_; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsOwned() const { return list_->IsOwned(); }

  // Reads require the element to exist (a require failure otherwise, not a typed text).
  CefValueType GetType(size_t index) const;
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  CheckedCefDictionary GetDictionary(size_t index) const;
  CheckedCefList GetList(size_t index) const;

  bool SetSize(size_t size);
  bool Clear();
  bool Remove(size_t index);
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetDictionary(size_t index, const CheckedCefDictionary& value) { return SetDictionary(index, value.Get()); }
  bool SetList(size_t index, CefRefPtr<CefListValue> value);
  bool SetList(size_t index, const CheckedCefList& value) { return SetList(index, value.Get()); }

 private:
  void CheckIndex(size_t index, bool mustExist) const;
  CefValueType TypeAt(size_t index) const;
  void Expect(size_t index, CefValueType actual, CefValueType expected) const;
  void CheckWritable() const;
  bool Settable(size_t index) const;

  CefRefPtr<CefListValue> list_;
  bool readOnly_ = false;
};

int GetRoundedIntAt(CefRefPtr<CefListValue> list, size_t index);
double GetCefNumber(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key);
double GetCefNumberAt(CefRefPtr<CefListValue> list, size_t index);

// Left, top, right and bottom read with the checked GetDouble. x and y are truncated toward zero; width and
// height are right - left and bottom - top truncated toward zero, and 0 when negative (an inverted rectangle
// is empty). Each is saturated at the int range.
norvik::Rect<double> RectFromCefDictionary(const CheckedCefDictionary& dictionary, const char* left,
                                           const char* top, const char* right, const char* bottom);
void RectToCefDictionary(const norvik::Rect<double>& rect, CheckedCefDictionary& dictionary, const char* left,
                         const char* top, const char* right, const char* bottom);

// {"a":integer, "b":string} in CEF's key order; nothing when the keys cannot be listed.
void DumpCefDictionaryTypes(std::ostream& out, CefRefPtr<CefDictionaryValue> dictionary);

// Runs CefDoMessageLoopWork at least once and again while a nested call asked for more, up to maxPasses.
// A call made from inside a pass runs nothing, asks for one more pass and returns 0. Main thread only.
int RunCefMessageLoopWork(int maxPasses);
