// V8 to CEF and CEF to V8 conversion in a real JavaScriptCore context, markers and bounds included.
#include "v8_cef_conversion.h"

#include "conversion_fixture.h"

namespace {

// The tests evaluate script text or build CEF values, run the code and compare a short text of the
// result: Describe for CEF values, Json for V8 values, ErrorOf for the message of a thrown error.
// ErrorOf gives "(no exception)" when nothing is thrown, so a table can hold results and failures
// in one column. The cases cover both directions, the nesting bound, the marker dictionaries and
// page code that throws while its value is read.
constexpr const char* kUndefinedText = "Undefined v8 value. There is no Cef representation for this value type";

}  // namespace

TEST_F(ConversionTest, V8ToCefTable) {
  struct Case {
    // A number's text shows the CEF type chosen, with a trailing d for a double. 3 stays an int,
    // while 4294967295 is above 2147483647 and -0 has no int form, so both come as doubles.
    const char* js;
    const char* expected;  // a description of the CEF value, or the ConversionError text
  } cases[] = {
      {"3", "3"},
      {"-0", "-0d"},
      {"2147483648", "2147483648d"},
      {"4294967295", "4294967295d"},
      {"2.5", "2.5d"},
      {"-2147483648", "-2147483648"},
      {"null", "null"},
      {"'h\\u00e9'", "\"h\xC3\xA9\""},
      {"[]", "[]"},
      {"({a: {b: [1, {c: true}], s: 'x'}, n: null})", "{a:{b:[1,{c:true}],s:\"x\"},n:null}"},
      {"undefined", kUndefinedText},
      {"[1, undefined]", kUndefinedText},
      {"NaN", "v8 numeric value that is 'not a number'. There is no Cef representation for this value type"},
      {"-Infinity", "v8 numeric value that is 'infinite'. There is no Cef representation for this value type"},
      {"new Date(0)", "v8 date value. Convertion to Cef has not yet been implemented"},
      {"({deep: [[{when: new Date(0)}]]})", "v8 date value. Convertion to Cef has not yet been implemented"},
      {"(function () {})", "v8 function cannot be represented as a Cef value"},
      {"({f: Math.max})", "v8 function cannot be represented as a Cef value"},
      {"(function () { var o = {}; o.self = o; return o; })()", "Value nested deeper than 500 levels"},
      {"(function () { var a = [1]; a.length = 4294967295; return a; })()",
       "v8 array too long for a Cef list: 2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.js);
    auto list = CefListValue::Create();
    std::string got = ErrorOf([&] { V8ToCefListElement(list, 0, Eval(c.js)); });
    if (got == "(no exception)") got = Describe(list, 0);
    EXPECT_EQ(got, c.expected);
  }
}

// What the page's code throws while its value is read ends the conversion as a ScriptException with the
// thrown value's text, wherever the value sits, the action stream's values included.
TEST_F(ConversionTest, AScriptExceptionWhileReadingEndsTheConversion) {
  // The traps hit different reads: has throws in the look-up of _actionStream, ownKeys in the key
  // list, and a getter in the read of one property or array element.
  const char* cases[] = {
      "new Proxy({a: 1}, {ownKeys() { throw new Error('boom'); }})",
      "({deep: [{x: new Proxy({}, {ownKeys() { throw new Error('boom'); }})}]})",
      "({get a() { throw new Error('boom'); }})",
      "[1, 2, Object.defineProperty([], 0, {get() { throw new Error('boom'); }, enumerable: true})]",
      "new Proxy({}, {has() { throw new Error('boom'); }})",
      "({_actionStream: new Proxy({}, {has() { throw new Error('boom'); }})})",
      "({_actionStream: {_obj: 'x', get a() { throw new Error('boom'); }}})",
      "({_actionStream: {_ref: 'layer', get _name() { throw new Error('boom'); }}})",
      "({_actionStream: {list: [new Proxy({}, {ownKeys() { throw new Error('boom'); }})]}})",
  };
  for (const char* js : cases) {
    SCOPED_TRACE(js);
    auto list = CefListValue::Create();
    // Evaluated outside ErrorOf, so an error from building the value cannot pass for one from
    // reading it.
    CefRefPtr<CefV8Value> value = Eval(js);
    bool script = false;
    std::string got = ErrorOf([&] {
      // ErrorOf hands back only text, so the type is noted here and the exception thrown on.
      try {
        V8ToCefListElement(list, 0, value);
      } catch (const norvik::cef::ScriptException&) {
        script = true;
        throw;
      }
    });
    EXPECT_EQ(got, "Error: boom");
    EXPECT_TRUE(script);
  }
  // A thrown value that is not an Error comes as its text.
  EXPECT_EQ(ErrorOf([&] {
              V8ToCefListElement(CefListValue::Create(), 0, Eval("new Proxy({}, {ownKeys() { throw 'no'; }})"));
            }),
            "no");
}

TEST_F(ConversionTest, NestingIsBoundedAt500Levels) {
  // Wraps the number 1 in that many arrays. V8ToCefListElement starts at depth 0 and the outermost
  // array is depth 1, so the innermost array of deep(499) sits at 499 and that of deep(501) at
  // 501, past the bound.
  auto deep = [&](int levels) {
    return Eval("(function () { var v = 1; for (var i = 0; i < " + std::to_string(levels) +
                "; ++i) v = [v]; return v; })()");
  };
  auto list = CefListValue::Create();
  EXPECT_EQ(ErrorOf([&] { V8ToCefListElement(list, 0, deep(499)); }), "(no exception)");
  EXPECT_EQ(ErrorOf([&] { V8ToCefListElement(list, 0, deep(501)); }), "Value nested deeper than 500 levels");

  auto nested = CefListValue::Create();
  // The way back starts at depth 0 with the outermost list: 501 wraps around the first empty list
  // make 502 lists, the innermost at depth 501.
  for (int k = 0; k < 501; ++k) {
    auto outer = CefListValue::Create();
    outer->SetList(0, nested);
    nested = outer;
  }
  EXPECT_EQ(ErrorOf([&] { CefListToV8Array(nested); }), "Value nested deeper than 500 levels");
}

TEST_F(ConversionTest, ArgumentsAndObjects) {
  CefV8ValueList args = {Eval("'a'"), Eval("({x: 1})")};
  auto list = CefListValue::Create();
  V8ArgumentToCefList(args, 1, list, 1);
  EXPECT_EQ(Describe(list, 1), "{x:1}");
  EXPECT_THROW(V8ArgumentToCefList(args, 2, list, 2), std::out_of_range);
  EXPECT_EQ(ErrorOf([&] { V8ObjectToCefDictionary(Eval("({u: undefined})")); }), kUndefinedText);
  EXPECT_EQ(V8ArrayToCefList(Eval("[]"))->GetSize(), 0u);
}

TEST_F(ConversionTest, ActionStreamPropertyReplacesTheObject) {
  auto d = CefDictionaryValue::Create();
  // Only _actionStream is read from such an object, so other: 2 is missing from the dictionary and
  // from the object read back.
  V8ToCefDictionaryEntry(d, "desc", Eval("({_actionStream: {_obj: 'x', a: 1}, other: 2})"));
  EXPECT_EQ(Describe(d, "desc"), "{_actionStream:bin(26)}");
  auto back = CefDictionaryEntryToV8(d, "desc", context_);
  EXPECT_EQ(Json(back), "{\"_obj\":\"x\",\"a\":1}");

  // GetDictionary refers to the data inside d, so this adds a second key to the stored dictionary.
  // With two keys it is no longer taken for an action stream, and its binary entry fails like any
  // other binary.
  d->GetDictionary("desc")->SetInt("beside", 1);
  EXPECT_EQ(ErrorOf([&] { CefDictionaryEntryToV8(d, "desc"); }),
            "Binary Cef value. Conversion to v8 not implemented yet");
  auto not_binary = CefDictionaryValue::Create();
  not_binary->SetInt("_actionStream", 1);
  EXPECT_EQ(ErrorOf([&] { CefDictionaryToV8(not_binary); }), "The _actionStream value is not binary");
}

TEST_F(ConversionTest, MarkersBecomeUndefinedLowercaseAndClassInstances) {
  EXPECT_EQ(Json(CefDictionaryToV8(MakeJsonxUndefined())), "undefined");
  // The undefined marker wins over what stands beside it, so other is dropped.
  auto with_more = MakeJsonxUndefined();
  with_more->SetInt("other", 1);
  EXPECT_TRUE(CefDictionaryToV8(with_more)->IsUndefined());
  EXPECT_EQ(CefDictionaryToV8(MakeJsonxLowercaseString("ABC"))->GetStringValue().ToString(), "abc");

  auto error = MakeJsonxClassName("Error");
  error->SetInt("number", 1050);
  error->SetString("message", "bad");
  auto made = CefDictionaryToV8(error, context_);
  // Put on the global object so that script can test it against the context's own Error.
  context_->GetGlobal()->SetValue("made", made, V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_TRUE(Eval("made instanceof Error")->GetBoolValue());
  EXPECT_EQ(Eval("made.number + ':' + made.message + ':' + made['norvik.cef.jsonx.className']")
                ->GetStringValue().ToString(),
            "1050:bad:Error");
  auto plain = CefDictionaryToV8(error);  // no context: a plain object with the same properties
  context_->GetGlobal()->SetValue("plain", plain, V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_FALSE(Eval("plain instanceof Error")->GetBoolValue());
  // The three are number, message and the class-name key, which stays as an ordinary property.
  EXPECT_EQ(Eval("Object.keys(plain).length")->GetIntValue(), 3);
}

TEST_F(ConversionTest, ClassNamesNeverBecomeScript) {
  Eval("var constructed = 0; function Foo() { constructed++; }");
  // The first two names would change constructed if they were called or evaluated, and Date would
  // give a date object; the checks below look for those traces.
  for (const char* name : {"Foo", "Foo(), constructed = 100, Object", "alert(1)", "Date"}) {
    SCOPED_TRACE(name);
    auto made = NewV8ObjectOfClass(context_, name);
    ASSERT_TRUE(made->IsObject());
    EXPECT_FALSE(made->IsDate());
  }
  EXPECT_EQ(Eval("constructed")->GetIntValue(), 0);
  Eval("Error = 5");  // a page that broke Error still gets an object
  EXPECT_TRUE(NewV8ObjectOfClass(context_, "Error")->IsObject());
  // This Error can be called but returns a number, so the result is refused and a plain object
  // stands in.
  Eval("Error = function () { return 7; }");
  EXPECT_TRUE(NewV8ObjectOfClass(context_, "Error")->IsObject());
}

TEST_F(ConversionTest, CefToV8Table) {
  auto list = CefListValue::Create();
  list->SetInt(0, -3);
  list->SetDouble(1, 2.5);
  list->SetString(2, "s");
  list->SetBool(3, false);
  list->SetNull(4);
  list->SetList(5, CefListValue::Create());
  auto d = CefDictionaryValue::Create();
  // Becomes a property holding undefined, which the JSON text leaves out, so only n shows in the
  // expected object.
  d->SetDictionary("u", MakeJsonxUndefined());
  d->SetInt("n", 1);
  list->SetDictionary(6, d);
  EXPECT_EQ(Json(CefListToV8Array(list)), "[-3,2.5,\"s\",false,null,[],{\"n\":1}]");

  const unsigned char bytes[] = {1};
  list->SetBinary(7, CefBinaryValue::Create(bytes, 1));
  EXPECT_EQ(ErrorOf([&] { CefListElementToV8(list, 7); }), "Binary Cef value. Conversion to v8 not implemented yet");
  // The list now has 8 elements, 0 to 7, so index 8 has no value and reads as invalid.
  EXPECT_EQ(ErrorOf([&] { CefListElementToV8(list, 8); }), "Invalid Cef value");
}

TEST_F(ConversionTest, CopyV8ObjectProperties) {
  auto target = Eval("({keep: 1})");
  EXPECT_TRUE(CopyV8ObjectProperties(Eval("({a: 1, b: 'x'})"), target));
  EXPECT_EQ(Json(target), "{\"keep\":1,\"a\":1,\"b\":\"x\"}");
  EXPECT_FALSE(CopyV8ObjectProperties(Eval("1"), target));
}
