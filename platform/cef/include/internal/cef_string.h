// CefString: CEF's string type, UTF-8 in this build so texts cross the API without conversion.
// Copies of a long text share its bytes (it is never changed in place), so passing a large string
// through getters and setters costs no copy of it; short texts are held inline.
#pragma once

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cef_export.h"

class CefString {
 public:
  // Texts of at least this many bytes are shared between copies.
  static constexpr size_t kSharedFrom = 1024;

  CefString() = default;
  CefString(const std::string& s) { Assign(s); }
  CefString(std::string&& s) { Assign(std::move(s)); }
  CefString(std::string_view s) { Assign(std::string(s)); }
  CefString(const char* s) : str_(s ? s : "") {}
  CefString(const char* s, size_t n) { Assign(s ? std::string(s, n) : std::string()); }

  const std::string& ToString() const { return shared_ ? *shared_ : str_; }
  void FromString(const std::string& s) { Assign(s); }
  void FromASCII(const char* s) { Assign(std::string(s ? s : "")); }
  operator std::string() const { return ToString(); }

  const char* c_str() const { return ToString().c_str(); }
  const char* data() const { return ToString().data(); }
  size_t length() const { return ToString().length(); }
  size_t size() const { return ToString().size(); }
  bool empty() const { return ToString().empty(); }
  void clear() {
    shared_.reset();
    str_.clear();
  }
  int compare(const CefString& o) const { return ToString().compare(o.ToString()); }

  friend bool operator==(const CefString& a, const CefString& b) {
    return (a.shared_ && a.shared_ == b.shared_) || a.ToString() == b.ToString();
  }
  friend bool operator==(const CefString& a, const char* b) { return a.ToString() == (b ? b : ""); }
  friend bool operator<(const CefString& a, const CefString& b) { return a.ToString() < b.ToString(); }
  friend std::ostream& operator<<(std::ostream& os, const CefString& s) { return os << s.ToString(); }

 private:
  // |s| may be this string's own text (FromString(ToString())), so the new text is made before the old
  // is let go.
  void Assign(const std::string& s) {
    if (s.size() < kSharedFrom) {
      str_ = s;
      shared_.reset();
    } else {
      auto shared = std::make_shared<const std::string>(s);
      str_.clear();
      shared_ = std::move(shared);
    }
  }
  void Assign(std::string&& s) {
    if (s.size() < kSharedFrom) {
      if (&s != &str_) str_ = std::move(s);
      shared_.reset();
    } else {
      auto shared = std::make_shared<const std::string>(std::move(s));
      str_.clear();
      shared_ = std::move(shared);
    }
  }

  std::string str_;
  std::shared_ptr<const std::string> shared_;
};
