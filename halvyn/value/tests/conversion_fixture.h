// A JavaScriptCore context for conversion tests, with helpers to run script and describe CEF values as text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "cef_v8.h"
#include "cef_values.h"
#include "error_text.h"
#include "standin/cef_v8_runtime.h"

// Runs each test inside an entered V8 context and turns CEF values into text that one assertion
// can compare. SetUp enters the context before the test body and TearDown exits it before
// releasing it, so Eval and Json depend on running between the two. Describe hands a slot to
// DescribeSlot, which calls Describe again for nested containers, so a single string covers a
// whole tree.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = cef_standin::CreateV8Context();
    ASSERT_TRUE(context_->Enter());
  }
  void TearDown() override {
    context_->Exit();
    cef_standin::ReleaseV8Context(context_);
  }

  // A failing script is recorded as a test failure but does not stop the test; the caller still
  // gets r, whatever it holds by then.
  CefRefPtr<CefV8Value> Eval(const std::string& code) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    EXPECT_TRUE(context_->Eval(code, "", 0, r, e)) << code << ": " << (e ? e->GetMessage().ToString() : "");
    return r;
  }
  // JSON.stringify of |value| in the page, with "undefined" for undefined.
  std::string Json(CefRefPtr<CefV8Value> value) {
    // The value travels through a page global that stays set afterwards and is overwritten by the
    // next call.
    context_->GetGlobal()->SetValue("__probe", value, V8_PROPERTY_ATTRIBUTE_NONE);
    // JSON.stringify(undefined) gives undefined instead of a string, so the script substitutes a
    // word for it.
    return Eval("__probe === undefined ? 'undefined' : JSON.stringify(__probe)")->GetStringValue().ToString();
  }

  CefRefPtr<CefV8Context> context_;
};

// CEF values as text: integers plain, doubles with a trailing d, binaries as bin(n).
inline std::string Describe(CefRefPtr<CefListValue> l, size_t i);
inline std::string Describe(CefRefPtr<CefDictionaryValue> d, const CefString& k);

template <class C, class K>
std::string DescribeSlot(C c, K k) {
  char buf[64];
  switch (c->GetType(k)) {
    case VTYPE_NULL:
      return "null";
    case VTYPE_BOOL:
      return c->GetBool(k) ? "true" : "false";
    case VTYPE_INT:
      return std::to_string(c->GetInt(k));
    case VTYPE_DOUBLE:
      // Seventeen significant digits tell any two doubles apart. 2.0 becomes 2d, which cannot be
      // mistaken for the integer 2.
      std::snprintf(buf, sizeof buf, "%.17gd", c->GetDouble(k));
      return buf;
    case VTYPE_STRING:
      return "\"" + c->GetString(k).ToString() + "\"";
    case VTYPE_BINARY:
      return "bin(" + std::to_string(c->GetBinary(k)->GetSize()) + ")";
    case VTYPE_DICTIONARY: {
      auto d = c->GetDictionary(k);
      CefDictionaryValue::KeyList keys;
      d->GetKeys(keys);
      std::string s = "{";
      // Keys stay in the order GetKeys gives them, so a=1 and b=[2.5] read {a:1,b:[2.5d]}.
      for (size_t n = 0; n < keys.size(); ++n)
        s += (n ? "," : "") + keys[n].ToString() + ":" + Describe(d, keys[n]);
      return s + "}";
    }
    case VTYPE_LIST: {
      auto l = c->GetList(k);
      std::string s = "[";
      for (size_t n = 0; n < l->GetSize(); ++n) s += (n ? "," : "") + Describe(l, n);
      return s + "]";
    }
    default:
      return "invalid";
  }
}
inline std::string Describe(CefRefPtr<CefListValue> l, size_t i) { return DescribeSlot(l, i); }
inline std::string Describe(CefRefPtr<CefDictionaryValue> d, const CefString& k) {
  return DescribeSlot(d, k);
}
