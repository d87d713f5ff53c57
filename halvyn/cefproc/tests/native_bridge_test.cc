// The native handler: forwarded calls, request ids, argument checks and what the page sees on failure.
#include <gtest/gtest.h>
#include <win32_resources.h>
#include <windows.h>

#include <regex>

#include "bridge_fixture.h"
#include "jsonx_markers.h"
#include "v8_handler.h"

namespace {

using zel_test::BridgeFixture;

// Runs page script against the native functions and checks what leaves the render process and what
// comes back to the page. Messages a call sends collect in sent_, while errors meant for a
// callback wait as tasks in runner_ until RunPendingTasks, so a test can look at the page between
// the call and its callback. Run gives the text of an uncaught exception, Value and Text the
// result of a script, and the page's "got" array holds the arguments of every callback call.
constexpr const char* kCollect =
    "var got = []; function cb() { got.push(Array.prototype.slice.call(arguments)); }";

class NativeBridge : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    Load(1);
    Value(1, kCollect);
  }
  // Needs at least one sent message, since back() on an empty container is undefined.
  CefRefPtr<CefListValue> LastArgs() { return sent_.back().message->GetArgumentList(); }
};

TEST_F(NativeBridge, ForwardedCallSendsIdAndArgumentsAndReturnsTheId) {
  auto id = Value(1, "_halvyn.ib.descriptor.batchPlay([{_obj: 'select'}], {synchronousExecution: true}, cb)");
  ASSERT_TRUE(id && id->IsInt());
  EXPECT_EQ(id->GetIntValue(), 1);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].message->GetName().ToString(), "ibDescBatchPlay");
  auto args = LastArgs();
  // The id and the two arguments; the callback itself is not sent but stays in this process under
  // the id.
  ASSERT_EQ(args->GetSize(), 3u);
  EXPECT_EQ(args->GetInt(0), 1);
  EXPECT_EQ(args->GetList(1)->GetDictionary(0)->GetString("_obj").ToString(), "select");
  EXPECT_TRUE(args->GetDictionary(2)->GetBool("synchronousExecution"));
  // Ids are shared by every page of the process.
  Load(2);
  Value(2, kCollect);
  EXPECT_EQ(Value(2, "_halvyn.os.resetCursor({}, cb)")->GetIntValue(), 2);
  EXPECT_EQ(Value(1, "_halvyn._debug.forcePlayArgumentFailure(cb)")->GetIntValue(), 3);
  // A call whose only argument is the callback sends just the id.
  EXPECT_EQ(LastArgs()->GetSize(), 1u);
  EXPECT_EQ(runner_->PendingCount(), 0u);
  // Sending alone never runs the callback; it waits for a reply, and none was given here.
  EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 0);
}

// These calls are refused before an id is taken or a message sent. Most have no callback that
// could be told, so the exception is all the page gets. A null callback is an error, unlike a
// missing one, which asks for the notifier's removal.
TEST_F(NativeBridge, CallsThatFailAtOnceThrowTheirTextAndSendNothing) {
  struct Case {
    const char* code;
    const char* text;  // the exception's message starts with it
  } cases[] = {
      {"_halvyn.ib.descriptor.batchPlay([], {})",
       "Async native function invoked without a notifier as the last argument. Location: "},
      // The wrapper always passes three arguments.
      {"_halvyn.setNotifier('notifierGroupOS')", "The second argument to setNotifier is not an object"},
      {"_halvyn.ib.getActiveTool()",
       "Async native function invoked without a notifier as the last argument. "},
      {"_halvyn.setNotifier('notifierGroupOS', {}, null)",
       "setNotifier does not have a callback or undefined as its last argument"},
      {"_halvyn.setNotifier(1, {})", "The first argument to setNotifier is not a string"},
      {"_halvyn.setNotifier('notifierGroupOS', 2)", "The second argument to setNotifier is not an object"},
      {"_halvyn._debug.testNativeDispatcherException()",
       "Unhandled exception caught in RendererSide::V8Handler::Execute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error = Run(1, c.code);
    // Position 0 makes this a prefix test, because some messages go on with a location that
    // depends on the script.
    EXPECT_EQ(error.find(std::string("Uncaught Error: ") + c.text), 0u) << error;
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(runner_->RunPendingTasks(), 0);
  // No id was used by any of them.
  EXPECT_EQ(Value(1, "_halvyn.os.resetCursor({}, cb)")->GetIntValue(), 1);
}

TEST_F(NativeBridge, MissingNotifierNamesWhereTheCallWasMade) {
  std::string error = Run(1, "function caller() { return _halvyn.abort({}, 'not a function'); }\ncaller();");
  EXPECT_TRUE(std::regex_search(
      error, std::regex("Location: abort@[^\n]*\ncaller@page\\.js:1:\\d+\n@page\\.js:2:\\d+$")))
      << error;
}

// A value with no counterpart in the message format does not throw. The call returns an id as
// usual, sends nothing, and queues a 1050 error for the callback. Arguments are counted from 1, so
// the value after the {} is argument 2.
TEST_F(NativeBridge, UnconvertibleArgumentReachesTheCallbackLaterAsConversionError) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"function () {}", "v8 function cannot be represented as a Cef value"},
      {"NaN", "v8 numeric value that is 'not a number'. There is no Cef representation for this value type"},
      {"Infinity", "v8 numeric value that is 'infinite'. There is no Cef representation for this value type"},
      {"new Date(0)", "v8 date value. Convertion to Cef has not yet been implemented"},
      {"undefined", "Undefined v8 value. There is no Cef representation for this value type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Value(1, "got = [];");
    auto id = Value(1, std::string("_halvyn.ib.writePreferences({}, ") + c.value + ", cb)");
    ASSERT_TRUE(id && id->IsInt());
    EXPECT_TRUE(sent_.empty());
    // Never inside the call: the callback runs on a later turn.
    EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 0);
    // The entry is already gone although the callback has yet to run, so the queued task must hold
    // what it needs by itself and no reply can call it a second time.
    EXPECT_FALSE(app_->Callbacks().Contains(id->GetIntValue()));
    EXPECT_EQ(runner_->RunPendingTasks(), 1);
    // One call with one argument, the error; no results follow it.
    EXPECT_EQ(
        Value(1, "got.length + ':' + got[0].length + ':' + got[0][0].number")->GetStringValue().ToString(),
        "1:1:1050");
    EXPECT_EQ(Text(1, "got[0][0].message"),
              std::string("value conversion failed: Argument 2 could not be converted. Error: ") + c.text);
    EXPECT_TRUE(Value(1, "got[0][0] instanceof Error")->GetBoolValue());
  }
}

// The page's own code throws while an argument is read: the call throws that very value, sends nothing,
// and its callback is neither kept nor called.
TEST_F(NativeBridge, AnArgumentThatThrowsWhileReadThrowsToThePageAndSendsNothing) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"_halvyn.ib.writePreferences({}, new Proxy({}, {ownKeys() { throw new Error('keys'); }}), cb)",
       "Uncaught Error: keys"},
      {"_halvyn.ib.writePreferences({}, {a: [1, {get b() { throw 'getter'; }}]}, cb)", "Uncaught getter"},
      {"_halvyn.ib.writePreferences({}, [new Proxy({}, {has() { throw new TypeError('has'); }})], cb)",
       "Uncaught TypeError: has"},
      {"_halvyn.setNotifier('notifierGroupOS', new Proxy({}, {ownKeys() { throw new Error('options'); }}), "
       "cb)",
       "Uncaught Error: options"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Value(1, "got = [];");
    // A thrown string appears without the "Error: " prefix, which shows that the page's value was
    // not wrapped in a new error.
    EXPECT_EQ(Run(1, c.code), c.error);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(app_->Callbacks().Size(), 0u);
    // Unlike an unconvertible value, a throw from page code queues nothing, so the page does not
    // hear of the same failure twice.
    EXPECT_EQ(runner_->RunPendingTasks(), 0);
    EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 0);
  }
  // The setNotifier case failed while its options were read, and that must not leave a notifier
  // registered.
  EXPECT_EQ(app_->Notifiers().Size(), 0u);
  // Equal text could come from a copy. Comparing identity with an object made by the page shows
  // that the very same value comes back out.
  EXPECT_TRUE(Value(1,
                    "var thrown = {}, seen = null;\n"
                    "try { _halvyn.ib.writePreferences({}, {get a() { throw thrown; }}, cb); } catch (e) { "
                    "seen = e; }\n"
                    "seen === thrown")
                  ->GetBoolValue());
}

TEST_F(NativeBridge, SendFailureReachesTheCallbackAsCannotDispatch) {
  refuseSends_ = true;
  auto id = Value(1, "_halvyn.os.readFile({filePath: 'a'}, cb)");
  // No reply can follow a message that was not taken, so the entry is dropped at once and the
  // callback is told through a task instead.
  EXPECT_FALSE(app_->Callbacks().Contains(id->GetIntValue()));
  runner_->RunPendingTasks();
  EXPECT_EQ(
      Text(1, "got[0][0].number + '|' + got[0][0].message"),
      "101|cannot dispatch message to host: the browser process did not take the message \"osReadFile\"");
  // A refused error task leaves only the exception.
  runner_->SetRefusing(true);
  // Sends are still refused here. With the error task refused too, the callback can no longer be
  // reached, and the call throws instead of returning an id that would never be answered.
  EXPECT_EQ(
      Run(1, "_halvyn.os.readFile({}, cb)"),
      "Uncaught Error: An error occurred when processing arguments in RendererSide::V8Handler::Execute");
}

TEST_F(NativeBridge, SetNotifierSendsTheFixedLayoutAndKeepsTheNotifierPerBrowser) {
  auto id = Value(1, "_halvyn.setNotifier('notifierGroupImbrast', {events: ['make']}, cb)");
  ASSERT_EQ(sent_.size(), 1u);
  auto args = LastArgs();
  // Unlike forwarded calls, the page's order is not kept: the options go in slot 1 and the group,
  // the page's first argument, in slot 2. Slot 3 tells whether a callback was given.
  ASSERT_EQ(args->GetSize(), 4u);
  EXPECT_EQ(args->GetInt(0), id->GetIntValue());
  EXPECT_EQ(args->GetDictionary(1)->GetList("events")->GetString(0).ToString(), "make");
  EXPECT_EQ(args->GetString(2).ToString(), "notifierGroupImbrast");
  EXPECT_TRUE(args->GetBool(3));
  // The same function is kept twice: under the request id for the reply to this call, and under
  // browser and group for later notifications.
  EXPECT_TRUE(app_->Callbacks().Contains(id->GetIntValue()));
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> function;
  EXPECT_TRUE(app_->GetNotifierCallback(1, "notifierGroupImbrast", context, function));
  EXPECT_FALSE(app_->GetNotifierCallback(2, "notifierGroupImbrast", context, function));

  // Without a callback: removed at once, [-1, options, group, false], a number returned.
  auto removed = Value(1, "_halvyn.setNotifier('notifierGroupImbrast', {})");
  // Removal still uses up an id, which the page gets back, although the message carries -1 in its
  // place.
  EXPECT_EQ(removed->GetIntValue(), id->GetIntValue() + 1);
  args = LastArgs();
  EXPECT_EQ(args->GetInt(0), -1);
  EXPECT_EQ(args->GetString(2).ToString(), "notifierGroupImbrast");
  EXPECT_FALSE(args->GetBool(3));
  EXPECT_FALSE(app_->GetNotifierCallback(1, "notifierGroupImbrast", context, function));
}

// With a usable callback a bad group is reported twice: the call throws at once, and one queued
// task later hands the callback error 1000. Without a callback only the exception remains.
TEST_F(NativeBridge, SetNotifierBadGroupWithCallbackThrowsAndLaterDeliversArgumentError) {
  std::string error = Run(1, "function subscribe() { _halvyn.setNotifier(5, {}, cb); }\nsubscribe();");
  EXPECT_EQ(error, "Uncaught Error: The first argument to setNotifier is not a string");
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(runner_->RunPendingTasks(), 1);
  EXPECT_EQ(Text(1, "got[0][0].number + '|' + got[0][0].message"), "1000|incorrect arguments: ");
  // The error is delivered on a later turn, when subscribe has long returned, so its stack must
  // come from the original call. The fileName checked below is that of the innermost frame, the
  // wrapper setNotifier.
  EXPECT_TRUE(std::regex_search(Text(1, "got[0][0].stack"),
                                std::regex("^setNotifier@[^\n]*\nsubscribe@page\\.js:1:")));
  EXPECT_EQ(Text(1, "got[0][0].fileName"), "setNotifier");
}

TEST_F(NativeBridge, LocalNativesAnswerFromStartupValues) {
  // The values are joined without separators: after the version, "0-1" is port 0 followed by scale
  // factor -1, which is what the page sees before any startup values are set.
  EXPECT_EQ(Text(1,
                 "JSON.stringify(_halvyn.version) + _halvyn._debug.getRemoteDebuggingPort() + "
                 "_halvyn.ib.ui.scaleFactor"),
            "{\"major\":-1,\"minor\":-1,\"patch\":-1}0-1");
  // The initialiser is positional: port, scale factor, then major, minor and patch. Reordering the
  // fields would change what this sets. The text below then ends in 9222 directly followed by
  // 1.25.
  zel::StartupValues() = zel::RendererStartupValues{9222, 1.25, 3, 1, 10, {}};
  EXPECT_EQ(Text(1,
                 "JSON.stringify(_halvyn.version) + _halvyn._debug.getRemoteDebuggingPort() + "
                 "_halvyn.ib.ui.scaleFactor"),
            "{\"major\":3,\"minor\":1,\"patch\":10}92221.25");
  EXPECT_TRUE(sent_.empty());
}

TEST_F(NativeBridge, MouseLocationIsRelativeToTheBoundsInPanelUnits) {
  // Bounds are checked before the scale factor: neither is set here, and the error names the
  // bounds. Once bounds have arrived, the same call complains about the scale factor.
  EXPECT_EQ(Run(1, "_halvyn.os.getMouseLocation({})"), "Uncaught Error: Cannot obtain global browser bounds");
  auto bounds = CefDictionaryValue::Create();
  bounds->SetDouble("left", 100);
  bounds->SetDouble("top", 50);
  bounds->SetDouble("right", 400);
  bounds->SetDouble("bottom", 250);
  auto message = CefListValue::Create();
  message->SetString(0, "browserBoundsUpdated");
  message->SetDictionary(1, bounds);
  ASSERT_TRUE(Receive(1, "kstPrivateMessage", message));
  EXPECT_EQ(Run(1, "_halvyn.os.getMouseLocation({})"), "Uncaught Error: Cannot obtain global scale factor");
  // The result is (cursor - left or top) / scale, rounded down. At scale 2, (301 - 100) / 2 =
  // 100.5 gives 100 and (101 - 50) / 2 = 25.5 gives 25. A cursor at 99 gives -0.5, which must
  // become -1; truncating toward zero would place it inside the panel at 0.
  struct Case {
    double scale;
    int x, y;
    const char* expected;
  } cases[] = {
      {2.0, 301, 101, "100,25"}, {1.0, 301, 101, "201,51"}, {2.0, 99, 49, "-1,-1"}, {1.5, 250, 50, "100,0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    zel::StartupValues().scaleFactor = c.scale;
    SetPhysicalCursorPos(c.x, c.y);
    EXPECT_EQ(Text(1, "String(_halvyn.os.getMouseLocation({}))"), c.expected);
  }
  // The cursor position is not part of the fixture's page state, so it is put back for the tests
  // that follow.
  SetPhysicalCursorPos(0, 0);
  EXPECT_TRUE(sent_.empty());
}

// The _halvyn object exists in a foreign page too, but a forwarded call, a local property and
// setNotifier all throw the same text, and nothing is sent.
TEST_F(NativeBridge, ForeignPagesAreRefusedEveryNative) {
  Load(3, "file:///tmp/elsewhere/index.html");
  Value(3, kCollect);
  for (const char* code :
       {"_halvyn.os.resetCursor({}, cb)", "_halvyn.version", "_halvyn.setNotifier('x', {})"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(3, code), std::string("Uncaught Error: ") + zel::Kestrane::RendererSide::kForeignPageText);
  }
  EXPECT_TRUE(sent_.empty());
  // An empty page takes the origin of the frame holding it; a main frame has none to take.
  Load(5, "about:blank");
  Value(5, kCollect);
  EXPECT_EQ(Run(5, "_halvyn.os.resetCursor({}, cb)"),
            std::string("Uncaught Error: ") + zel::Kestrane::RendererSide::kForeignPageText);
  EXPECT_TRUE(sent_.empty());
  // A file URL with the host "shared" is accepted, unlike the /tmp path above: the call raises no
  // exception and its message is the first one sent in this test.
  Load(4, "file://shared/default-page/index.html");
  Value(4, kCollect);
  EXPECT_EQ(Run(4, "_halvyn.os.resetCursor({}, cb)"), "");
  EXPECT_EQ(sent_.size(), 1u);
}

}  // namespace
