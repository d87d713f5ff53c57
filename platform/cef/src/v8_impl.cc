// CefV8Context, CefV8Value, CefV8Exception, CefV8StackTrace and extensions over JavaScriptCore.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_task.h"
#include "standin/cef_v8_runtime.h"
#include "v8_engine.h"

// Exported by the engine's library but not declared by its headers: |function| is called with (promise,
// reason) for each promise still rejected without a handler once the engine's queued jobs have run.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx, JSObjectRef function,
                                                             JSValueRef* exception);
// Also exported and undeclared: a full collection of the context's heap, done before it returns.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace cef_impl {
namespace {

// Implements the CEF V8 interfaces on JavaScriptCore. A V8ContextImpl shares a ContextData;
// entering or evaluating pushes it on a per-thread stack, whose top is where new objects are
// created. WrapValue turns engine values into V8ValueImpl, copying primitives and protecting
// objects from collection, and UnwrapValue goes the other way. A script exception becomes a
// CefV8Exception and then goes either to the script that called the running native function or to
// the registered reporter. Releasing a context makes its objects refuse work at once, while its
// memory lasts until the last reference goes.
constexpr const char* kNativesTable = "__cef_v8_natives__";
// An array rather than a pointer, so that sizeof gives its length: OnUnhandledRejection cuts
// sizeof(kUncaught) - 1 = 9 characters off a message to put another opening there.
constexpr char kUncaught[] = "Uncaught ";

// One group for the contexts created here, never released. JavaScriptCore lets objects pass
// between contexts of one group, which the rejection hooks and calls into another context depend
// on.
JSContextGroupRef Group() {
  static JSContextGroupRef group = JSContextGroupCreate();
  return group;
}

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
// Finds the data of an engine context. The entries are weak, so being listed keeps no context
// alive; hold RegistryLock around every use.
std::map<JSGlobalContextRef, std::weak_ptr<ContextData>>& Registry() {
  static std::map<JSGlobalContextRef, std::weak_ptr<ContextData>> registry;
  return registry;
}

// The contexts entered on this thread, innermost last. The entries own their data, so a context
// stays alive while it is entered even when every other reference goes.
thread_local std::vector<ContextPtr> t_contexts;

// A native function running on this thread, called from script: what a rethrowing value catches while it
// runs goes on to that script, the first such exception only, as the engine keeps one pending exception.
struct NativeCall {
  // The context |thrown| was protected in, kept so that the protection can be taken off again.
  JSContextRef ctx = nullptr;
  JSValueRef thrown = nullptr;
};
// Points to NativeCall objects on the stack of running CallNative calls, innermost last; each call
// adds its own and removes it on the way out.
thread_local std::vector<NativeCall*> t_native_calls;

// Hands |exc| on to the innermost native call; false when no native call is running.
bool HandOnToNativeCaller(JSContextRef ctx, JSValueRef exc) {
  if (t_native_calls.empty()) return false;
  NativeCall* call = t_native_calls.back();
  // A later exception is dropped, yet the function still returns true, so its caller does not
  // report it as uncaught.
  if (!call->thrown) {
    call->thrown = exc;
    // The handler may run more script, and with it collections, before CallNative passes the
    // exception on; the protection keeps the value alive until then.
    JSValueProtect(ctx, exc);
    call->ctx = ctx;
  }
  return true;
}

// Process-wide counts over contexts that belong to different threads, hence atomic.
// CollectAndCountV8ObjectsForTesting reads them.
std::atomic<size_t> g_live_contexts{0};
std::atomic<size_t> g_live_values{0};

// Private data of objects and functions made through CefV8Value. Live ones are listed so they stay
// reachable from this library until the engine finalizes their objects.
struct ObjectPrivate {
  std::string name;
  CefRefPtr<CefV8Handler> handler;
  CefRefPtr<CefBase> user_data;
};
std::mutex& PrivatesLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<ObjectPrivate*>& Privates() {
  // Allocated and never deleted, so a finalizer that runs late in the exit of the process still
  // finds the set.
  static auto* set = new std::unordered_set<ObjectPrivate*>();
  return *set;
}
// The result belongs to the JavaScript object it is given to as private data; FinalizePrivate
// deletes it when the engine finalizes that object.
ObjectPrivate* NewPrivate() {
  auto* p = new ObjectPrivate();
  std::lock_guard<std::mutex> l(PrivatesLock());
  Privates().insert(p);
  return p;
}
void FinalizePrivate(JSObjectRef object) {
  auto* p = static_cast<ObjectPrivate*>(JSObjectGetPrivate(object));
  if (!p) return;
  {
    std::lock_guard<std::mutex> l(PrivatesLock());
    Privates().erase(p);
  }
  // Deleted after the lock is let go: this drops the handler and the user data, whose destructors
  // may run code that comes back to NewPrivate, and the mutex is not recursive.
  delete p;
}

JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception);
// Hands an exception that a verbose catch took to the reporter, as the engine's message listener does;
// |promise| is the rejected promise for a rejection nobody handled.
void ReportUncaught(const ContextPtr& cx, const CefRefPtr<CefV8Exception>& exception, JSValueRef thrown,
                    JSValueRef promise = nullptr);

// Made on first use and kept for the life of the process. The finalize callback is what ties an
// ObjectPrivate to the lifetime of its object.
JSClassRef ObjectClass() {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "Object";
    def.finalize = FinalizePrivate;
    return JSClassCreate(&def);
  }();
  return cls;
}
JSClassRef FunctionClass() {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "Function";
    def.finalize = FinalizePrivate;
    // Makes objects of this class callable. The engine passes the called object as |function|,
    // from which CallNative takes the handler.
    def.callAsFunction = CallNative;
    return JSClassCreate(&def);
  }();
  return cls;
}

// Only objects of this layer's classes carry private data.
ObjectPrivate* PrivateOf(JSObjectRef obj) { return static_cast<ObjectPrivate*>(JSObjectGetPrivate(obj)); }

// Property names repeat (the same keys on every element of a message), so each thread keeps the engine
// strings of the names it used last.
JSStringRef PropertyName(const std::string& name) {
  struct Cache {
    std::unordered_map<std::string, JSStringRef> names;
    ~Cache() { Clear(); }
    void Clear() {
      for (auto& entry : names) JSStringRelease(entry.second);
      names.clear();
    }
  };
  // One cache per thread, so a lookup needs no lock. The returned string belongs to the cache and
  // callers must not release it.
  thread_local Cache cache;
  auto it = cache.names.find(name);
  if (it != cache.names.end()) return it->second;
  // A page that makes up new keys without end would otherwise grow the cache for ever. A new name
  // that comes when 4096 are held empties it first.
  if (cache.names.size() >= 4096) cache.Clear();
  return cache.names.emplace(name, NewJSString(name)).first->second;
}

JSObjectRef MakeError(JSContextRef ctx, const std::string& message) {
  JSStr text(message);
  JSValueRef arg = JSValueMakeString(ctx, text);
  return JSObjectMakeError(ctx, 1, &arg, nullptr);
}

// A few engine calls (listing names, the "in" test) run page code, a proxy's traps, yet cannot report what
// it throws: the exception stays pending until the next call that reports one, which is this one.
JSValueRef TakePendingException(JSContextRef ctx) {
  JSValueRef exc = nullptr;
  // Converting undefined to a number gives NaN and runs no page code, so an exception seen here
  // can only be one left over from an earlier call.
  JSValueToNumber(ctx, JSValueMakeUndefined(ctx), &exc);
  return exc;
}

JSValueRef GetProp(JSContextRef ctx, JSObjectRef obj, const char* name) {
  JSStr s(name);
  // An exception thrown by a getter is not passed on, so callers test the result for null and for
  // its type before they use it.
  return JSObjectGetProperty(ctx, obj, s, nullptr);
}

double NumberProp(JSContextRef ctx, JSObjectRef obj, const char* name, double fallback) {
  JSValueRef v = GetProp(ctx, obj, name);
  // Numbers only: a property holding the text "5" gives the fallback, as no conversion is tried.
  return v && JSValueIsNumber(ctx, v) ? JSValueToNumber(ctx, v, nullptr) : fallback;
}

// ToInt32 of ECMAScript: modulo 2^32, NaN and infinities give 0.
uint32_t ModuloUInt32(double d) {
  if (!std::isfinite(d)) return 0;
  // fmod keeps the sign, so negative results are moved up by 2^32: -1.5 truncates to -1 and gives
  // 4294967295, which GetIntValue turns back into -1. 2^32 + 5 gives 5.
  double t = std::fmod(std::trunc(d), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<uint32_t>(t);
}

class ExceptionImpl : public CefV8Exception {
 public:
  std::string message, source_line, script;
  // The line counts from 1, with 0 for unknown; the column counts from 0, with -1 for unknown.
  int line = 0, column = -1;

  CefString GetMessage() override { return message; }
  CefString GetSourceLine() override { return source_line; }
  CefString GetScriptResourceName() override { return script; }
  int GetLineNumber() override { return line; }
  int GetStartPosition() override { return 0; }
  int GetEndPosition() override { return 0; }
  int GetStartColumn() override { return column < 0 ? -1 : column; }
  // Only one position is known, so the range covers a single character: a start of 4 gives an end
  // of 5.
  int GetEndColumn() override { return column < 0 ? -1 : column + 1; }

  IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

class V8ValueImpl : public CefV8Value {
 public:
  // Says which one of b, i, u, d, s and obj holds the value; the others keep their defaults. A
  // number has three kinds, and WrapValue picks the first that can hold it exactly.
  enum class Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kString, kObject };

  Kind kind = Kind::kUndefined;
  bool b = false;
  int32_t i = 0;
  uint32_t u = 0;
  double d = 0;
  CefString s;
  // Objects only.
  ContextPtr cx;
  JSObjectRef obj = nullptr;
  bool is_array = false, is_date = false, is_function = false;
  CefRefPtr<CefV8Exception> exception;
  bool rethrow = false;

  V8ValueImpl() { ++g_live_values; }
  ~V8ValueImpl() override {
    // Takes off the protection WrapValue put on. This works after the context's release too, since
    // |cx| is shared by the value and keeps the engine's context alive.
    if (obj) JSValueUnprotect(cx->ctx, obj);
    --g_live_values;
  }

  JSValueRef ToJS(JSContextRef ctx) const {
    switch (kind) {
      case Kind::kUndefined: return JSValueMakeUndefined(ctx);
      case Kind::kNull: return JSValueMakeNull(ctx);
      case Kind::kBool: return JSValueMakeBoolean(ctx, b);
      case Kind::kInt: return JSValueMakeNumber(ctx, i);
      case Kind::kUInt: return JSValueMakeNumber(ctx, u);
      case Kind::kDouble: return JSValueMakeNumber(ctx, d);
      case Kind::kString: {
        JSStr str(s.ToString());
        return JSValueMakeString(ctx, str);
      }
      // The object goes over by reference, even into another context of the group. After its own
      // context was released, or on another thread, script gets undefined in its place.
      case Kind::kObject: return cx->Usable() ? obj : JSValueMakeUndefined(ctx);
    }
    return JSValueMakeUndefined(ctx);
  }

  // Primitives carry their own data and stay valid without a context; |cx| is null for them, so
  // the kind is tested first.
  bool IsValid() override { return kind != Kind::kObject || cx->Usable(); }
  bool IsUndefined() override { return kind == Kind::kUndefined; }
  bool IsNull() override { return kind == Kind::kNull; }
  bool IsBool() override { return kind == Kind::kBool; }
  bool IsInt() override { return kind == Kind::kInt; }
  bool IsUInt() override { return kind == Kind::kUInt; }
  bool IsDouble() override { return kind == Kind::kDouble; }
  bool IsDate() override { return kind == Kind::kObject && is_date; }
  bool IsString() override { return kind == Kind::kString; }
  bool IsObject() override { return kind == Kind::kObject; }
  bool IsArray() override { return kind == Kind::kObject && is_array; }
  bool IsFunction() override { return kind == Kind::kObject && is_function; }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* o = static_cast<V8ValueImpl*>(that.get());
    // Values of different kinds are not the same even where script calls them equal: CreateInt(1)
    // against CreateDouble(1.0) gives false.
    if (!o || o->kind != kind) return false;
    switch (kind) {
      case Kind::kBool: return b == o->b;
      case Kind::kInt: return i == o->i;
      case Kind::kUInt: return u == o->u;
      case Kind::kDouble: return d == o->d;
      case Kind::kString: return s == o->s;
      case Kind::kObject: return obj == o->obj;
      default: return true;
    }
  }

  bool GetBoolValue() override { return kind == Kind::kBool && b; }
  // Goes through the unsigned value so that all numbers wrap alike: an unsigned 4294967295 reads
  // as -1.
  int32_t GetIntValue() override { return static_cast<int32_t>(GetUIntValue()); }
  uint32_t GetUIntValue() override {
    switch (kind) {
      case Kind::kInt: return static_cast<uint32_t>(i);
      case Kind::kUInt: return u;
      case Kind::kDouble: return ModuloUInt32(d);
      default: return 0;
    }
  }
  double GetDoubleValue() override {
    switch (kind) {
      case Kind::kInt: return i;
      case Kind::kUInt: return u;
      case Kind::kDouble: return d;
      default: return 0;
    }
  }
  CefTime GetDateValue() override {
    if (!IsDate() || !cx->Usable()) return CefTime();
    // A date converts to milliseconds since 1970, while CefTime takes seconds: 1500 becomes 1.5.
    // An invalid date converts to NaN and is given as 0.
    double ms = JSValueToNumber(cx->ctx, obj, nullptr);
    return CefTime(std::isfinite(ms) ? ms / 1000.0 : 0);
  }
  CefString GetStringValue() override { return kind == Kind::kString ? s : CefString(); }

  // Private data marks the objects from CreateObject and the native functions. CreateArray and
  // CreateDate make plain engine objects, which give false here.
  bool IsUserCreated() override { return Usable() && PrivateOf(obj) != nullptr; }
  bool HasException() override { return exception != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception; }
  bool ClearException() override {
    exception = nullptr;
    return true;
  }
  bool SetRethrowExceptions(bool value) override {
    rethrow = value;
    return true;
  }
  bool WillRethrowExceptions() override { return rethrow; }

  bool HasValue(const CefString& key) override {
    if (!Usable()) return false;
    JSStringRef name = PropertyName(key.ToString());
    bool has = JSObjectHasProperty(cx->ctx, obj, name);
    // The pending exception is taken whatever |has| says, so that a proxy's throwing trap is kept
    // for GetException and does not surface in a later, unrelated call.
    return Check(TakePendingException(cx->ctx)) && has;
  }
  bool HasValue(int index) override { return index >= 0 && HasValue(CefString(std::to_string(index))); }
  bool DeleteValue(const CefString& key) override {
    if (!Usable()) return false;
    JSStringRef name = PropertyName(key.ToString());
    JSValueRef exc = nullptr;
    bool done = JSObjectDeleteProperty(cx->ctx, obj, name, &exc);
    // Caught comes first, so an exception is recorded even though |done| is false then. A property
    // that may not be deleted gives false without an exception.
    return Caught(exc) && done;
  }
  bool DeleteValue(int index) override { return index >= 0 && DeleteValue(CefString(std::to_string(index))); }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!Usable()) return nullptr;
    JSStringRef name = PropertyName(key.ToString());
    JSValueRef exc = nullptr;
    JSValueRef v = JSObjectGetProperty(cx->ctx, obj, name, &exc);
    // Null means that reading threw. A property that does not exist is no failure and gives a
    // value of the undefined kind.
    if (!Caught(exc)) return nullptr;
    return WrapValue(cx, cx->ctx, v);
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (!Usable() || index < 0) return nullptr;
    JSValueRef exc = nullptr;
    JSValueRef v = JSObjectGetPropertyAtIndex(cx->ctx, obj, static_cast<unsigned>(index), &exc);
    if (!Caught(exc)) return nullptr;
    return WrapValue(cx, cx->ctx, v);
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    // An invalid value is refused here because UnwrapValue would turn it into undefined, which
    // would then be stored with apparent success.
    if (!Usable() || !value || !value->IsValid()) return false;
    JSPropertyAttributes attrs = kJSPropertyAttributeNone;
    if (attribute & V8_PROPERTY_ATTRIBUTE_READONLY) attrs |= kJSPropertyAttributeReadOnly;
    if (attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) attrs |= kJSPropertyAttributeDontEnum;
    if (attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) attrs |= kJSPropertyAttributeDontDelete;
    JSStringRef name = PropertyName(key.ToString());
    JSValueRef exc = nullptr;
    JSObjectSetProperty(cx->ctx, obj, name, UnwrapValue(cx->ctx, value.get()), attrs, &exc);
    return Caught(exc);
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (!Usable() || index < 0 || !value || !value->IsValid()) return false;
    JSValueRef exc = nullptr;
    JSObjectSetPropertyAtIndex(cx->ctx, obj, static_cast<unsigned>(index), UnwrapValue(cx->ctx, value.get()), &exc);
    return Caught(exc);
  }
  bool GetKeys(std::vector<CefString>& keys) override {
    if (!Usable()) return false;
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(cx->ctx, obj);
    if (!Check(TakePendingException(cx->ctx))) {
      // The engine returns an array even when a proxy's trap threw, so it is released on this path
      // as well.
      JSPropertyNameArrayRelease(names);
      return false;
    }
    size_t n = JSPropertyNameArrayGetCount(names);
    // Names are added behind those the caller's list already holds; the list is not cleared.
    keys.reserve(keys.size() + n);
    for (size_t k = 0; k < n; ++k) keys.emplace_back(ToUtf8(JSPropertyNameArrayGetNameAtIndex(names, k)));
    JSPropertyNameArrayRelease(names);
    return true;
  }
  bool SetUserData(CefRefPtr<CefBase> user_data) override {
    ObjectPrivate* p = Usable() ? PrivateOf(obj) : nullptr;
    // Only objects with private data have a place for it, so an object made by page code gives
    // false.
    if (!p) return false;
    p->user_data = user_data;
    return true;
  }
  CefRefPtr<CefBase> GetUserData() override {
    ObjectPrivate* p = Usable() ? PrivateOf(obj) : nullptr;
    return p ? p->user_data : nullptr;
  }
  int GetArrayLength() override {
    if (!Usable() || !is_array) return 0;
    JSValueRef exc = nullptr;
    JSValueRef v = JSObjectGetProperty(cx->ctx, obj, PropertyName("length"), &exc);
    // Check rather than Caught: a failed read of the length is kept for GetException but not
    // reported as uncaught.
    if (!Check(exc)) return 0;
    // An array's length may reach 2^32 - 1; the interface's int saturates.
    double length = v && JSValueIsNumber(cx->ctx, v) ? JSValueToNumber(cx->ctx, v, nullptr) : 0;
    return length >= 2147483647.0 ? 2147483647 : static_cast<int>(length);
  }
  CefString GetFunctionName() override {
    if (!Usable() || !is_function) return CefString();
    // A native function answers from its own data without running script. On other functions
    // "name" may have been replaced by the page, so the value's type is tested below.
    if (ObjectPrivate* p = PrivateOf(obj)) return p->name;
    JSValueRef v = GetProp(cx->ctx, obj, "name");
    return v && JSValueIsString(cx->ctx, v) ? ValueToUtf8(cx->ctx, v) : std::string();
  }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override {
    ObjectPrivate* p = Usable() && is_function ? PrivateOf(obj) : nullptr;
    return p ? p->handler : nullptr;
  }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(nullptr, object, arguments);
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;

 private:
  // The kind comes first because |cx| is null for primitives; every engine call on |obj| in this
  // class relies on this test.
  bool Usable() const { return kind == Kind::kObject && cx->Usable(); }
  // Keeps a script exception for GetException, and hands it on to the calling script when this value
  // rethrows; true when there was none. The engine calls that list names or test for a name catch quietly,
  // as CEF's do.
  bool Check(JSValueRef exc) {
    if (!exc) return true;
    exception = MakeException(cx->ctx, exc);
    // The exception is also kept in this value, whether or not a native call was there to take it.
    if (rethrow) HandOnToNativeCaller(cx->ctx, exc);
    return false;
  }
  // As Check, and reports the exception as uncaught, as CEF's verbose catch around page code does, unless
  // it went on to a script, which may still catch it.
  bool Caught(JSValueRef exc) {
    if (Check(exc)) return true;
    // With rethrow set but no native call running, there is no script to take the exception, so it
    // is reported like any other.
    if (!rethrow || t_native_calls.empty()) ReportUncaught(cx, exception, exc);
    return false;
  }

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

// The cast is unchecked: |v| must be a value made by this layer.
V8ValueImpl* Impl(CefV8Value* v) { return static_cast<V8ValueImpl*>(v); }

CefRefPtr<V8ValueImpl> NewPrimitive(V8ValueImpl::Kind kind) {
  CefRefPtr<V8ValueImpl> v = new V8ValueImpl();
  v->kind = kind;
  return v;
}

class V8ContextImpl : public CefV8Context {
 public:
  explicit V8ContextImpl(ContextPtr cx) : cx_(std::move(cx)) {}
  const ContextPtr& data() const { return cx_; }

  bool IsValid() override { return cx_->Usable(); }
  CefRefPtr<CefV8Value> GetGlobal() override {
    if (!IsValid()) return nullptr;
    return WrapValue(cx_, cx_->ctx, JSContextGetGlobalObject(cx_->ctx));
  }
  bool Enter() override {
    if (!IsValid()) return false;
    // Each Enter needs its own Exit, and nested ones must be undone in reverse order; see
    // PopContext.
    PushContext(cx_);
    return true;
  }
  bool Exit() override { return PopContext(cx_.get()); }
  CefRefPtr<CefTaskRunner> GetTaskRunner() override { return ContextTaskRunner(cx_); }
  CefRefPtr<CefBrowser> GetBrowser() override { return ContextBrowser(cx_); }
  CefRefPtr<CefFrame> GetFrame() override { return ContextFrame(cx_); }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    // Compares the shared data, not the wrappers, since GetCurrentContext makes a new wrapper on
    // every call.
    return that && static_cast<V8ContextImpl*>(that.get())->cx_ == cx_;
  }
  bool Eval(const CefString& code, const CefString& script_url, int start_line, CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    retval = nullptr;
    exception = nullptr;
    if (!IsValid()) return false;
    // Keeps the context current while the script runs and takes it off the stack on every return
    // path.
    ContextScope scope(cx_);
    JSStr script(code.ToString());
    JSStr url(script_url.ToString());
    // MakeException subtracts this number to find the failing line in |code|, so both calls must
    // be given the same corrected value.
    int first_line = start_line > 0 ? start_line : 1;
    JSValueRef exc = nullptr;
    JSValueRef v = JSEvaluateScript(cx_->ctx, script, nullptr, script_url.empty() ? nullptr : JSStringRef(url),
                                    first_line, &exc);
    if (exc) {
      CefRefPtr<CefV8Exception> made = MakeException(cx_->ctx, exc, code.ToString(), first_line);
      // MakeException makes nothing but ExceptionImpl, which is what lets this cast go unchecked.
      CefRefPtr<ExceptionImpl> e = static_cast<ExceptionImpl*>(made.get());
      // A thrown value that is no error carries no place; it came from this script.
      if (e->script.empty()) e->script = script_url.ToString();
      exception = e.get();
      // The exception goes to the reporter as well as to the caller of Eval.
      ReportUncaught(cx_, exception, exc);
      return false;
    }
    retval = WrapValue(cx_, cx_->ctx, v);
    return true;
  }

 private:
  ContextPtr cx_;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  if (!Usable() || !is_function) return nullptr;
  // The context given comes first, then the one current on this thread, and last the one the
  // function was wrapped in.
  ContextPtr target = context ? static_cast<V8ContextImpl*>(context.get())->data() : CurrentContext();
  if (!target) target = cx;
  if (!target->Usable()) return nullptr;
  if (object && (!object->IsValid() || !object->IsObject())) return nullptr;
  ContextScope scope(target);
  JSContextRef ctx = target->ctx;
  std::vector<JSValueRef> args;
  args.reserve(arguments.size());
  for (const auto& a : arguments) {
    // An unusable argument ends the call before any script has run; the function never sees
    // undefined in its place.
    if (!a || !a->IsValid()) return nullptr;
    args.push_back(UnwrapValue(ctx, a.get()));
  }
  // Without an object the engine uses the global object as "this".
  JSObjectRef self = object ? Impl(object.get())->obj : nullptr;
  JSValueRef exc = nullptr;
  JSValueRef r = JSObjectCallAsFunction(ctx, obj, self, args.size(), args.data(), &exc);
  if (exc) {
    exception = MakeException(ctx, exc);
    // The same rule as in Caught, except that the report names the context the call was made in,
    // which may differ from the function's own.
    if (!(rethrow && HandOnToNativeCaller(ctx, exc))) ReportUncaught(target, exception, exc);
    return nullptr;
  }
  return WrapValue(target, ctx, r);
}

// Where script enters a native function: wraps "this" and the arguments, runs the handler with the
// calling context current, and turns what it left into either a result or an exception. The
// NativeCall registered for the duration collects what rethrowing values catch.
JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
  auto* p = static_cast<ObjectPrivate*>(JSObjectGetPrivate(function));
  if (!p || !p->handler) return JSValueMakeUndefined(ctx);
  ContextPtr cx = ContextFor(ctx);
  ContextScope scope(cx);
  NativeCall call;
  struct Running {
    NativeCall* call;
    explicit Running(NativeCall* c) : call(c) { t_native_calls.push_back(c); }
    // Runs on every way out, after *exception has been set, so the thrown value stays protected
    // until it was handed over.
    ~Running() {
      t_native_calls.pop_back();
      if (call->thrown) JSValueUnprotect(call->ctx, call->thrown);
    }
  } running(&call);
  std::string error;
  JSValueRef result = JSValueMakeUndefined(ctx);
  // Nothing thrown by a handler may unwind through the engine's frames.
  try {
    CefV8ValueList args;
    args.reserve(argc);
    for (size_t k = 0; k < argc; ++k) args.push_back(WrapValue(cx, ctx, argv[k]));
    CefRefPtr<CefV8Value> object = WrapValue(cx, ctx, self ? JSValueRef(self) : JSContextGetGlobalObject(ctx));
    CefRefPtr<CefV8Value> retval;
    CefString text;
    bool handled = p->handler->Execute(p->name, object, args, retval, text);
    // An error text wins over a returned value, and below also over a rethrown exception. A
    // handler that returns false without a text gives the script undefined, not an error.
    if (!text.empty()) {
      error = text.ToString();
    } else if (handled && retval && retval->IsValid()) {
      result = UnwrapValue(ctx, retval.get());
    }
  } catch (const std::exception& e) {
    error = std::string("Uncaught exception in native handler: ") + e.what();
  } catch (...) {
    error = "Uncaught exception in native handler";
  }
  if (!error.empty()) {
    *exception = MakeError(ctx, error);
    return JSValueMakeUndefined(ctx);
  }
  // Page code threw while the handler read a rethrowing value: the script that called goes on with that.
  if (call.thrown) {
    *exception = call.thrown;
    return JSValueMakeUndefined(ctx);
  }
  return result;
}

JSObjectRef MakeNativeFunction(const ContextPtr& cx, const std::string& name, CefRefPtr<CefV8Handler> handler) {
  ObjectPrivate* p = NewPrivate();
  p->name = name;
  p->handler = std::move(handler);
  // From here on the object owns |p|, and its finalizer deletes it.
  JSObjectRef fn = JSObjectMake(cx->ctx, FunctionClass(), p);
  // Objects of a custom class inherit from the plain object prototype; with this one, call, apply
  // and bind work on native functions too.
  if (cx->function_prototype) JSObjectSetPrototype(cx->ctx, fn, cx->function_prototype);
  JSStr key("name");
  JSStr text(name);
  // Read-only and left out of enumeration, as the name of an ordinary function is.
  JSObjectSetProperty(cx->ctx, fn, key, JSValueMakeString(cx->ctx, text),
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
  return fn;
}

struct Extension {
  std::string name;
  // The code after rewriting: its native declarations already read from the table, under keys that
  // hold the extension's number.
  std::string code;
  std::vector<std::string> natives;
  CefRefPtr<CefV8Handler> handler;
};
std::mutex& ExtensionsLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by ExtensionsLock. An entry must keep its position, because the rewritten code has it in
// its keys: Foo of the second extension is "1:Foo".
std::vector<Extension>& Extensions() {
  static std::vector<Extension> list;
  return list;
}

void InstallExtensions(const ContextPtr& cx) {
  std::vector<Extension> list;
  {
    // The list is copied so that the lock is free while extension code runs. An exception made
    // during that run may ask IsExtensionScript, which takes the same lock and would wait for
    // ever.
    std::lock_guard<std::mutex> l(ExtensionsLock());
    list = Extensions();
  }
  if (list.empty()) return;
  JSContextRef ctx = cx->ctx;
  JSObjectRef table = JSObjectMake(ctx, nullptr, nullptr);
  const JSPropertyAttributes fixed =
      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;
  JSStr table_name(kNativesTable);
  // The rewritten code reaches its natives through this global. The attributes stop page script
  // from replacing or deleting it and keep it out of enumeration.
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), table_name, table, fixed, nullptr);
  ContextScope scope(cx);
  for (size_t k = 0; k < list.size(); ++k) {
    const Extension& ext = list[k];
    // Must be the prefix CefRegisterExtension rewrote the code with, or the keys do not match.
    std::string prefix = std::to_string(k) + ":";
    // The functions go into the table before the code runs, since its variables read the table at
    // that moment and would otherwise be undefined.
    for (const std::string& native : ext.natives) {
      JSStr key(prefix + native);
      JSObjectSetProperty(ctx, table, key, MakeNativeFunction(cx, native, ext.handler), fixed, nullptr);
    }
    JSStr code(ext.code);
    // The extension's name serves as the script's name, by which IsExtensionScript later tells its
    // stack frames from the page's.
    JSStr url(ext.name);
    JSValueRef exc = nullptr;
    JSEvaluateScript(ctx, code, nullptr, url, 1, &exc);
    // A failing extension is logged and the next ones still run.
    if (exc) {
      std::fprintf(stderr, "[cef] extension %s failed: %s\n", ext.name.c_str(), ValueToUtf8(ctx, exc).c_str());
    }
  }
}

class StackFrameImpl : public CefV8StackFrame {
 public:
  std::string script, function;
  int line = 0, column = 0;
  bool is_eval = false;

  bool IsValid() override { return true; }
  CefString GetScriptName() override { return script; }
  CefString GetScriptNameOrSourceURL() override { return script; }
  CefString GetFunctionName() override { return function; }
  int GetLineNumber() override { return line; }
  int GetColumn() override { return column; }
  bool IsEval() override { return is_eval; }
  bool IsConstructor() override { return false; }

  IMPLEMENT_REFCOUNTING(StackFrameImpl);
};

class StackTraceImpl : public CefV8StackTrace {
 public:
  std::vector<CefRefPtr<CefV8StackFrame>> frames;

  bool IsValid() override { return true; }
  int GetFrameCount() override { return static_cast<int>(frames.size()); }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
    return index >= 0 && index < GetFrameCount() ? frames[static_cast<size_t>(index)] : nullptr;
  }

  IMPLEMENT_REFCOUNTING(StackTraceImpl);
};

// One line of the engine's stack text: "name@url:line:column"; native and location-less frames give null.
CefRefPtr<StackFrameImpl> ParseFrame(const std::string& text) {
  size_t at = text.find('@');
  std::string name = at == std::string::npos ? std::string() : text.substr(0, at);
  std::string where = at == std::string::npos ? text : text.substr(at + 1);
  // Searched from the right because a script's address may contain colons itself:
  // "app:main.js:12:7" must give "app:main.js".
  size_t c2 = where.rfind(':');
  // A colon at position 0 is ruled out as well, since c2 - 1 would wrap round and the next search
  // would cover the whole text.
  if (c2 == std::string::npos || c2 == 0) return nullptr;
  size_t c1 = where.rfind(':', c2 - 1);
  if (c1 == std::string::npos) return nullptr;
  CefRefPtr<StackFrameImpl> f = new StackFrameImpl();
  f->script = where.substr(0, c1);
  f->line = std::atoi(where.c_str() + c1 + 1);
  f->column = std::atoi(where.c_str() + c2 + 1);
  // atoi gives 0 for text that is no number, so a place without a real line is dropped here.
  if (f->line <= 0) return nullptr;
  f->is_eval = name == "eval code";
  // These are the engine's labels for code outside any function, which has no name to give.
  f->function = (name == "global code" || name == "eval code" || name == "module code") ? std::string() : name;
  return f;
}

// The frames of an engine stack text, innermost first, at most |frame_limit|.
CefRefPtr<StackTraceImpl> TraceFromText(const std::string& text, int frame_limit) {
  CefRefPtr<StackTraceImpl> trace = new StackTraceImpl();
  size_t begin = 0;
  // Lines that ParseFrame rejects do not count towards the limit. A limit of zero or less gives an
  // empty trace.
  while (begin < text.size() && static_cast<int>(trace->frames.size()) < frame_limit) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (auto frame = ParseFrame(text.substr(begin, end - begin))) trace->frames.push_back(frame.get());
    begin = end + 1;
  }
  return trace;
}

std::string StackText(JSContextRef ctx, JSObjectRef error) {
  JSValueRef stack = GetProp(ctx, error, "stack");
  // Script can overwrite or remove "stack"; anything but a string gives an empty text and so a
  // trace without frames.
  return stack && JSValueIsString(ctx, stack) ? ValueToUtf8(ctx, stack) : std::string();
}

struct Reporting {
  std::mutex lock;
  cef_standin::UncaughtExceptionReporter reporter;
  int stack_frames = 0;
};
Reporting& Reports() {
  static Reporting reports;
  return reports;
}

void ReportUncaught(const ContextPtr& cx, const CefRefPtr<CefV8Exception>& exception, JSValueRef thrown,
                    JSValueRef promise) {
  cef_standin::UncaughtExceptionReporter reporter;
  int frames = 0;
  {
    // The reporter is copied under the lock and called without it, so it may set another reporter
    // or cause a further report without blocking itself.
    std::lock_guard<std::mutex> l(Reports().lock);
    reporter = Reports().reporter;
    frames = Reports().stack_frames;
  }
  // A context released while its script still runs (a frame that removed itself) reports what that
  // script throws; only another thread's context does not.
  if (!reporter || cx->thread != std::this_thread::get_id()) return;
  ContextScope scope(cx);
  CefRefPtr<StackTraceImpl> trace;
  // With no frames asked for the trace stays null; when some were asked for but the thrown value
  // has no stack, it is an empty trace.
  if (frames > 0) {
    // The stack the thrown error was made with; a thrown value that is no object has none.
    JSObjectRef error =
        JSValueIsObject(cx->ctx, thrown) ? JSValueToObject(cx->ctx, thrown, nullptr) : nullptr;
    trace = TraceFromText(error ? StackText(cx->ctx, error) : std::string(), frames);
  }
  reporter(new V8ContextImpl(cx), exception, trace.get(), WrapValue(cx, cx->ctx, thrown),
           promise ? WrapValue(cx, cx->ctx, promise) : nullptr);
}

// The engine keeps a context's rejection hook as a root for as long as the context's global object lives,
// so a hook made in the context itself would keep the global object, and the whole page, for ever. Hooks
// are made in this context of the group instead, which lives as long as the process, and carry their
// page's context as private data.
JSGlobalContextRef HookContext() {
  static JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(Group(), nullptr);
  return ctx;
}

JSValueRef OnUnhandledRejection(JSContextRef, JSObjectRef hook, JSObjectRef, size_t argc, const JSValueRef argv[],
                                JSValueRef*) {
  // The context passed by the engine is the one the hook was made in; the page's own comes from
  // the private data.
  auto ctx = static_cast<JSGlobalContextRef>(JSObjectGetPrivate(hook));
  JSValueRef promise = argc > 0 ? argv[0] : JSValueMakeUndefined(ctx);
  JSValueRef reason = argc > 1 ? argv[1] : JSValueMakeUndefined(ctx);
  CefRefPtr<CefV8Exception> exception = MakeException(ctx, reason);
  auto* e = static_cast<ExceptionImpl*>(exception.get());
  // "Uncaught Error: x" loses its first 9 characters and becomes "Uncaught (in promise) Error: x".
  e->message = "Uncaught (in promise) " + e->message.substr(sizeof(kUncaught) - 1);
  ReportUncaught(ContextFor(ctx), exception, reason, promise);
  return JSValueMakeUndefined(ctx);
}

// The hook of |ctx|'s unhandled rejections, kept by |ctx| without keeping it.
JSObjectRef MakeRejectionHook(JSGlobalContextRef ctx) {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "RejectionHook";
    def.callAsFunction = OnUnhandledRejection;
    return JSClassCreate(&def);
  }();
  return JSObjectMake(HookContext(), cls, ctx);
}

// The engine frees a released page's global object only in a full collection, which its heuristics start
// late: pages released in a burst (a page that reloads itself, frames made and removed) then sit in the
// heap by the hundred. Every few releases a full collection frees the pages released before, as long as
// these collections take at most a twentieth of the thread's time; otherwise the engine is only told of
// the release.
void CollectReleasedPages(JSContextRef ctx) {
  constexpr int kReleasesPerCollection = 16;
  constexpr int kTimeShare = 20;
  using Clock = std::chrono::steady_clock;
  thread_local int released = 0;
  // Starts at the clock's epoch, so the first full collection on a thread is held back by the
  // count alone.
  thread_local Clock::time_point next_allowed{};
  const Clock::time_point start = Clock::now();
  // Releases 1 to 15 only notify the engine and the 16th collects. The count goes on while the
  // time limit holds, so the first release after it collects at once.
  if (++released < kReleasesPerCollection || start < next_allowed) {
    JSGarbageCollect(ctx);
    return;
  }
  released = 0;
  JSSynchronousGarbageCollectForDebugging(ctx);
  // Measured from the start of the collection: one that took 10 ms allows the next 200 ms after it
  // began.
  next_allowed = start + (Clock::now() - start) * kTimeShare;
}

}  // namespace

ContextData::ContextData() { ++g_live_contexts; }

ContextData::~ContextData() {
  // The protections come off while the engine's context is still held; its release has to come
  // last.
  if (error_ctor) JSValueUnprotect(ctx, error_ctor);
  if (function_prototype) JSValueUnprotect(ctx, function_prototype);
  {
    std::lock_guard<std::mutex> l(RegistryLock());
    auto it = Registry().find(ctx);
    // Between the loss of the last reference and this lock, ContextFor may have put new data for
    // the same engine context into the slot. That entry has not expired and must stay.
    if (it != Registry().end() && it->second.expired()) Registry().erase(it);
  }
  JSGlobalContextRelease(ctx);
  --g_live_contexts;
}

ContextPtr ContextFor(JSContextRef ctx) {
  JSGlobalContextRef global = JSContextGetGlobalContext(ctx);
  std::lock_guard<std::mutex> l(RegistryLock());
  std::weak_ptr<ContextData>& slot = Registry()[global];
  if (ContextPtr cx = slot.lock()) return cx;
  // Such data has no captured constructor, no function prototype and no owner: GetCurrent gives
  // null for it, and its native functions keep the default prototype.
  auto cx = std::make_shared<ContextData>();
  // Pairs with the release in the destructor. CreateV8Context needs no retain, as it hands over
  // the reference it got by creating the context.
  cx->ctx = JSGlobalContextRetain(global);
  cx->thread = std::this_thread::get_id();
  slot = cx;
  return cx;
}

ContextPtr CurrentContext() { return t_contexts.empty() ? nullptr : t_contexts.back(); }
void PushContext(ContextPtr cx) { t_contexts.push_back(std::move(cx)); }
bool PopContext(const ContextData* cx) {
  // Only the innermost context can be left: after entering A and then B, leaving A fails and
  // changes nothing until B has been left.
  if (t_contexts.empty() || t_contexts.back().get() != cx) return false;
  t_contexts.pop_back();
  return true;
}

std::string ValueToUtf8(JSContextRef ctx, JSValueRef v) {
  JSValueRef exc = nullptr;
  JSStringRef s = JSValueToStringCopy(ctx, v, &exc);
  if (!s) return std::string();
  std::string out = ToUtf8(s);
  JSStringRelease(s);
  return out;
}

CefRefPtr<CefV8Value> WrapValue(const ContextPtr& cx, JSContextRef ctx, JSValueRef v) {
  using Kind = V8ValueImpl::Kind;
  switch (JSValueGetType(ctx, v)) {
    case kJSTypeUndefined: return NewPrimitive(Kind::kUndefined).get();
    case kJSTypeNull: return NewPrimitive(Kind::kNull).get();
    case kJSTypeBoolean: {
      auto r = NewPrimitive(Kind::kBool);
      r->b = JSValueToBoolean(ctx, v);
      return r.get();
    }
    case kJSTypeNumber: {
      double d = JSValueToNumber(ctx, v, nullptr);
      // Negative zero is not treated as an integer, because an int would lose its sign.
      bool integral = std::isfinite(d) && std::trunc(d) == d && !(d == 0 && std::signbit(d));
      CefRefPtr<V8ValueImpl> r;
      // 3.0 becomes an int and 3000000000 an unsigned int; 4294967296, 0.5, NaN and -0 stay
      // doubles.
      if (integral && d >= -2147483648.0 && d <= 2147483647.0) {
        r = NewPrimitive(Kind::kInt);
        r->i = static_cast<int32_t>(d);
      } else if (integral && d >= 0 && d <= 4294967295.0) {
        r = NewPrimitive(Kind::kUInt);
        r->u = static_cast<uint32_t>(d);
      } else {
        r = NewPrimitive(Kind::kDouble);
        r->d = d;
      }
      return r.get();
    }
    case kJSTypeString: {
      auto r = NewPrimitive(Kind::kString);
      JSStringRef s = JSValueToStringCopy(ctx, v, nullptr);
      r->s = ToUtf8(s);
      JSStringRelease(s);
      return r.get();
    }
    case kJSTypeObject: {
      CefRefPtr<V8ValueImpl> r = new V8ValueImpl();
      r->kind = Kind::kObject;
      r->cx = cx;
      r->obj = JSValueToObject(ctx, v, nullptr);
      // Keeps the object from being collected while only native code refers to it; the destructor
      // of the value undoes it.
      JSValueProtect(cx->ctx, r->obj);
      r->is_array = JSValueIsArray(ctx, v);
      r->is_date = JSValueIsDate(ctx, v);
      r->is_function = JSObjectIsFunction(ctx, r->obj);
      return r.get();
    }
    // Types without a CEF counterpart here, such as symbols, become undefined.
    default: return NewPrimitive(Kind::kUndefined).get();
  }
}

JSValueRef UnwrapValue(JSContextRef ctx, CefV8Value* v) {
  return v ? Impl(v)->ToJS(ctx) : JSValueMakeUndefined(ctx);
}

namespace {

// A thrown value as the console shows it: a symbol as String() writes it, and a fixed text for a value
// whose conversion to text throws, which the console cannot show.
std::string ThrownText(JSContextRef ctx, JSValueRef thrown) {
  // Converting a symbol to text throws in JavaScript, so its description is read from its object
  // form instead: Symbol("a") gives "Symbol(a)", and one without a description "Symbol()".
  if (JSValueIsSymbol(ctx, thrown)) {
    JSObjectRef boxed = JSValueToObject(ctx, thrown, nullptr);
    JSValueRef description = boxed ? GetProp(ctx, boxed, "description") : nullptr;
    return "Symbol(" +
           (description && JSValueIsString(ctx, description) ? ValueToUtf8(ctx, description)
                                                             : std::string()) +
           ")";
  }
  JSValueRef exc = nullptr;
  JSStringRef text = JSValueToStringCopy(ctx, thrown, &exc);
  if (!text) return "(a value that cannot be shown: converting it to text threw)";
  std::string out = ToUtf8(text);
  JSStringRelease(text);
  return out;
}

bool IsExtensionScript(const std::string& script) {
  // Not recursive: this must not be called while ExtensionsLock is held.
  std::lock_guard<std::mutex> l(ExtensionsLock());
  for (const Extension& e : Extensions()) {
    if (e.name == script) return true;
  }
  return false;
}

// The place an error object's stack text names: its innermost frame in a page's script, for an error
// that carries no place of its own (one the bridge made, say, with the stack of the call).
void PlaceFromStack(JSContextRef ctx, JSObjectRef error, ExceptionImpl& e) {
  // The search goes no deeper than 64 frames. If none of them is in a page's script, |e| stays as
  // it was.
  CefRefPtr<StackTraceImpl> trace = TraceFromText(StackText(ctx, error), 64);
  for (const auto& frame : trace->frames) {
    auto* f = static_cast<StackFrameImpl*>(frame.get());
    // Frames of extension code are passed over, so an error raised inside an extension's function
    // is placed at the page's call to it.
    if (f->script.empty() || IsExtensionScript(f->script)) continue;
    e.script = f->script;
    e.line = f->line;
    e.column = f->column > 0 ? f->column - 1 : -1;
    return;
  }
}

}  // namespace

CefRefPtr<CefV8Exception> MakeException(JSContextRef ctx, JSValueRef exc, const std::string& code, int start_line) {
  CefRefPtr<ExceptionImpl> e = new ExceptionImpl();
  // The fixed opening must come first, since OnUnhandledRejection cuts it off by its length.
  e->message = kUncaught + ThrownText(ctx, exc);
  if (JSValueIsObject(ctx, exc)) {
    JSObjectRef o = JSValueToObject(ctx, exc, nullptr);
    e->line = static_cast<int>(NumberProp(ctx, o, "line", 0));
    double column = NumberProp(ctx, o, "column", 0);
    // The engine counts columns from 1: column 5 becomes 4, and a missing or zero one becomes -1.
    e->column = column > 0 ? static_cast<int>(column) - 1 : -1;
    JSValueRef url = GetProp(ctx, o, "sourceURL");
    if (url && JSValueIsString(ctx, url)) e->script = ValueToUtf8(ctx, url);
    // Asked only when the error names neither a line nor a script; one of them is enough to keep
    // the error's own account.
    if (e->line <= 0 && e->script.empty()) PlaceFromStack(ctx, o, *e);
  }
  // The failing line's text is known for code run through Eval.
  int wanted = e->line - start_line;
  if (!code.empty() && wanted >= 0) {
    size_t begin = 0;
    for (int k = 0; k < wanted && begin != std::string::npos; ++k) {
      begin = code.find('\n', begin);
      if (begin != std::string::npos) ++begin;
    }
    // On the last line no newline is found; the count is then larger than what is left, and substr
    // stops at the end of the code.
    if (begin != std::string::npos) e->source_line = code.substr(begin, code.find('\n', begin) - begin);
  }
  return e.get();
}

}  // namespace cef_impl

using cef_impl::ContextPtr;
using cef_impl::CurrentContext;
using cef_impl::V8ValueImpl;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  ContextPtr cx = CurrentContext();
  return cx ? new cef_impl::V8ContextImpl(cx) : nullptr;
}
// One stack serves both notions, so the entered context and the current one are the same here.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return CurrentContext() != nullptr; }

// Primitives hold their data themselves and can be made with no context entered. The dates,
// objects, arrays and functions further down need a usable current context and give null without
// one.
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return cef_impl::NewPrimitive(V8ValueImpl::Kind::kUndefined).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return cef_impl::NewPrimitive(V8ValueImpl::Kind::kNull).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  auto r = cef_impl::NewPrimitive(V8ValueImpl::Kind::kBool);
  r->b = value;
  return r.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  auto r = cef_impl::NewPrimitive(V8ValueImpl::Kind::kInt);
  r->i = value;
  return r.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  auto r = cef_impl::NewPrimitive(V8ValueImpl::Kind::kUInt);
  r->u = value;
  return r.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  auto r = cef_impl::NewPrimitive(V8ValueImpl::Kind::kDouble);
  r->d = value;
  return r.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  auto r = cef_impl::NewPrimitive(V8ValueImpl::Kind::kString);
  r->s = value;
  return r.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
  ContextPtr cx = CurrentContext();
  if (!cx || !cx->Usable()) return nullptr;
  // CefTime gives seconds and the engine takes milliseconds: 1.5 becomes 1500.
  JSValueRef ms = JSValueMakeNumber(cx->ctx, date.GetDoubleT() * 1000.0);
  JSObjectRef d = JSObjectMakeDate(cx->ctx, 1, &ms, nullptr);
  return d ? cef_impl::WrapValue(cx, cx->ctx, d) : nullptr;
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor) {
  ContextPtr cx = CurrentContext();
  // Accessors are not supported: asking for one gives null rather than an object that would leave
  // it out unnoticed.
  if (accessor || !cx || !cx->Usable()) return nullptr;
  // The private data, though empty, is what makes IsUserCreated true and gives SetUserData its
  // place.
  JSObjectRef o = JSObjectMake(cx->ctx, cef_impl::ObjectClass(), cef_impl::NewPrivate());
  return cef_impl::WrapValue(cx, cx->ctx, o);
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  ContextPtr cx = CurrentContext();
  if (!cx || !cx->Usable()) return nullptr;
  JSObjectRef a = JSObjectMakeArray(cx->ctx, 0, nullptr, nullptr);
  if (!a) return nullptr;
  // Setting the length leaves the places empty without creating elements: 3 gives an array of
  // length 3 that has no index yet. Zero or less gives an empty array.
  if (length > 0) {
    cef_impl::JSStr key("length");
    JSObjectSetProperty(cx->ctx, a, key, JSValueMakeNumber(cx->ctx, length), kJSPropertyAttributeNone, nullptr);
  }
  return cef_impl::WrapValue(cx, cx->ctx, a);
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  ContextPtr cx = CurrentContext();
  if (!handler || !cx || !cx->Usable()) return nullptr;
  return cef_impl::WrapValue(cx, cx->ctx, cef_impl::MakeNativeFunction(cx, name.ToString(), handler));
}

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
  ContextPtr cx = CurrentContext();
  // A released context's script that still runs has its stack too.
  if (!cx || cx->thread != std::this_thread::get_id() || !cx->error_ctor) return nullptr;
  // A new Error records the stack at this point. The captured constructor is used because page
  // script may have replaced the global one.
  JSObjectRef error = JSObjectCallAsConstructor(cx->ctx, cx->error_ctor, 0, nullptr, nullptr);
  return cef_impl::TraceFromText(error ? cef_impl::StackText(cx->ctx, error) : std::string(), frame_limit)
      .get();
}

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  if (extension_name.empty() || javascript_code.empty()) return false;
  // Held from the search for a duplicate name until the entry is added, so that the number put
  // into the prefix is still the entry's position in the list.
  std::lock_guard<std::mutex> l(cef_impl::ExtensionsLock());
  auto& list = cef_impl::Extensions();
  for (const auto& e : list) {
    if (e.name == extension_name.ToString()) return false;
  }
  cef_impl::Extension ext;
  ext.name = extension_name.ToString();
  ext.handler = handler;
  std::string prefix = std::to_string(list.size()) + ":";
  ext.code = cef_impl::RewriteExtensionCode(javascript_code.ToString(), cef_impl::kNativesTable, prefix, ext.natives);
  // Native declarations need a handler to call. Nothing has been added to the list yet, so a
  // refused registration leaves no trace; code without natives may come without a handler.
  if (!ext.natives.empty() && !handler) return false;
  // Contexts made from now on run the extension; those that exist already do not get it.
  list.push_back(std::move(ext));
  return true;
}

namespace cef_impl {
ContextPtr ContextDataOf(CefRefPtr<CefV8Context> context) {
  // A null context, or one of another implementation, gives null instead of a wrong cast.
  auto* impl = dynamic_cast<V8ContextImpl*>(context.get());
  return impl ? impl->data() : nullptr;
}
}  // namespace cef_impl

namespace cef_standin {

CefRefPtr<CefV8Context> CreateV8Context() {
  JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(cef_impl::Group(), nullptr);
  auto cx = std::make_shared<cef_impl::ContextData>();
  cx->ctx = ctx;
  cx->thread = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> l(cef_impl::RegistryLock());
    // Listed before any script can run: a native function looks its context up through ContextFor,
    // which would otherwise make a second data object for it.
    cef_impl::Registry()[ctx] = cx;
  }
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef error = cef_impl::GetProp(ctx, global, "Error");
  if (error && JSValueIsObject(ctx, error)) {
    cx->error_ctor = JSValueToObject(ctx, error, nullptr);
    // The engine does not see pointers kept in ContextData, so without protection the constructor
    // could be collected once the page drops it.
    JSValueProtect(ctx, cx->error_ctor);
  }
  JSValueRef function = cef_impl::GetProp(ctx, global, "Function");
  if (function && JSValueIsObject(ctx, function)) {
    JSValueRef proto = cef_impl::GetProp(ctx, JSValueToObject(ctx, function, nullptr), "prototype");
    if (proto && JSValueIsObject(ctx, proto)) {
      cx->function_prototype = JSValueToObject(ctx, proto, nullptr);
      JSValueProtect(ctx, cx->function_prototype);
    }
  }
  // Set before the extensions run, so that promises rejected in their code are reported too.
  JSGlobalContextSetUnhandledRejectionCallback(ctx, cef_impl::MakeRejectionHook(ctx), nullptr);
  // Comes last because it runs the first script in the context, and the native functions it makes
  // take their prototype from the one captured above.
  cef_impl::InstallExtensions(cx);
  return new cef_impl::V8ContextImpl(cx);
}

void ReleaseV8Context(CefRefPtr<CefV8Context> context) {
  if (!context) return;
  auto& cx = static_cast<cef_impl::V8ContextImpl*>(context.get())->data();
  // Invalid before anything else, so code that runs while the owner is dropped or the heap is
  // collected already finds the context unusable.
  cx->valid = false;
  // Breaks a ring of references: a testing frame holds its context, the context's record holds the
  // browser, and the browser owns the frame.
  cx->owner.reset();
  // The engine's context itself is still held by |cx| and goes only with the last value or wrapper
  // that shares it.
  cef_impl::CollectReleasedPages(cx->ctx);
}

V8LiveObjects CollectAndCountV8ObjectsForTesting() {
  // The contexts created here share one heap through their group, so a collection asked of this
  // one covers them all. It comes before the counting because finalizers take objects off the
  // list.
  JSSynchronousGarbageCollectForDebugging(cef_impl::HookContext());
  V8LiveObjects live;
  live.contexts = cef_impl::g_live_contexts.load();
  live.values = cef_impl::g_live_values.load();
  std::lock_guard<std::mutex> l(cef_impl::PrivatesLock());
  live.objects = cef_impl::Privates().size();
  return live;
}

void SetUncaughtExceptionReporter(UncaughtExceptionReporter reporter, int stack_frames) {
  std::lock_guard<std::mutex> l(cef_impl::Reports().lock);
  // An empty reporter turns reporting off.
  cef_impl::Reports().reporter = std::move(reporter);
  cef_impl::Reports().stack_frames = stack_frames;
}

void ClearV8ExtensionsForTesting() {
  std::lock_guard<std::mutex> l(cef_impl::ExtensionsLock());
  // Contexts that exist keep what was installed in them. Numbering starts again at 0 for the next
  // registration, in step with the emptied list.
  cef_impl::Extensions().clear();
}

}  // namespace cef_standin
