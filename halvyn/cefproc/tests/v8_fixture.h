// A JavaScriptCore context on the test thread, and a native handler made of a function.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cef_v8.h"
#include "standin/cef_v8_runtime.h"

namespace zel_test {

class FnHandler : public CefV8Handler {
 public:
  using Fn = std::function<void(const std::string& name, const CefV8ValueList& args,
                                CefRefPtr<CefV8Value>& retval, CefString& exception)>;
  explicit FnHandler(Fn fn) : fn_(std::move(fn)) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    fn_(name.ToString(), args, retval, exception);
    return true;
  }

 private:
  Fn fn_;
  IMPLEMENT_REFCOUNTING(FnHandler);
};

class V8Fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseContext();
    cef_standin::ClearV8ExtensionsForTesting();
  }
  // Creates the context (after the test registered its extensions) and enters it.
  void MakeContext() {
    context_ = cef_standin::CreateV8Context();
    ASSERT_TRUE(context_ && context_->Enter());
  }
  void ReleaseContext() {
    if (!context_) return;
    context_->Exit();
    cef_standin::ReleaseV8Context(context_);
    context_ = nullptr;
  }
  CefRefPtr<CefV8Value> Eval(const std::string& code) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    EXPECT_TRUE(context_->Eval(code, "page.js", 0, r, e))
        << code << ": " << (e ? e->GetMessage().ToString() : "");
    return r;
  }
  // The message of the exception |code| throws; empty when it does not throw.
  std::string EvalThrows(const std::string& code) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    if (context_->Eval(code, "page.js", 0, r, e)) return "";
    return e ? e->GetMessage().ToString() : "?";
  }
  CefRefPtr<CefV8Context> context_;
};

}  // namespace zel_test
