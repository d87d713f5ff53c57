// CEF's V8 interface: contexts, values, native handlers, exceptions, stack traces and extensions.
// The engine behind it is JavaScriptCore. Every call belongs on the render thread that created the
// context; a value or context used on another thread reports itself invalid.
//
// Numbers: JavaScript has one number type. A number is an int when it is an int32 (but not -0), a uint when
// it is a uint32 but not an int32, otherwise a double; exactly one of IsInt, IsUInt and IsDouble holds.
#pragma once

#include <vector>

#include "cef_base.h"
#include "internal/cef_time.h"

class CefBrowser;
class CefFrame;
class CefTaskRunner;
class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

// A JavaScript context (one per frame). GetCurrentContext is the context of the running script or
// native handler, or the one most recently entered with Enter.
class CEF_EXPORT CefV8Context : public virtual CefBase {
 public:
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  // False once the context was released (its frame went away) or when called off its thread.
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Enter and Exit must balance; values created between them belong to this context.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // The runner of the context's thread, where tasks for the context are posted; the browser and frame whose
  // document the context belongs to. Null for a released context or one that belongs to no frame.
  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // Runs |code| as a script named |script_url| whose first line is numbered |start_line| (1 when 0 or less).
  // On success |retval| holds the result; on a script exception |exception| describes it and false returns.
  virtual bool Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Answers calls of functions made by CefV8Value::CreateFunction and of extension natives.
class CEF_EXPORT CefV8Handler : public virtual CefBase {
 public:
  // Return true when handled. A non-empty |exception| is thrown in the calling script as an Error with that
  // message; otherwise |retval| (undefined when left null) is the call's result.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Property accessors of CreateObject; accepted for the interface's shape, not supported (pass null).
class CEF_EXPORT CefV8Accessor : public virtual CefBase {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// A script exception: "Uncaught " and the thrown value as text, and where it was thrown.
class CEF_EXPORT CefV8Exception : public virtual CefBase {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  // 1-based line; 0 when unknown.
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  // 0-based columns of the failing expression; -1 when unknown.
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

class CEF_EXPORT CefV8Value : public virtual CefBase {
 public:
  // Primitive values can be made anywhere on the render thread; the others need a current context.
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // |accessor| must be null.
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  // Primitives stay valid; objects are valid while their context is.
  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  // True for every object, arrays, functions and dates included.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  // Any number as a double.
  virtual double GetDoubleValue() = 0;
  virtual CefTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Object operations. A script exception raised by one (a throwing getter or proxy trap, for example) makes
  // it fail (false, null, or a length of 0) and is kept for HasException / GetException until cleared.
  virtual bool IsUserCreated() = 0;
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  // With rethrow set, what page code throws in this value's later operations is kept as above and goes on to
  // the script that called the running native function, which throws it when the handler returns (unless the
  // handler sets an exception text of its own); it is reported only if that script does not catch it. Only
  // this CefV8Value object rethrows, not the values read from it.
  virtual bool SetRethrowExceptions(bool rethrow) = 0;
  virtual bool WillRethrowExceptions() = 0;

  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // The enumerable property names, in the engine's order (indexes ascending, then insertion order).
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  // Only on objects made by CreateObject or CreateFunction.
  virtual bool SetUserData(CefRefPtr<CefBase> user_data) = 0;
  virtual CefRefPtr<CefBase> GetUserData() = 0;

  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function with |object| as this (the global object when null). Null when the call threw; the
  // exception is then kept on this value.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
};

// The script stack at the moment of the call, innermost frame first; native frames are left out.
class CEF_EXPORT CefV8StackTrace : public virtual CefBase {
 public:
  static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);

  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
  virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

class CEF_EXPORT CefV8StackFrame : public virtual CefBase {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetScriptName() = 0;
  virtual CefString GetScriptNameOrSourceURL() = 0;
  // Empty for top-level script code and anonymous functions.
  virtual CefString GetFunctionName() = 0;
  // 1-based line and column.
  virtual int GetLineNumber() = 0;
  virtual int GetColumn() = 0;
  virtual bool IsEval() = 0;
  virtual bool IsConstructor() = 0;
};

// Registers script code that runs in every context created afterwards, before any page script. The code
// may declare natives as "native function Name();" (parameters are allowed); calling Name calls |handler|
// with that name. A declaration binds Name where it stands, so it must come before the first call in its
// scope. Returns false for an empty name or code, or a name registered before.
CEF_EXPORT bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                                     CefRefPtr<CefV8Handler> handler);
