// The V8 interface over JavaScriptCore: values, contexts, handlers, exceptions, stack traces, extensions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cef_v8.h"
#include "standin/cef_v8_runtime.h"
#include "standin/utf_codec.h"

namespace {

// Exercises the V8-style value, context and extension API against a live engine, mostly by running
// small scripts and comparing what comes back with expected C++ values. V8Test creates and enters
// a context before a test and exits and releases it afterwards, so values made in the test body
// belong to that context. Native functions are built from lambdas wrapped in this handler, placed
// on the global object and called from script. V8Reports adds a reporter that records uncaught
// exceptions. The V8Release and V8Extension tests make their own contexts, because they control
// when contexts are born and die. Extensions and the reporter outlast a single context, so they
// are removed when a test ends.
class FnHandler : public CefV8Handler {
 public:
  using Fn = std::function<bool(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                CefRefPtr<CefV8Value>&, CefString&)>;
  explicit FnHandler(Fn fn) : fn_(std::move(fn)) {}
  // Forwards the call unchanged, so the lambda decides the outcome: retval is what the script
  // receives, while text put in exception reaches the script as a thrown Error instead.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    return fn_(name, object, args, retval, exception);
  }

 private:
  // The function object on the global keeps this handler until the context is released in
  // TearDown, which is after the test body's locals are gone. A lambda that captures locals by
  // reference must therefore not be called from script once the body has returned.
  Fn fn_;
  IMPLEMENT_REFCOUNTING(FnHandler);
};

class V8Test : public ::testing::Test {
 protected:
  // CreateFunction and CreateObject take no context argument and work in the entered one, so Enter
  // has to come before any test body. A fatal failure here makes gtest skip the body.
  void SetUp() override {
    context_ = cef_standin::CreateV8Context();
    ASSERT_TRUE(context_->Enter());
  }
  void TearDown() override {
    // Exit succeeds only when this context is the innermost one entered, so a test that enters
    // another context and forgets to leave it fails here. Release comes after the exit, and the
    // extensions are cleared so that contexts of later tests do not run them.
    EXPECT_TRUE(context_->Exit());
    cef_standin::ReleaseV8Context(context_);
    cef_standin::ClearV8ExtensionsForTesting();
  }
  // Expects the script to succeed. A throw is recorded as a test failure with the script's text
  // and message, but execution goes on and the result is then null, so callers that would
  // dereference a doubtful result assert on it first.
  CefRefPtr<CefV8Value> Eval(const std::string& code) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    EXPECT_TRUE(context_->Eval(code, "", 0, r, e)) << code << ": " << (e ? e->GetMessage().ToString() : "");
    return r;
  }
  CefRefPtr<CefV8Context> context_;
};

}  // namespace

// Each number belongs to exactly one kind: Int if it fits in 32 signed bits, otherwise UInt if it
// fits in 32 unsigned bits, otherwise Double. The table sits on the edges: 2147483647 is Int,
// 2147483648 is UInt, 4294967295 is still UInt and 4294967296 is Double.
TEST_F(V8Test, NumbersAreIntUIntOrDouble) {
  struct Case {
    const char* code;
    char kind;  // i, u, d
    double value;
  } cases[] = {
      {"3", 'i', 3},           {"-0", 'd', 0},         {"2147483647", 'i', 2147483647},
      {"-2147483648", 'i', -2147483648.0},  {"2147483648", 'u', 2147483648.0},
      {"4294967295", 'u', 4294967295.0},    {"4294967296", 'd', 4294967296.0},
      {"2.5", 'd', 2.5},       {"-1", 'i', -1},        {"1e20", 'd', 1e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto v = Eval(c.code);
    EXPECT_EQ(v->IsInt(), c.kind == 'i');
    EXPECT_EQ(v->IsUInt(), c.kind == 'u');
    EXPECT_EQ(v->IsDouble(), c.kind == 'd');
    EXPECT_EQ(v->GetDoubleValue(), c.value);
  }
  // The comparison in the loop cannot tell -0 from 0, since they are equal as doubles. Only the
  // sign bit shows that the sign survived, which is also why -0 has to be a Double: an integer
  // could not hold it.
  EXPECT_TRUE(std::signbit(Eval("-0")->GetDoubleValue()));
  EXPECT_EQ(Eval("4294967295")->GetUIntValue(), 4294967295u);
  // Reading a UInt as a signed integer keeps the 32 bits: 4294967295 is 0xFFFFFFFF, which reads as
  // -1. It is not clamped to the largest int.
  EXPECT_EQ(Eval("4294967295")->GetIntValue(), -1);
}

// The kinds are not exclusive: arrays, functions and dates are objects too, so their rows have two
// flags set. Null, by contrast, is not an object here, although typeof in script would call it
// one.
TEST_F(V8Test, TypeTestsOfScriptValues) {
  struct Case {
    const char* code;
    bool undef, null, boolean, string, object, array, function, date;
  } cases[] = {
      {"undefined", true, false, false, false, false, false, false, false},
      {"null", false, true, false, false, false, false, false, false},
      {"true", false, false, true, false, false, false, false, false},
      {"'s'", false, false, false, true, false, false, false, false},
      {"({})", false, false, false, false, true, false, false, false},
      {"[1]", false, false, false, false, true, true, false, false},
      {"(function(){})", false, false, false, false, true, false, true, false},
      {"new Date(0)", false, false, false, false, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto v = Eval(c.code);
    EXPECT_EQ(v->IsUndefined(), c.undef);
    EXPECT_EQ(v->IsNull(), c.null);
    EXPECT_EQ(v->IsBool(), c.boolean);
    EXPECT_EQ(v->IsString(), c.string);
    EXPECT_EQ(v->IsObject(), c.object);
    EXPECT_EQ(v->IsArray(), c.array);
    EXPECT_EQ(v->IsFunction(), c.function);
    EXPECT_EQ(v->IsDate(), c.date);
  }
  // The backslashes are doubled so that the script parser, not the C++ compiler, builds the
  // character. U+00E9 comes back as the two UTF-8 bytes C3 A9, and the surrogate pair on the next
  // line becomes one four-byte sequence rather than two three-byte ones.
  EXPECT_EQ(Eval("'h\\u00e9'")->GetStringValue().ToString(), "h\xC3\xA9");
  EXPECT_EQ(Eval("'\\ud83d\\ude00'")->GetStringValue().ToString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Eval("'\\ud800'")->GetStringValue().ToString(), "\xEF\xBF\xBD");  // unpaired surrogate
  // Embedded NULs survive both ways; malformed UTF-8 becomes U+FFFD.
  context_->GetGlobal()->SetValue("nul", CefV8Value::CreateString(std::string("a\0b", 3)), V8_PROPERTY_ATTRIBUTE_NONE);
  // The string was built with an explicit length of 3, because a plain literal would end at the
  // NUL. Script must then see three characters with code 0 in the middle, hence "3:0".
  EXPECT_EQ(Eval("nul.length + ':' + nul.charCodeAt(1)")->GetStringValue().ToString(), "3:0");
  EXPECT_EQ(Eval("nul")->GetStringValue().ToString(), std::string("a\0b", 3));
  context_->GetGlobal()->SetValue("bad", CefV8Value::CreateString("x\xC3"), V8_PROPERTY_ATTRIBUTE_NONE);
  // C3 opens a two-byte sequence, but the text ends there. The valid x stays at index 0 and the
  // broken byte becomes a single U+FFFD at index 1.
  EXPECT_EQ(Eval("bad.charCodeAt(1)")->GetIntValue(), 0xFFFD);
  // 86400000 ms is exactly one day after the epoch, so the UTC date is 2 January. Converting to
  // local time would give 1 in zones west of UTC.
  EXPECT_EQ(Eval("new Date(86400000)")->GetDateValue().day_of_month, 2);
}

// Long texts cross both ways intact, whether the conversion buffer is the thread's kept one (reused by a
// shorter text after a longer one) or a one-off for a text beyond it.
TEST_F(V8Test, LongStringsCrossBothWaysIntact) {
  struct Case {
    const char* name;
    size_t repeat;
    std::string unit;
  };
  // The order of the rows matters. The mixed row is 40000 times 8 bytes, or 320000 bytes, and the
  // 3000-byte row follows it, so leftovers of the longer text in a reused buffer would show up.
  // The 3 MiB row is the one meant to exceed the kept buffer, and a shorter text follows that one
  // as well.
  const Case cases[] = {
      {"ascii, 64 KB", 65536, "x"},
      {"mixed, longer", 40000, "ab\xC3\xA9\xF0\x9F\x98\x80"},
      {"ascii after a longer one", 3000, "y"},
      {"beyond the kept buffer", 3u << 20, "z"},
      {"embedded nul in a long text", 5000, std::string("n\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t k = 0; k < c.repeat; ++k) text += c.unit;
    context_->GetGlobal()->SetValue("t", CefV8Value::CreateString(text), V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(Eval("t")->GetStringValue().ToString(), text);
    // The script sees the same text it would have been given as a literal.
    EXPECT_EQ(Eval("t.length")->GetIntValue(),
              static_cast<int>(standin::Utf8ToUtf16(text).size()));
    // The last two UTF-16 units show whether the tail was cut or overwritten. In the mixed row
    // they are the two halves of the final surrogate pair, so the slice must come back as one
    // whole character.
    EXPECT_EQ(Eval("t.slice(-2)")->GetStringValue().ToString(),
              standin::Utf16ToUtf8(standin::Utf8ToUtf16(text).substr(standin::Utf8ToUtf16(text).size() - 2)));
  }
}

// The engine keeps a string of Latin-1 characters eight bits a character and others sixteen; both are
// read as UTF-8 the same way, whether in place or through the engine's public copy, and an unpaired
// surrogate becomes U+FFFD.
TEST_F(V8Test, ScriptStringsReadAsUtf8InEveryFormTheEngineKeeps) {
  // Switches in-place reading on and checks that it really took effect. Without this check the
  // first pass of the loop below could go through the copy as well, and the in-place reader would
  // be left untested.
  ASSERT_TRUE(cef_standin::ReadEngineStringsInPlace(true))
      << "the engine's string layout was not recognised: page texts are read through its slower copy";
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Expected text for the last row. Slicing off the first unit removes the high half of the first
  // pair and leaves its low half alone, which reads as U+FFFD, followed by x. The loop starts at 1
  // because only the other 49999 pairs are intact.
  std::string pairs = kReplacement + "x";
  for (int k = 1; k < 50000; ++k) pairs += "\xF0\x9F\x98\x80x";
  struct Case {
    const char* name;
    std::string code;
    std::string utf8;
  };
  // Rows are chosen by how the characters are stored and where surrogates fall. A low half before
  // a high half is not a pair, so it gives two replacements. In the sixteen-bit ascii row,
  // slice(1) drops the only wide character, yet the remaining 70000 keep their wide storage.
  const Case cases[] = {
      {"empty", "''", ""},
      {"ascii", "'plain text'", "plain text"},
      {"latin-1 beyond ascii", "'caf\\u00e9 \\u00ff\\u0080'", "caf\xC3\xA9 \xC3\xBF\xC2\x80"},
      {"embedded nul", "'a\\u0000b'", std::string("a\0b", 3)},
      {"sixteen-bit", "'\\u20ac \\u4e16'", "\xE2\x82\xAC \xE4\xB8\x96"},
      {"surrogate pair", "'\\ud83d\\ude00'", "\xF0\x9F\x98\x80"},
      {"lone high inside", "'a\\ud83db'", "a" + kReplacement + "b"},
      {"lone low", "'\\ude00'", kReplacement},
      {"high at the end", "'x\\ud83d'", "x" + kReplacement},
      {"low before high", "'\\ude00\\ud83d'", kReplacement + kReplacement},
      {"large latin-1, one high character deep inside", "'a'.repeat(100000) + '\\u00e9' + 'b'.repeat(99999)",
       std::string(100000, 'a') + "\xC3\xA9" + std::string(99999, 'b')},
      {"large ascii kept in sixteen bits", "('\\u4e16' + 'q'.repeat(70000)).slice(1)", std::string(70000, 'q')},
      {"large pairs sliced through the first", "'\\ud83d\\ude00x'.repeat(50000).slice(1)", pairs},
  };
  // Both readers run over the same table and must agree byte for byte, so a change to one of them
  // cannot drift from the other unnoticed.
  for (bool inPlace : {true, false}) {
    cef_standin::ReadEngineStringsInPlace(inPlace);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", read in place" : ", read through the engine's copy"));
      CefRefPtr<CefV8Value> v = Eval(c.code);
      ASSERT_TRUE(v && v->IsString());
      EXPECT_EQ(v->GetStringValue().ToString(), c.utf8);
    }
    // Property names are read the same way.
    std::vector<CefString> keys;
    // The keys are checked by index, which relies on script listing string keys in the order they
    // were written. The lone high surrogate becomes U+FFFD in a name just as it does in a value.
    ASSERT_TRUE(Eval("({'caf\\u00e9': 1, '\\ud83d': 2, 'a\\u0000b': 3})")->GetKeys(keys));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].ToString(), "caf\xC3\xA9");
    EXPECT_EQ(keys[1].ToString(), kReplacement);
    EXPECT_EQ(keys[2].ToString(), std::string("a\0b", 3));
  }
  // The switch is not tied to a context, so it is put back for the tests that follow.
  cef_standin::ReadEngineStringsInPlace(true);
}

TEST_F(V8Test, CreatedValuesReachScript) {
  auto global = context_->GetGlobal();
  auto obj = CefV8Value::CreateObject(nullptr);
  obj->SetValue("i", CefV8Value::CreateInt(-4), V8_PROPERTY_ATTRIBUTE_NONE);
  obj->SetValue("u", CefV8Value::CreateUInt(4000000000u), V8_PROPERTY_ATTRIBUTE_NONE);
  // Script in sloppy mode ignores an assignment to a read-only property without throwing. The
  // later o.s = 'changed' therefore has no effect, and the JSON still shows "x".
  obj->SetValue("s", CefV8Value::CreateString("x"), V8_PROPERTY_ATTRIBUTE_READONLY);
  obj->SetValue("hidden", CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_DONTENUM);
  // An empty string is a valid property name and must not be mistaken for a missing one. It is
  // marked non-enumerable so that it stays out of the JSON text and the key count below.
  obj->SetValue("", CefV8Value::CreateString(""), V8_PROPERTY_ATTRIBUTE_DONTENUM);
  EXPECT_TRUE(obj->GetValue("")->IsString());
  auto arr = CefV8Value::CreateArray(2);
  arr->SetValue(0, CefV8Value::CreateBool(true));
  // CefTime takes seconds while script dates count milliseconds, so 1.5 has to arrive as 1500 ms
  // and print as 00:00:01.500Z.
  arr->SetValue(1, CefV8Value::CreateDate(CefTime(1.5)));
  obj->SetValue("a", arr, V8_PROPERTY_ATTRIBUTE_NONE);
  global->SetValue("o", obj, V8_PROPERTY_ATTRIBUTE_NONE);

  // One JSON text checks several conversions at once. The value of u would print as -294967296 if
  // it had passed through a signed int, and hidden and the empty name must be absent.
  EXPECT_EQ(Eval("o.s = 'changed'; JSON.stringify(o)")->GetStringValue().ToString(),
            "{\"i\":-4,\"u\":4000000000,\"s\":\"x\",\"a\":[true,\"1970-01-01T00:00:01.500Z\"]}");
  std::vector<CefString> keys;
  ASSERT_TRUE(obj->GetKeys(keys));
  // Of the six properties set, the two non-enumerable ones are left out, leaving i, u, s and a in
  // the order they were added.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[3].ToString(), "a");
  EXPECT_EQ(arr->GetArrayLength(), 2);
  EXPECT_TRUE(obj->HasValue("hidden"));
  EXPECT_TRUE(obj->DeleteValue("hidden"));
  EXPECT_FALSE(obj->HasValue("hidden"));
  EXPECT_TRUE(arr->HasValue(1));
  EXPECT_FALSE(arr->HasValue(2));
  // A missing property gives a value that is undefined, not a null pointer. A null pointer is how
  // GetValue reports that page code threw, so callers can tell the two apart.
  EXPECT_TRUE(obj->GetValue("missing")->IsUndefined());
}

// Reads that run page code (proxy traps, getters) fail when it throws and keep its exception, and
// leave nothing pending for the script that called in.
TEST_F(V8Test, ReadsReportWhatTheirPageCodeThrows) {
  struct Case {
    const char* name;
    const char* value;
    std::function<bool(CefRefPtr<CefV8Value>)> read;  // true when the read reports a failure
  } cases[] = {
      {"keys: ownKeys", "new Proxy({a: 1}, {ownKeys() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) {
         // A failed listing must also leave the vector empty, so that a caller who ignores the
         // result does not work with a partial list.
         std::vector<CefString> keys;
         return !v->GetKeys(keys) && keys.empty();
       }},
      {"keys: prototype", "new Proxy({a: 1}, {getPrototypeOf() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) {
         // Listing keys also looks at the prototype, so a throwing getPrototypeOf trap makes it
         // fail even though the object's own keys could be read.
         std::vector<CefString> keys;
         return !v->GetKeys(keys);
       }},
      {"keys: descriptor", "new Proxy({a: 1}, {getOwnPropertyDescriptor() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) {
         // Finding out whether a key is enumerable needs its descriptor, so this trap runs as part
         // of GetKeys too.
         std::vector<CefString> keys;
         return !v->GetKeys(keys);
       }},
      {"has", "new Proxy({a: 1}, {has() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->HasValue("a"); }},
      {"has index", "new Proxy([1], {has() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->HasValue(0); }},
      {"value by key", "({get a() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return v->GetValue("a") == nullptr; }},
      {"value by index", "Object.defineProperty([1], 0, {get() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return v->GetValue(0) == nullptr; }},
      {"value through a proxy", "new Proxy({}, {get() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return v->GetValue("x") == nullptr; }},
      {"delete", "new Proxy({a: 1}, {deleteProperty() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->DeleteValue("a"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefV8Value> v = Eval(c.value);
    ASSERT_TRUE(v && v->IsObject());
    // The value starts without an exception, which proves that the one found after the read came
    // from that read.
    EXPECT_FALSE(v->HasException());
    EXPECT_TRUE(c.read(v));
    ASSERT_TRUE(v->HasException());
    EXPECT_EQ(v->GetException()->GetMessage().ToString(), "Uncaught Error: boom");
    // The kept exception belongs to this value, while the Eval below tests something else: an
    // exception still pending inside the engine would make that unrelated script fail.
    v->ClearException();
    // Nothing is left for the next engine call to pick up.
    CefRefPtr<CefV8Value> after = Eval("1 + 1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->GetIntValue(), 2);
  }

  // The same reads of well-behaved values succeed and keep no exception.
  CefRefPtr<CefV8Value> plain = Eval("new Proxy({a: 1}, {})");
  std::vector<CefString> keys;
  EXPECT_TRUE(plain->GetKeys(keys));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(plain->HasValue("a"));
  EXPECT_EQ(plain->GetValue("a")->GetIntValue(), 1);
  EXPECT_FALSE(plain->HasException());
  EXPECT_EQ(Eval("[1, 2, 3]")->GetArrayLength(), 3);
}

// A native called with a throwing argument sees the failure itself; the calling script does not get a
// leftover exception of the engine on top of the native's answer.
TEST_F(V8Test, ANativeThatReadsAThrowingArgumentDecidesWhatTheScriptSees) {
  CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction(
      "keysOf", new FnHandler([](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                                 CefRefPtr<CefV8Value>& retval, CefString&) {
        std::vector<CefString> keys;
        // The proxy's trap throws inside this call. The native sees false, takes the message from
        // the argument and returns a normal string without setting exception.
        bool ok = args[0]->GetKeys(keys);
        retval = CefV8Value::CreateString(ok ? "read" : "failed: " + args[0]->GetException()->GetMessage().ToString());
        return true;
      }));
  context_->GetGlobal()->SetValue("keysOf", fn, V8_PROPERTY_ATTRIBUTE_NONE);
  // The script tells the two outcomes apart: "failed: ..." means the native's return value
  // arrived, whereas "thrown no" would mean that the engine's exception leaked out of the native
  // call into the catch block.
  CefRefPtr<CefV8Value> r = Eval(
      "(function () { try { return keysOf(new Proxy({}, {ownKeys() { throw new Error('no'); }})); }"
      " catch (e) { return 'thrown ' + e.message; } })()");
  ASSERT_TRUE(r && r->IsString());
  EXPECT_EQ(r->GetStringValue().ToString(), "failed: Uncaught Error: no");
}

TEST_F(V8Test, UserDataOnlyOnCreatedObjects) {
  auto obj = CefV8Value::CreateObject(nullptr);
  auto data = CefV8Value::CreateObject(nullptr);  // any CefBase serves as user data
  ASSERT_TRUE(obj->SetUserData(data.get()));
  // The cast to CefBase makes both sides the same pointer type, so the check is that the very
  // object stored comes back.
  EXPECT_EQ(obj->GetUserData().get(), static_cast<CefBase*>(data.get()));
  EXPECT_TRUE(obj->IsUserCreated());
  // An object made by script was not created through CreateObject and has no place for user data,
  // so the call must refuse with false.
  EXPECT_FALSE(Eval("({})")->SetUserData(data.get()));
}

TEST_F(V8Test, FunctionsCallHandlersAndExceptionsComeBack) {
  // The arguments choose the path: a single string is thrown back as the exception text, a single
  // null raises a C++ exception, and other calls return the function's name, the argument count
  // and the tag of the this object.
  auto handler = new FnHandler([](const CefString& name, CefRefPtr<CefV8Value> self, const CefV8ValueList& args,
                                  CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (args.size() == 1 && args[0]->IsString()) {
      exception = args[0]->GetStringValue();
      return true;
    }
    // A C++ exception must not unwind through the engine's frames. The binding has to catch it and
    // turn it into a script Error with a fixed prefix, which is checked below.
    if (args.size() == 1 && args[0]->IsNull()) throw std::runtime_error("handler bug");
    retval = CefV8Value::CreateString(name.ToString() + ":" + std::to_string(args.size()) + ":" +
                                      std::to_string(self->GetValue("tag")->GetIntValue()));
    return true;
  });
  auto fn = CefV8Value::CreateFunction("nativeFn", handler);
  ASSERT_TRUE(fn->IsFunction());
  EXPECT_EQ(fn->GetFunctionName().ToString(), "nativeFn");
  EXPECT_EQ(fn->GetFunctionHandler().get(), static_cast<CefV8Handler*>(handler));
  context_->GetGlobal()->SetValue("nativeFn", fn, V8_PROPERTY_ATTRIBUTE_NONE);

  // Calling f as a method makes the object literal the this value, so its tag 9 is read. The name
  // stays nativeFn, the one given at creation, even though the property is called f.
  EXPECT_EQ(Eval("({tag: 9, f: nativeFn}).f(1, 2)")->GetStringValue().ToString(), "nativeFn:2:9");
  EXPECT_EQ(Eval("typeof nativeFn.call")->GetStringValue().ToString(), "function");
  EXPECT_EQ(Eval("try { nativeFn('boom') } catch (e) { (e instanceof Error) + e.message }")
                ->GetStringValue().ToString(), "trueboom");
  EXPECT_EQ(Eval("try { nativeFn(null) } catch (e) { e.message }")->GetStringValue().ToString(),
            "Uncaught exception in native handler: handler bug");

  // The argument picks the outcome: 0 is falsy, so the function returns this.k, while 3 makes it
  // throw "bad 3".
  auto thrower = Eval("(function (a) { if (a) throw new TypeError('bad ' + a); return this.k; })");
  auto self = Eval("({k: 'self'})");
  auto r = thrower->ExecuteFunction(self, {CefV8Value::CreateInt(0)});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetStringValue().ToString(), "self");
  // A null object is passed as this, which does not matter here because the function throws before
  // it reads this. The null result signals the throw, and the exception is kept on the function
  // value, where it stays until ClearException.
  EXPECT_EQ(thrower->ExecuteFunction(nullptr, {CefV8Value::CreateInt(3)}), nullptr);
  ASSERT_TRUE(thrower->HasException());
  EXPECT_EQ(thrower->GetException()->GetMessage().ToString(), "Uncaught TypeError: bad 3");
  thrower->ClearException();
  EXPECT_FALSE(thrower->HasException());
}

TEST_F(V8Test, ContextsEnterExitCompareAndRelease) {
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_));
  auto other = cef_standin::CreateV8Context();
  EXPECT_FALSE(other->IsSame(context_));
  ASSERT_TRUE(other->Enter());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(other));
  // Leaving the outer context while the inner one is current is refused and changes nothing: the
  // inner exit on the next line still succeeds, and so does the outer one in TearDown.
  EXPECT_FALSE(context_->Exit());  // exits must balance, innermost first
  EXPECT_TRUE(other->Exit());

  CefRefPtr<CefV8Value> obj;
  CefRefPtr<CefV8Exception> exc;
  // Eval runs in its own context even when another one is entered. The variable therefore lands on
  // the other global and must not appear on this one.
  ASSERT_TRUE(other->Eval("var here = 1; ({})", "", 0, obj, exc));
  EXPECT_TRUE(obj->IsValid());
  EXPECT_TRUE(other->GetGlobal()->HasValue("here"));
  EXPECT_FALSE(context_->GetGlobal()->HasValue("here"));
  // Releasing a context invalidates the values made in it. The C++ references may still be held,
  // but obj reports that it is no longer valid and the context cannot be entered again.
  cef_standin::ReleaseV8Context(other);
  EXPECT_FALSE(other->IsValid());
  EXPECT_FALSE(obj->IsValid());
  EXPECT_FALSE(other->Enter());
  EXPECT_TRUE(CefV8Value::CreateInt(1)->IsValid());
}

// A page's context, released, leaves nothing behind once the engine collects: not its global object with
// what the page, the extensions and the embedder made in it, nor the wrappers of its values.
TEST(V8Release, AReleasedContextIsFreedWithEverythingMadeInIt) {
  // The extension is registered before any page exists, so each new context runs it and gets its
  // own native function. No fixture is used, as its open context would be alive during the counts.
  ASSERT_TRUE(CefRegisterExtension("v8/release", "var ext = {f: function () { native function ksF(); }};",
                                   new FnHandler([](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                                    CefRefPtr<CefV8Value>&, CefString&) { return true; })));
  CefRefPtr<CefV8Handler> handler = new FnHandler([](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                                     CefRefPtr<CefV8Value>&, CefString&) { return true; });
  constexpr int kPages = 40;
  constexpr size_t kMadePerPage = 3;  // the extension's native, a function and an object
  // The baseline is taken after a collection, so garbage left by earlier tests is not counted and
  // cannot hide or imitate a leak here.
  const cef_standin::V8LiveObjects before = cef_standin::CollectAndCountV8ObjectsForTesting();
  for (int page = 0; page < kPages; ++page) {
    auto context = cef_standin::CreateV8Context();
    ASSERT_TRUE(context->Enter());
    // The C++ references in this body end with each round, shortly after the context is released.
    // Moving one outside the loop would keep its wrapper alive and break the exact count of values
    // below.
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    global->SetValue("native", CefV8Value::CreateFunction("native", handler), V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("made", CefV8Value::CreateObject(nullptr), V8_PROPERTY_ATTRIBUTE_NONE);
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    // The page keeps its own objects in a cycle through its global, and leaves a promise unhandled.
    EXPECT_TRUE(context->Eval("var self = this; made.back = native; ext.kept = self; Promise.reject(1); 1", "", 0,
                              r, e));
    EXPECT_TRUE(context->Exit());
    cef_standin::ReleaseV8Context(context);
  }
  const cef_standin::V8LiveObjects after = cef_standin::CollectAndCountV8ObjectsForTesting();
  // Contexts and value wrappers must return exactly to the baseline. Script objects get slack for
  // two pages, 2 times 3 or 6, out of the 120 made, so a leak of one object per page would still
  // fail with 40.
  EXPECT_EQ(after.contexts, before.contexts);
  EXPECT_EQ(after.values, before.values);
  // The engine scans the stack conservatively: a stale word there may keep a page or two.
  EXPECT_LE(after.objects, before.objects + 2 * kMadePerPage)
      << "of " << kPages * kMadePerPage << " objects made in released contexts";
  cef_standin::ClearV8ExtensionsForTesting();
}

TEST_F(V8Test, EvalReportsExceptionsWithScriptLineAndColumn) {
  CefRefPtr<CefV8Value> r;
  CefRefPtr<CefV8Exception> e;
  EXPECT_FALSE(context_->Eval("var a = 1;\nnull.x;", "http://panel/app.js", 10, r, e));
  EXPECT_EQ(r, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetLineNumber(), 11);
  EXPECT_EQ(e->GetScriptResourceName().ToString(), "http://panel/app.js");
  EXPECT_EQ(e->GetSourceLine().ToString(), "null.x;");
  EXPECT_GE(e->GetStartColumn(), 0);
  // rfind with position 0 matches only at the start, so this is a prefix test. The engine's own
  // wording after the error type is left open.
  EXPECT_EQ(e->GetMessage().ToString().rfind("Uncaught TypeError", 0), 0u);

  EXPECT_FALSE(context_->Eval("throw 5", "", 0, r, e));
  EXPECT_EQ(e->GetMessage().ToString(), "Uncaught 5");
  // This script never starts because parsing fails, yet the failure comes back through the same
  // exception object as a runtime throw.
  EXPECT_FALSE(context_->Eval("foo(;", "", 0, r, e));
  EXPECT_EQ(e->GetMessage().ToString().rfind("Uncaught SyntaxError", 0), 0u);
}

TEST_F(V8Test, StackTraceSeesScriptFramesFromANativeHandler) {
  std::vector<std::string> frames;
  auto handler = new FnHandler([&](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                   CefRefPtr<CefV8Value>&, CefString&) {
    // The limit of 2 keeps the innermost script frames, inner and outer, and cuts off the
    // top-level code that called outer. The native function itself does not take up a frame.
    auto trace = CefV8StackTrace::GetCurrent(2);
    for (int k = 0; k < trace->GetFrameCount(); ++k) {
      auto f = trace->GetFrame(k);
      frames.push_back(f->GetFunctionName().ToString() + "@" + f->GetScriptName().ToString() + ":" +
                       std::to_string(f->GetLineNumber()) + ":" + std::to_string(f->GetColumn()));
    }
    return true;
  });
  context_->GetGlobal()->SetValue("probe", CefV8Value::CreateFunction("probe", handler), V8_PROPERTY_ATTRIBUTE_NONE);
  CefRefPtr<CefV8Value> r;
  CefRefPtr<CefV8Exception> e;
  // Replacing Error must not blind the stack trace.
  ASSERT_TRUE(context_->Eval("Error = null;\nfunction inner() {\n  probe();\n}\nfunction outer() { inner(); }\nouter();",
                             "app.js", 1, r, e));
  ASSERT_EQ(frames.size(), 2u);
  // Lines and columns count from 1. In the third line, "  probe();", column 8 is the opening
  // parenthesis of the call, not the start of the name.
  EXPECT_EQ(frames[0], "inner@app.js:3:8");
  // The 14 characters compared end right after the line number, so the column of this frame is
  // left open.
  EXPECT_EQ(frames[1].substr(0, 14), "outer@app.js:5");
  // With no script running the trace is an empty object rather than null, so callers can ask for
  // its frame count directly.
  EXPECT_EQ(CefV8StackTrace::GetCurrent(10)->GetFrameCount(), 0);  // no script running
}

namespace {

// Records what the engine reports as uncaught: "message @ script:line", and the trace's innermost function.
class V8Reports : public V8Test {
 protected:
  // The base fixture runs first because the reporter compares the context it is given with
  // context_, which has to exist by then.
  void SetUp() override {
    V8Test::SetUp();
    cef_standin::SetUncaughtExceptionReporter(
        [this](CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> e, CefRefPtr<CefV8StackTrace> trace,
               CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>) {
          EXPECT_TRUE(context->IsSame(context_));
          // Reporting must happen while the context is still current, so that a reporter can
          // create or read values in it.
          EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_));
          reports_.push_back(e->GetMessage().ToString() + " @ " + e->GetScriptResourceName().ToString() +
                             ":" + std::to_string(e->GetLineNumber()));
          // One entry is added here for each one in reports_, so the same index in both vectors
          // describes the same report. A missing or empty trace is written as "(none)" to keep
          // them in step.
          innermost_.push_back(
              trace && trace->GetFrameCount() ? trace->GetFrame(0)->GetFunctionName().ToString() : "(none)");
        },
        4);
  }
  void TearDown() override {
    // The reporter holds a pointer to this fixture, so it is removed before the context goes and
    // the fixture is destroyed.
    cef_standin::SetUncaughtExceptionReporter(nullptr, 0);
    V8Test::TearDown();
  }
  CefRefPtr<CefV8Value> Run(const std::string& code) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    EXPECT_TRUE(context_->Eval(code, "file:///page.js", 1, r, e)) << code;
    return r;
  }
  std::vector<std::string> reports_, innermost_;
};

}  // namespace

// As in CEF, ExecuteFunction, Eval and the property operations that run page code catch what it throws
// verbosely: the exception is kept on the value and reported once as uncaught, with its place and stack.
// Listing keys and the "in" test only keep it.
TEST_F(V8Reports, WhatPageCodeThrowsIsKeptAndReportedOnceAsUncaught) {
  const std::string at = "Uncaught Error: boom @ file:///page.js:";
  struct Case {
    const char* name;
    const char* value;
    std::function<bool(CefRefPtr<CefV8Value>)> run;  // true when the operation failed
    std::string report;                              // empty: none
  } cases[] = {
      {"a called function",
       "(function () {\n  function thrower() { throw new Error('boom'); }\n  return thrower;\n})()",
       [](CefRefPtr<CefV8Value> v) { return !v->ExecuteFunction(nullptr, {}); }, at + "2 in thrower"},
      {"a getter", "({get a() {\n  throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->GetValue("a"); }, at + "2 in a"},
      {"an index getter", "Object.defineProperty([], 0, {get: function at0() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->GetValue(0); }, at + "1 in at0"},
      {"a setter", "({set a(x) { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) {
         return !v->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
       },
       at + "1 in a"},
      {"an index setter",
       "Object.defineProperty([], 0, {set: function set0(x) { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->SetValue(0, CefV8Value::CreateInt(1)); }, at + "1 in set0"},
      {"a delete", "new Proxy({a: 1}, {deleteProperty: function del() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->DeleteValue("a"); }, at + "1 in del"},
      {"a thrown number", "(function () { throw 5; })",
       [](CefRefPtr<CefV8Value> v) { return !v->ExecuteFunction(nullptr, {}); }, "Uncaught 5 @ :0 in (none)"},
      {"keys", "new Proxy({a: 1}, {ownKeys() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) {
         std::vector<CefString> keys;
         return !v->GetKeys(keys);
       },
       ""},
      {"has", "new Proxy({a: 1}, {has() { throw new Error('boom'); }})",
       [](CefRefPtr<CefV8Value> v) { return !v->HasValue("a"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    innermost_.clear();
    CefRefPtr<CefV8Value> v = Run(c.value);
    ASSERT_TRUE(v && v->IsObject());
    EXPECT_TRUE(c.run(v));
    EXPECT_TRUE(v->HasException());
    std::vector<std::string> seen;
    for (size_t i = 0; i < reports_.size(); ++i) seen.push_back(reports_[i] + " in " + innermost_[i]);
    // The whole list is compared, so a second report of the same throw fails as surely as a
    // missing one. For keys and has the list must be empty, although the value does hold the
    // exception.
    EXPECT_EQ(seen, c.report.empty() ? std::vector<std::string>() : std::vector<std::string>{c.report});
  }
}

// A throw in code that a native calls back is reported there, once, even inside the script's own try: the
// native goes on and the script never sees it. What a script throws to the top is reported by Eval.
TEST_F(V8Reports, AThrowInCodeANativeCallsIsReportedThereOnce) {
  context_->GetGlobal()->SetValue(
      "callBack",
      CefV8Value::CreateFunction(
          "callBack", new FnHandler([](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                                       CefRefPtr<CefV8Value>& retval, CefString&) {
            // ExecuteFunction returns null when the callback threw. The native turns that into a
            // plain true and sets no exception, so the calling script carries on.
            retval = CefV8Value::CreateBool(args[0]->ExecuteFunction(nullptr, {}) == nullptr);
            return true;
          })),
      V8_PROPERTY_ATTRIBUTE_NONE);
  // The result must be "threw: true". If the callback's throw had travelled on through the native,
  // the script's catch would have run and left "caught".
  EXPECT_EQ(
      Run("var seen = 'nothing';\n"
          "try { seen = 'threw: ' + callBack(function () {\n  null.x; }); } catch (e) { seen = 'caught'; }\n"
          "seen")
          ->GetStringValue()
          .ToString(),
      "threw: true");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].rfind("Uncaught TypeError: null is not an object", 0), 0u) << reports_[0];
  EXPECT_NE(reports_[0].find(" @ file:///page.js:3"), std::string::npos) << reports_[0];

  CefRefPtr<CefV8Value> r;
  CefRefPtr<CefV8Exception> e;
  EXPECT_FALSE(context_->Eval("var a = 1;\nthrow 'top';", "file:///top.js", 1, r, e));
  EXPECT_EQ(e->GetMessage().ToString(), "Uncaught top");
  ASSERT_EQ(reports_.size(), 2u);
  // A thrown string has no place of its own. The script name comes from the one passed to Eval,
  // and the line stays 0 because it is unknown.
  EXPECT_EQ(reports_[1], "Uncaught top @ file:///top.js:0");
}

// A value set to rethrow hands what page code throws in its operations on to the script whose native call
// made them: the script catches the very value thrown, and nothing is reported; uncaught, it is reported
// once, where it was made. A handler's own exception text wins; outside a native call the value reports.
TEST_F(V8Reports, ARethrowingValueHandsWhatItCatchesToTheCallingScript) {
  // The native below captures kind and ownText by reference, so one function serves all the rows:
  // the loop changes these two variables and runs the script again.
  std::string kind;
  bool ownText = false;
  context_->GetGlobal()->SetValue(
      "read",
      CefV8Value::CreateFunction(
          "read", new FnHandler([&](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                                    CefRefPtr<CefV8Value>& retval, CefString& exception) {
            CefRefPtr<CefV8Value> v = args[0];
            EXPECT_TRUE(v->SetRethrowExceptions(true));
            EXPECT_TRUE(v->WillRethrowExceptions());
            std::vector<CefString> keys;
            // Picks the operation named by kind and reduces its result to whether it succeeded.
            // Each row's value throws, so it must be false, with the exception kept on the value
            // even though it will also be passed on.
            bool done = kind == "get"     ? v->GetValue("a") != nullptr
                        : kind == "index" ? v->GetValue(0) != nullptr
                        : kind == "keys"  ? v->GetKeys(keys)
                        : kind == "has"   ? v->HasValue("a")
                        : kind == "set"
                            ? v->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE)
                            : v->ExecuteFunction(nullptr, {}) != nullptr;
            EXPECT_FALSE(done);
            EXPECT_TRUE(v->HasException());
            if (ownText) exception = "the handler's own";
            // A return value is set on purpose: the script must still get the exception, so
            // rethrowing takes precedence over an ordinary result.
            retval = CefV8Value::CreateInt(1);
            return true;
          })),
      V8_PROPERTY_ATTRIBUTE_NONE);
  struct Case {
    const char* kind;
    const char* value;  // throws |thrown|
  } cases[] = {
      {"get", "({get a() { throw thrown; }})"},
      {"index", "Object.defineProperty([], 0, {get: function () { throw thrown; }})"},
      {"keys", "new Proxy({}, {ownKeys: function () { throw thrown; }})"},
      {"has", "new Proxy({}, {has: function () { throw thrown; }})"},
      {"set", "({set a(x) { throw thrown; }})"},
      {"call", "(function () { throw thrown; })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    kind = c.kind;
    ownText = false;
    reports_.clear();
    Run(std::string("var thrown = new Error('boom');\nvar v = ") + c.value + ";");
    // The strict comparison shows that the script catches the original object. A new Error with
    // the same message would not be equal to it.
    EXPECT_TRUE(
        Run("var seen = null;\ntry { read(v); } catch (e) { seen = e; }\nseen === thrown")->GetBoolValue());
    EXPECT_EQ(reports_, std::vector<std::string>());
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    EXPECT_FALSE(context_->Eval("read(v);", "file:///call.js", 1, r, e));
    EXPECT_EQ(reports_, std::vector<std::string>{"Uncaught Error: boom @ file:///page.js:1"});
    ownText = true;
    // The handler's text replaces the caught exception, so the script gets an error carrying that
    // message instead of the thrown object.
    EXPECT_EQ(Run("try { read(v); } catch (e) { seen = e; }\nseen.message")->GetStringValue().ToString(),
              "the handler's own");
  }
  // Outside a native call there is no script to go on to: the getter's throw is reported there.
  reports_.clear();
  CefRefPtr<CefV8Value> v = Run("({get a() {\n  throw new Error('alone'); }})");
  v->SetRethrowExceptions(true);
  EXPECT_FALSE(v->GetValue("a"));
  EXPECT_EQ(reports_, std::vector<std::string>{"Uncaught Error: alone @ file:///page.js:2"});
}

// A thrown value is shown as browsers show it: a symbol as String() writes it, and a value whose conversion
// to text throws with a fixed text. An error without a place of its own takes it from its stack text.
TEST_F(V8Reports, ThrownValuesWithoutTextOrPlaceAreShown) {
  CefRefPtr<CefV8Value> r;
  CefRefPtr<CefV8Exception> e;
  // An object from Object.create(null) has no toString at all, so converting it throws just as the
  // object with a throwing toString does. Both must end in the fixed text instead of failing a
  // second time.
  for (auto [code, message] : std::vector<std::pair<std::string, std::string>>{
           {"throw Symbol('s');", "Uncaught Symbol(s)"},
           {"throw Symbol();", "Uncaught Symbol()"},
           {"throw {toString: function () { throw 1; }};",
            "Uncaught (a value that cannot be shown: converting it to text threw)"},
           {"throw Object.create(null);",
            "Uncaught (a value that cannot be shown: converting it to text threw)"},
       }) {
    EXPECT_FALSE(context_->Eval(code, "file:///top.js", 1, r, e));
    EXPECT_EQ(e->GetMessage().ToString(), message) << code;
  }
  // The top-level throws above were reported too, so the list is emptied before the check that
  // follows.
  reports_.clear();
  Run("var made = {message: 'made elsewhere', stack: "
      "'inner@cef://nowhere:0:0\\nouter@file:///made.js:7:3'};\n"
      "made.toString = function () { return 'Error: ' + this.message; };\n"
      "Promise.reject(made);");
  EXPECT_EQ(reports_,
            std::vector<std::string>{"Uncaught (in promise) Error: made elsewhere @ file:///made.js:7"});
}

// A promise rejected with no handler once the queued jobs ran is reported as browsers report it; one that
// gets a handler in time is not.
TEST_F(V8Reports, APromiseRejectedWithNoHandlerIsReportedInPromise) {
  // Both promises get their handler in the same script, before the queued jobs run. The second one
  // is rejected first and handled only in a later statement, which must still count as in time.
  Run("Promise.reject(1).catch(function () {});\n"
      "var later = Promise.reject(2); later.then(null, function () {});");
  EXPECT_EQ(reports_, std::vector<std::string>());
  Run("var x = 1;\nPromise.reject(new Error('no handler'));");
  Run("(async function failing() {\n\n  throw new TypeError('in an async function');\n})();");
  Run("Promise.reject('plain');");
  EXPECT_EQ(reports_, (std::vector<std::string>{
                          "Uncaught (in promise) Error: no handler @ file:///page.js:2",
                          "Uncaught (in promise) TypeError: in an async function @ file:///page.js:3",
                          "Uncaught (in promise) plain @ :0"}));
  EXPECT_EQ(innermost_[1], "failing");
}

TEST(V8Extension, NativeDeclarationsBindToTheHandlerInEveryNewContext) {
  std::vector<std::string> calls;
  auto handler = new FnHandler([&](const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                                   CefRefPtr<CefV8Value>& retval, CefString&) {
    calls.push_back(name.ToString());
    // Returns the number of arguments, not their sum, so ext.add(1, 2) gives 2. That shows both
    // arguments reached the native.
    retval = CefV8Value::CreateInt(static_cast<int>(args.size()));
    return true;
  });
  // A native declaration is not standard script syntax, so the text has to be rewritten before the
  // engine can parse it. The comment, the string and the regular expression hold lookalikes that
  // must be left untouched.
  const char* code =
      "var ext;\n"
      "if (!ext) ext = {};\n"
      "(function () {\n"
      "  // native function notInAComment();\n"
      "  var text = 'native function notInAString();';\n"
      "  var re = /native function notInARegex\\(\\);/;\n"
      "  ext.add = function (a, b) {\n"
      "    native function ksAdd(a, b);\n"
      "    return ksAdd(a, b);\n"
      "  };\n"
      "  ext.line = function () { native function ksLine(); return new Error().line; };\n"
      "})();\n";
  ASSERT_TRUE(CefRegisterExtension("v8/test", code, handler));
  // A name can be registered only once. The second attempt returns false even with identical code
  // and handler.
  EXPECT_FALSE(CefRegisterExtension("v8/test", code, handler));

  // Two rounds show that a registration outlives a context: the second one gets a fresh ext object
  // bound to the same handler.
  for (int round = 0; round < 2; ++round) {
    auto context = cef_standin::CreateV8Context();
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    ASSERT_TRUE(context->Eval("ext.add(1, 2)", "", 0, r, e));
    EXPECT_EQ(r->GetIntValue(), 2);
    ASSERT_TRUE(context->Eval("ext.line()", "", 0, r, e));
    EXPECT_EQ(r->GetIntValue(), 11);  // declarations keep the extension's line numbers
    ASSERT_TRUE(context->Eval("typeof notInAComment + typeof notInAString + typeof notInARegex + "
                              "Object.keys(this).indexOf('__cef_v8_natives__')",
                              "", 0, r, e));
    // typeof gives "undefined" for an undeclared name without throwing, so three of them in a row
    // show that no lookalike was bound. The -1 shows that the helper name is not among the
    // global's enumerable keys.
    EXPECT_EQ(r->GetStringValue().ToString(), "undefinedundefinedundefined-1");
    cef_standin::ReleaseV8Context(context);
  }
  // One ksAdd per round is expected. ksLine is declared but never called, so it must not appear,
  // and neither registering the extension nor creating a context may call the handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"ksAdd", "ksAdd"}));
  cef_standin::ClearV8ExtensionsForTesting();
}
