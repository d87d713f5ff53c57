// Stack text, error objects and the delivery of an error to a page callback.
#include <gtest/gtest.h>

#include <regex>

#include "script_errors.h"
#include "v8_fixture.h"

namespace {

// Checks how a script failure is captured, shown to the page as an Error object and delivered to a
// page callback. The fixture installs a native fail() in a fresh context, and script calling it
// has CaptureStack record the running stack in captured_. Other tests fill an ErrorDetail by hand
// and pass it on.
zel::ErrorDetail ErrorOf(int code) {
  zel::ErrorDetail error;
  error.code = code;
  return error;
}

class ScriptErrors : public zel_test::V8Fixture {
 protected:
  void SetUp() override {
    MakeContext();
    auto handler = new zel_test::FnHandler(
        [this](const std::string&, const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) {
          // Starts from a fresh detail, since CaptureStack leaves its outputs alone when it finds
          // no script running.
          captured_ = zel::ErrorDetail{};
          zel::CaptureStack(captured_);
        });
    context_->GetGlobal()->SetValue("fail", CefV8Value::CreateFunction("fail", handler),
                                    V8_PROPERTY_ATTRIBUTE_NONE);
  }
  zel::ErrorDetail captured_;
};

TEST_F(ScriptErrors, StackLinesNameFunctionScriptLineAndColumn) {
  Eval(
      "function outer() { return inner(); }\n"
      "function inner() {\n"
      "  return fail();\n"
      "}\n"
      "outer();");
  // Innermost frame first. The whole text must match, so a newline at the end would fail; columns
  // are left open.
  EXPECT_TRUE(std::regex_match(captured_.stack, std::regex("inner@page\\.js:3:\\d+\n"
                                                           "outer@page\\.js:1:\\d+\n"
                                                           "@page\\.js:5:\\d+")))
      << captured_.stack;
  // The field holds the innermost function's name, not the script's.
  EXPECT_EQ(captured_.fileName, "inner");
  EXPECT_EQ(captured_.line, 3);
  EXPECT_GT(captured_.column, 0);
}

TEST_F(ScriptErrors, TopLevelCallHasEmptyFunctionName) {
  Eval("\nfail();");
  EXPECT_EQ(captured_.fileName, "");
  EXPECT_EQ(captured_.line, 2);
  EXPECT_TRUE(std::regex_match(captured_.stack, std::regex("@page\\.js:2:\\d+"))) << captured_.stack;
}

TEST_F(ScriptErrors, StackStopsAtSixtyFrames) {
  // down runs for n from 70 to 0, which is 71 frames, and the top level makes 72. Sixty kept lines
  // are joined by 59 newlines.
  Eval("function down(n) { return n ? down(n - 1) : fail(); }\ndown(70);");
  EXPECT_EQ(std::count(captured_.stack.begin(), captured_.stack.end(), '\n'), 59) << captured_.stack;
  EXPECT_NE(captured_.stack.back(), '\n');
}

TEST_F(ScriptErrors, NoScriptRunningLeavesOutputsAlone) {
  zel::ErrorDetail detail;
  zel::CaptureStack(detail);
  EXPECT_EQ(detail.stack, "");
  EXPECT_EQ(detail.line, -1);
  EXPECT_EQ(detail.column, -1);
}

TEST_F(ScriptErrors, DetailedErrorIsAnErrorWithCodeTextAndDetail) {
  zel::ErrorDetail detail{1050, "Argument 2 could not be converted. Error: x", "f@a.js:1:2", "f", 1, 2};
  context_->GetGlobal()->SetValue("e", zel::MakeDetailedErrorObject(context_, detail),
                                  V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_TRUE(Eval("e instanceof Error")->GetBoolValue());
  EXPECT_EQ(Eval("e.message")->GetStringValue().ToString(),
            "value conversion failed: Argument 2 could not be converted. Error: x");
  EXPECT_EQ(Eval("e.number")->GetIntValue(), 1050);
  EXPECT_EQ(Eval("e.stack + '|' + e.fileName + '|' + e.lineNumber + '|' + e.columnNumber")
                ->GetStringValue()
                .ToString(),
            "f@a.js:1:2|f|1|2");
  // With no detail the message is still the code's text with its colon and space.
  context_->GetGlobal()->SetValue("e", zel::MakeDetailedErrorObject(context_, ErrorOf(1000)),
                                  V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_EQ(Eval("e.message")->GetStringValue().ToString(), "incorrect arguments: ");
}

TEST_F(ScriptErrors, DeliveryCallsInItsContextAndSwallowsThrows) {
  // The callback records the number before it throws, so got proves that it ran.
  auto callback = Eval("var got = []; (function (e) { got.push(e.number); throw new Error('page bug'); })");
  context_->Exit();
  // Delivered from outside any context, as a task is.
  zel::DeliverDetailedError(context_, callback, ErrorOf(101));
  EXPECT_FALSE(CefV8Context::InContext());
  ASSERT_TRUE(context_->Enter());
  EXPECT_EQ(Eval("got.join()")->GetStringValue().ToString(), "101");
  context_->Exit();
  // Delivery to a released context must still return with no context entered.
  cef_standin::ReleaseV8Context(context_);
  zel::DeliverDetailedError(context_, callback, ErrorOf(101));
  EXPECT_FALSE(CefV8Context::InContext());
  // Keeps TearDown from exiting and releasing the context a second time.
  context_ = nullptr;
}

}  // namespace
