// CefArgumentList: a view over a message's CEF list that numbers the arguments from 0, whatever bookkeeping
// elements (request id, error slot) stand in front of them.
#pragma once

#include <cstdint>

#include "checked_cef_values.h"

class CefArgumentList {
 public:
  // Given to a setter or Remove, addresses the element just before the view (index 0 when the offset is 0).
  static constexpr size_t kPrecedingIndex = 0xFFFF;

  CefArgumentList(const CheckedCefList& list, int offset)
      : list_(list), offset_(static_cast<uint64_t>(static_cast<int64_t>(offset))) {}

  // The number of elements after the offset; 0 when the list is shorter than the offset.
  size_t GetSize() const;
  CefValueType GetType(size_t index) const { return list_.GetType(At(index)); }
  bool GetBool(size_t index) const { return list_.GetBool(At(index)); }
  int GetInt(size_t index) const { return list_.GetInt(At(index)); }
  double GetDouble(size_t index) const { return list_.GetDouble(At(index)); }
  CefString GetString(size_t index) const { return list_.GetString(At(index)); }
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const { return list_.GetBinary(At(index)); }
  CheckedCefDictionary GetDictionary(size_t index) const { return list_.GetDictionary(At(index)); }
  CheckedCefList GetList(size_t index) const { return list_.GetList(At(index)); }

  bool SetNull(size_t index) { return list_.SetNull(WriteAt(index)); }
  bool SetBool(size_t index, bool value) { return list_.SetBool(WriteAt(index), value); }
  bool SetInt(size_t index, int value) { return list_.SetInt(WriteAt(index), value); }
  bool SetDouble(size_t index, double value) { return list_.SetDouble(WriteAt(index), value); }
  bool SetString(size_t index, const CefString& value) { return list_.SetString(WriteAt(index), value); }
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) { return list_.SetBinary(WriteAt(index), value); }
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
    return list_.SetDictionary(WriteAt(index), value);
  }
  bool SetDictionary(size_t index, const CheckedCefDictionary& value) {
    return list_.SetDictionary(WriteAt(index), value);
  }
  bool SetList(size_t index, CefRefPtr<CefListValue> value) { return list_.SetList(WriteAt(index), value); }
  bool SetList(size_t index, const CheckedCefList& value) { return list_.SetList(WriteAt(index), value); }
  bool Remove(size_t index) { return list_.Remove(WriteAt(index)); }
  bool SetSize(size_t size) { return list_.SetSize(size + offset_); }
  // Clears the whole list, the elements before the view included.
  bool Clear() { return list_.Clear(); }

  bool IsOwned() const { return list_.IsOwned(); }
  bool IsReadOnly() const { return list_.IsReadOnly(); }

 private:
  size_t At(size_t index) const { return index + offset_; }
  size_t WriteAt(size_t index) const {
    if (index == kPrecedingIndex) return offset_ > 0 ? offset_ - 1 : 0;
    return index + offset_;
  }

  CheckedCefList list_;
  uint64_t offset_;
};
