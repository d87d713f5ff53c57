// CefString: CEF's string type, UTF-8 in this build so texts cross the API without conversion.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cef_export.h"

class CefString {
 public:
  CefString() = default;
  CefString(const std::string& s) : str_(s) {}
  CefString(std::string&& s) : str_(std::move(s)) {}
  CefString(std::string_view s) : str_(s) {}
  CefString(const char* s) : str_(s ? s : "") {}
  CefString(const char* s, size_t n) : str_(s ? std::string(s, n) : std::string()) {}

  const std::string& ToString() const { return str_; }
  void FromString(const std::string& s) { str_ = s; }
  void FromASCII(const char* s) { str_ = s ? s : ""; }
  operator std::string() const { return str_; }

  const char* c_str() const { return str_.c_str(); }
  size_t length() const { return str_.length(); }
  size_t size() const { return str_.size(); }
  bool empty() const { return str_.empty(); }
  void clear() { str_.clear(); }
  int compare(const CefString& o) const { return str_.compare(o.str_); }

  friend bool operator==(const CefString& a, const CefString& b) { return a.str_ == b.str_; }
  friend bool operator==(const CefString& a, const char* b) { return a.str_ == (b ? b : ""); }
  friend bool operator<(const CefString& a, const CefString& b) { return a.str_ < b.str_; }
  friend std::ostream& operator<<(std::ostream& os, const CefString& s) { return os << s.str_; }

 private:
  std::string str_;
};
