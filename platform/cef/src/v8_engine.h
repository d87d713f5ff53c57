// The JavaScriptCore side of the V8 stand-in: contexts, the current-context stack, value wrapping and the
// rewriting of extension code.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cef_v8.h"

namespace cef_impl {

struct ContextOwner;

// One JavaScript context. Retains the engine's context for as long as any CEF value refers to it.
struct ContextData {
  JSGlobalContextRef ctx = nullptr;
  std::thread::id thread;
  std::atomic<bool> valid{true};
  // The context's own Error constructor and Function prototype, captured before any script can replace them.
  JSObjectRef error_ctor = nullptr;
  JSObjectRef function_prototype = nullptr;
  // The frame, browser and task runner the context belongs to (v8_context_owner.cc); dropped at release.
  std::shared_ptr<ContextOwner> owner;

  ContextData();
  ~ContextData();
  bool Usable() const { return valid.load() && std::this_thread::get_id() == thread; }
};
using ContextPtr = std::shared_ptr<ContextData>;

// The context data for an engine context (made on the fly for a context this layer did not create).
ContextPtr ContextFor(JSContextRef ctx);
// The innermost entered or running context of this thread; null when none.
ContextPtr CurrentContext();
void PushContext(ContextPtr cx);
bool PopContext(const ContextData* cx);

struct ContextScope {
  explicit ContextScope(ContextPtr cx) : cx_(cx) { PushContext(std::move(cx)); }
  ~ContextScope() { PopContext(cx_.get()); }
  ContextPtr cx_;
};

std::string ToUtf8(JSStringRef s);
// The value as text the way String(value) gives it; empty when that throws.
std::string ValueToUtf8(JSContextRef ctx, JSValueRef v);

// A UTF-8 text as an engine string, embedded NULs included; malformed sequences become U+FFFD.
JSStringRef NewJSString(const std::string& utf8);

class JSStr {
 public:
  explicit JSStr(const std::string& s) : s_(NewJSString(s)) {}
  ~JSStr() { JSStringRelease(s_); }
  JSStr(const JSStr&) = delete;
  JSStr& operator=(const JSStr&) = delete;
  operator JSStringRef() const { return s_; }

 private:
  JSStringRef s_;
};

// CefV8Value over a JavaScriptCore value.
CefRefPtr<CefV8Value> WrapValue(const ContextPtr& cx, JSContextRef ctx, JSValueRef v);
// The engine value of a CEF value in |ctx|; undefined for null or a value from an unusable context.
JSValueRef UnwrapValue(JSContextRef ctx, CefV8Value* v);
CefRefPtr<CefV8Exception> MakeException(JSContextRef ctx, JSValueRef exc, const std::string& code = {},
                                        int start_line = 1);

// The data behind a CefV8Context of this layer; null for none.
ContextPtr ContextDataOf(CefRefPtr<CefV8Context> context);
CefRefPtr<CefBrowser> ContextBrowser(const ContextPtr& cx);
CefRefPtr<CefFrame> ContextFrame(const ContextPtr& cx);
CefRefPtr<CefTaskRunner> ContextTaskRunner(const ContextPtr& cx);

// Extension code with each "native function Name(...);" replaced by a binding of Name to the entry
// "<prefix>Name" of the natives table; the names found are added to |natives|. Lines keep their numbers.
std::string RewriteExtensionCode(const std::string& code, const std::string& table, const std::string& prefix,
                                 std::vector<std::string>& natives);

}  // namespace cef_impl
