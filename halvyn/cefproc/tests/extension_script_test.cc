// The _halvyn script, loaded from the program's resource, against a native handler that records calls.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include <win32_resources.h>

#include "extension_code.h"
#include "v8_fixture.h"

namespace {

// Kept by the recorder for each native call. The argument list holds references to the V8 values,
// so a test can later check that an object passed through is the same object and not an equal
// copy.
struct Call {
  std::string name;
  CefV8ValueList args;
};

// SetUp registers the script with the recorder as its native handler and only then makes the
// context, because an extension takes effect in contexts created after its registration. Tests run
// script through Eval and then read calls_ for what reached the native side and the page's logged
// array for what was printed.
class ExtensionScript : public zel_test::V8Fixture {
 protected:
  void SetUp() override {
    // Has to come before the load: with a null instance LoadExtensionCode returns an empty string,
    // as the last test below shows.
    zel::SetProcessInstance(GetModuleHandleW(nullptr));
    code_ = zel::LoadExtensionCode();
    ASSERT_FALSE(code_.empty());
    ASSERT_TRUE(CefRegisterExtension("v8/kestrane", code_, Recorder()));
    MakeContext();
    // The page's console is replaced by one that collects lines in a global array, so tests can
    // read the output back with Eval. Only log exists on it.
    Eval("var logged = []; console = {log: function (s) { logged.push(s); }};");
  }
  CefRefPtr<CefV8Handler> Recorder() {
    // The handler captures the fixture by pointer and writes into calls_, so it may be called only
    // while the fixture is alive.
    return new zel_test::FnHandler([this](const std::string& name, const CefV8ValueList& args,
                                          CefRefPtr<CefV8Value>& retval, CefString&) {
      calls_.push_back({name, args});
      // The result is the number of calls recorded so far, this one included. After calls_.clear()
      // the next native call therefore returns 1, which the tests use as a known request id.
      retval = CefV8Value::CreateInt(static_cast<int>(calls_.size()));
    });
  }
  std::string code_;
  std::vector<Call> calls_;
};

// Every function of the script: its path, its native and its parameter count.
struct Wrapper {
  const char* path;
  const char* native;
  // Both the number of arguments the test passes and the number it expects the native to receive.
  // The test builds five sample values, so a larger count would need more of them.
  int parameters;
} const kWrappers[] = {
    {"_halvyn.setNotifier", "ksSetNotifier", 3},
    {"_halvyn.sendNotification", "ksSendNotification", 5},
    {"_halvyn.getPropertyValue", "ksGetPropertyValue", 3},
    {"_halvyn.setPropertyValue", "ksSetPropertyValue", 4},
    {"_halvyn.abort", "ksAbort", 2},
    {"_halvyn.openURLInDefaultBrowser", "ksOpenURLInDefaultBrowser", 2},
    {"_halvyn._debug.getRemoteDebuggingPort", "ksDebugGetRemoteDebuggingPort", 0},
    {"_halvyn._debug.showHideDevTools", "ksShowDevTools", 2},
    {"_halvyn._debug.forcePlayArgumentFailure", "ibDescBatchPlay", 1},
    {"_halvyn._debug.descriptorIdentity", "ibDebugDescIdentity", 3},
    {"_halvyn._debug.testNativeDispatcherException", "ksDebugTestExecuteException", 0},
    {"_halvyn._debug.enableDebugContextMenu", "ksDebugEnableDebugContextMenu", 2},
    {"_halvyn.ib.getActiveTool", "ibGetActiveTool", 1},
    {"_halvyn.ib.endModalToolState", "ibEndModalToolState", 2},
    {"_halvyn.ib.performMenuCommand", "ibPerformMenuCommand", 2},
    {"_halvyn.ib.processQueuedCommands", "ibProcessQueuedCommands", 2},
    {"_halvyn.ib.createDocumentPreview", "ibCreateDocumentPreview", 2},
    {"_halvyn.ib.logLumetricEvent", "ibLogLumetricEvent", 2},
    {"_halvyn.ib.logLumetricDataGroup", "ibLogLumetricDataGroup", 3},
    {"_halvyn.ib.readPreferences", "ibReadPreferences", 2},
    {"_halvyn.ib.writePreferences", "ibWritePreferences", 3},
    {"_halvyn.ib.descriptor.batchPlay", "ibDescBatchPlay", 3},
    {"_halvyn.ib.descriptor.get", "ibDescGet", 3},
    {"_halvyn.ib.descriptor.sendDirectMessage", "ibDescMessage", 4},
    {"_halvyn.ib.ui.setWidgetTypeVisibility", "ibUiSetWidgetTypeVisibility", 3},
    {"_halvyn.ib.ui.performIdentify", "ibUiPerformIdentify", 3},
    {"_halvyn.ib.ui.setPointerPropagationMode", "ibUiSetPointerPropagationMode", 2},
    {"_halvyn.ib.ui.getPointerPropagationMode", "ibUiGetPointerPropagationMode", 1},
    {"_halvyn.ib.ui.setPointerEventPropagationPolicy", "ibUiSetPointerEventPropagationPolicy", 2},
    {"_halvyn.ib.ui.setKeyboardPropagationMode", "ibUiSetKeyboardPropagationMode", 2},
    {"_halvyn.ib.ui.getKeyboardPropagationMode", "ibUiGetKeyboardPropagationMode", 1},
    {"_halvyn.ib.ui.setKeyboardEventPropagationPolicy", "ibUiSetKeyboardEventPropagationPolicy", 2},
    {"_halvyn.ib.ui.setOverscrollMode", "ibUiSetOverscrollMode", 2},
    {"_halvyn.ib.ui.getOverscrollMode", "ibUiGetOverscrollMode", 1},
    {"_halvyn.ib.ui.setSuppressScrollbars", "ibUiSetSuppressScrollbars", 2},
    {"_halvyn.ib.ui.getSuppressScrollbars", "ibUiGetSuppressScrollbars", 1},
    {"_halvyn.ib.ui.setSuppressTargetPaths", "ibUiSetSuppressTargetPaths", 2},
    {"_halvyn.ib.ui.getSuppressTargetPaths", "ibUiGetSuppressTargetPaths", 1},
    {"_halvyn.ib.ui.setOverlayOffsets", "ibUiSetOverlayOffsets", 2},
    {"_halvyn.ib.ui.getOverlayOffsets", "ibUiGetOverlayOffsets", 1},
    {"_halvyn.ib.ui.startEditWithCurrentModalTool", "ibUiStartEditWithCurrentModalTool", 1},
    {"_halvyn.ib.ui.installMenu", "ibUiInstallMenu", 3},
    {"_halvyn.os.postEvent", "osPostEvent", 3},
    {"_halvyn.os.clipboard.read", "osClipboardRead", 2},
    {"_halvyn.os.clipboard.write", "osClipboardWrite", 2},
    {"_halvyn.os.setTooltip", "osSetTooltip", 2},
    {"_halvyn.os.resetCursor", "osResetCursor", 2},
    {"_halvyn.os.getMouseLocation", "osGetMouseLocation", 1},
    {"_halvyn.os.getTempFilename", "osGetTempFilename", 2},
    {"_halvyn.os.writeFile", "osWriteFile", 2},
    {"_halvyn.os.readFile", "osReadFile", 2},
    {"_halvyn.os.getStandardFolderPath", "osGetStandardFolderPath", 2},
    {"_halvyn.os.getSharingServices", "sharingGetServices", 2},
    {"_halvyn.os.shareData", "sharingShareData", 2},
    {"_halvyn.os.keyboardFocus.acquire", "osKeyboardFocusAcquire", 2},
    {"_halvyn.os.keyboardFocus.release", "osKeyboardFocusRelease", 2},
    {"_halvyn.os.keyboardFocus.isActive", "osKeyboardFocusIsActive", 2},
    {"_halvyn.os.getDisplayConfiguration", "osGetDisplayConfiguration", 2},
    {"_halvyn.os.isConvertibleSlateMode", "osIsConvertibleSlateMode", 1},
    {"_halvyn.window.getRenderMode", "windowGetRenderMode", 2},
    {"_halvyn.window.getVisibility", "windowGetVisibility", 2},
    {"_halvyn.window.setVisibility", "windowSetVisibility", 3},
    {"_halvyn.window.getBounds", "windowGetBounds", 2},
    {"_halvyn.window.setBounds", "windowSetBounds", 3},
    {"_halvyn.window.changeBounds", "windowSetBounds", 3},
    {"_halvyn.window.setOverlayCloaking", "windowSetOverlayCloaking", 3},
    {"_halvyn.window.flushFileCache", "windowFlushFileCache", 2},
    {"_halvyn.qrv.getAccessToken", "qrvGetAccessToken", 2},
};

// These are read as properties and not called, so they have no parameter count and are kept apart
// from kWrappers.
struct Property {
  const char* owner;
  const char* name;
  const char* native;
} const kProperties[] = {
    {"_halvyn", "version", "ksGetVersion"},
    {"_halvyn", "feature_flags", "ksGetFeatureFlags"},
    {"_halvyn.ib.ui", "scaleFactor", "ibUiGetScaleFactorProp"},
};

// Builds a call for each row, runs it, and checks that exactly one native was called, with the
// right name, the same arguments in the same order and its result handed back. The natives reached
// are then compared with those the script text declares, so a new native needs a row in one of the
// tables.
TEST_F(ExtensionScript, EveryFunctionPassesItsArgumentsToItsNative) {
  std::set<std::string> reached;
  for (const auto& w : kWrappers) {
    SCOPED_TRACE(w.path);
    // Without this the count and the returned id would carry over from the previous row.
    calls_.clear();
    // Distinct values of several kinds, the last one a function as callbacks are.
    Eval("var args = [{a: 1}, 'two', 3.5, [4], null].slice(0, " + std::to_string(w.parameters) +
         "); if (args.length) args[args.length - 1] = function () {};");
    // Builds the call as text. For two parameters it becomes "_halvyn.abort(args[0], args[1])",
    // and for none just the path with empty parentheses.
    std::string call = std::string(w.path) + "(";
    for (int i = 0; i < w.parameters; ++i) call += (i ? ", args[" : "args[") + std::to_string(i) + "]";
    auto result = Eval(call + ")");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].name, w.native);
    ASSERT_EQ(calls_[0].args.size(), static_cast<size_t>(w.parameters));
    // Reads the same global array that supplied the arguments, so its elements are the very
    // objects that were passed. With three parameters it holds {a: 1}, 'two' and the function, the
    // 3.5 having been overwritten by the callback.
    auto passed = Eval("args");
    for (int i = 0; i < w.parameters; ++i) {
      auto expected = passed->GetValue(i);
      auto got = calls_[0].args[i];
      // Objects, which here include arrays and functions, must be identical. Strings and numbers
      // have no identity to compare, so they are matched by their string, null and double
      // readings.
      EXPECT_TRUE(expected->IsObject() ? got->IsSame(expected)
                                       : got->GetStringValue() == expected->GetStringValue() &&
                                             got->IsNull() == expected->IsNull() &&
                                             got->GetDoubleValue() == expected->GetDoubleValue())
          << "argument " << i;
    }
    // The native's result is the function's result (the request id).
    ASSERT_TRUE(result && result->IsInt());
    EXPECT_EQ(result->GetIntValue(), 1);
    reached.insert(w.native);
  }
  // Property natives are reached through getters and not through kWrappers, so they are added by
  // hand. Otherwise the comparison below would report them as declared but not reached.
  for (const auto& p : kProperties) reached.insert(p.native);
  // The table covers every native the script declares.
  std::set<std::string> declared;
  // Captures the name from declarations written exactly as "native function name();", with single
  // spaces and empty parentheses. A declaration in another layout would not be counted.
  std::regex declaration("native function (\\w+)\\(\\);");
  for (auto it = std::sregex_iterator(code_.begin(), code_.end(), declaration); it != std::sregex_iterator();
       ++it)
    declared.insert((*it)[1]);
  // The 68 rows of kWrappers name 66 different natives, since ibDescBatchPlay and windowSetBounds
  // each serve two functions. The three properties bring the total to 69. Update this number when
  // a native is added or removed.
  EXPECT_EQ(declared.size(), 69u);
  // Equality works in both directions: it fails for a declared native without a row and for a row
  // whose native is not declared.
  EXPECT_EQ(reached, declared);
}

// The old name still forwards to the native, and the notice is printed on each call and not just
// the first. Two calls therefore give two log lines and two recorded calls.
TEST_F(ExtensionScript, ChangeBoundsLogsEveryCall) {
  Eval(
      "_halvyn.window.changeBounds({}, {}, function () {}); _halvyn.window.changeBounds({}, {}, function () "
      "{});");
  EXPECT_EQ(Eval("logged.length")->GetIntValue(), 2);
  EXPECT_EQ(Eval("logged[1]")->GetStringValue().ToString(),
            "using deprecated function changeBounds(), please use setBounds()");
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(ExtensionScript, ReadOnlyPropertiesAskTheNativeOnEveryRead) {
  for (const auto& p : kProperties) {
    SCOPED_TRACE(p.name);
    std::string ref = std::string(p.owner) + "." + p.name;
    calls_.clear();
    // Two reads in one script must give two native calls, which shows that the value is not cached
    // after the first read.
    Eval(ref + "; " + ref + ";");
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1].name, p.native);
    EXPECT_TRUE(calls_[1].args.empty());
    // Outside strict mode an assignment to a read-only property is silently ignored, so the check
    // is that the value has not changed. In strict mode the same assignment throws a TypeError,
    // which is tested next.
    Eval(ref + " = 'changed';");
    EXPECT_NE(Eval("String(" + ref + ")")->GetStringValue().ToString(), "changed");
    EXPECT_NE(EvalThrows("'use strict'; " + ref + " = 1;").find("TypeError"), std::string::npos);
    // In non-strict code delete returns false for a property that is not configurable, so a page
    // cannot remove it and put its own in its place.
    EXPECT_FALSE(Eval("delete " + ref)->GetBoolValue());
    EXPECT_TRUE(
        Eval("Object.getOwnPropertyDescriptor(" + std::string(p.owner) + ", '" + p.name + "').enumerable")
            ->GetBoolValue());
  }
}

// Spot checks of values and table sizes. Pages and the native side exchange these as plain
// numbers, so a changed value would alter the meaning of existing calls. The second row adds the
// six single widget types and must arrive at 63, the same as ALL.
TEST_F(ExtensionScript, ConstantTables) {
  struct Case {
    const char* expression;
    int value;
  } cases[] = {
      {"_halvyn.ib.ui.widgetTypes.ALL", 63},
      {"(function (t) { return t.TOOLBAR + t.CONTROLBAR + t.PALETTE + t.DOCUMENT + t.APPLICATIONBAR + "
       "t.DOCUMENT_TABS; })(_halvyn.ib.ui.widgetTypes)",
       63},
      {"_halvyn.ib.ui.pointerPropagationMode.NEVER_PROPAGATE", 2},
      {"_halvyn.ib.ui.pointerPropagationMode.PROPAGATE_TO_BROWSER", 2},
      {"_halvyn.ib.ui.keyboardPropagationMode.FOCUS_PROPAGATE", 0},
      {"_halvyn.ib.ui.policyAction.ALWAYS_PROPAGATE", 1},
      {"_halvyn.ib.ui.commandKind.HIDE_SHOW_ALL_APPLICATIONS", 10},
      {"_halvyn.ib.descriptor.interactionMode.SILENT", 3},
      {"_halvyn.os.eventKeyCode.KEY_F12", 123},
      {"_halvyn.os.eventKeyCode.KEY_F1", 112},
      {"_halvyn.os.eventKind.RIGHT_MOUSE_DOWN", 7},
      {"_halvyn.os.eventModifiers.ALT", 4},
      {"_halvyn.errorCodes.CONVERSION_ERROR", 1050},
      {"_halvyn.errorCodes.REENTRANCY_ERROR", 1500},
      {"_halvyn.notifierOptions.interaction.USER", 16},
      {"Object.keys(_halvyn.errorCodes).length", 10},
      {"Object.keys(_halvyn.os.eventKeyCode).length", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Eval(c.expression)->GetIntValue(), c.value);
  }
  // Three string constants are checked in one go by joining them, so a failure shows the joined
  // text and not which of the three changed.
  EXPECT_EQ(
      Eval("_halvyn.notifierGroup.IMBRAST + _halvyn.os.notifierKind.TOUCH + _halvyn.os.folderKind.USER_HOME")
          ->GetStringValue()
          .ToString(),
      "notifierGroupImbrasttouchUserHome");
}

// The first argument is the error and the rest are results, numbered from 1. Undefined or an
// object with number 0 counts as success and prints the results as JSON. A number such as 1000
// prints only the error and drops the results.
TEST_F(ExtensionScript, PrintResultLogsResultsOrTheError) {
  Eval("_halvyn._debug.printResult(undefined, 1, {a: [2]});");
  Eval("_halvyn._debug.printResult({number: 0}, 'x');");
  Eval("_halvyn._debug.printResult({number: 1000, message: 'm'}, 'ignored');");
  EXPECT_EQ(Eval("logged.join('|')")->GetStringValue().ToString(),
            "Argument #1: 1|Argument #2: {\"a\":[2]}|Argument #1: \"x\"|Error: "
            "{\"number\":1000,\"message\":\"m\"}");
  EXPECT_NE(EvalThrows("_halvyn._debug.printResult()")
                .find("Malformed callback notification. Missing 'err' argument"),
            std::string::npos);
  // Printing is done entirely in script, so no native may have been called.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ExtensionScript, AnExistingNamespaceKeepsItsOtherMembers) {
  // SetUp has already registered the script and made a context. Both have to go first, so that the
  // other extension can be registered ahead of this one and both run in a new context.
  ReleaseContext();
  cef_standin::ClearV8ExtensionsForTesting();
  // Defines _halvyn before the script does. Of its members, custom and os.mine must survive,
  // giving 1 + 2 = 3, while the number in setNotifier must give way to the script's function. It
  // declares no natives, so it needs no handler.
  ASSERT_TRUE(CefRegisterExtension("v8/before", "var _halvyn = {custom: 1, setNotifier: 5, os: {mine: 2}};",
                                   nullptr));
  ASSERT_TRUE(CefRegisterExtension("v8/kestrane", code_, Recorder()));
  MakeContext();
  EXPECT_EQ(Eval("_halvyn.custom + _halvyn.os.mine")->GetIntValue(), 3);
  EXPECT_TRUE(Eval("typeof _halvyn.setNotifier === 'function' && typeof _halvyn.os.postEvent === 'function'")
                  ->GetBoolValue());
}

// Uses no fixture, because loading the text needs neither V8 nor a context.
TEST(ExtensionCode, EmptyWithoutInstanceOrResource) {
  zel::SetProcessInstance(nullptr);
  EXPECT_EQ(zel::LoadExtensionCode(), "");
  static const char kOther[] = "x";
  zel::SetProcessInstance(GetModuleHandleW(nullptr));
  std::string full = zel::LoadExtensionCode();
  ASSERT_FALSE(full.empty());
  // The text is exactly the resource's bytes: no terminating zero, nothing cut.
  EXPECT_EQ(full.find('\0'), std::string::npos);
  // The final newline is still there, so the last byte was not dropped in place of a terminator.
  EXPECT_EQ(full.back(), '\n');
  win32_standin::UnregisterResource(kOther, "JS", "KESTRANEEXTENSION");
  EXPECT_EQ(zel::LoadExtensionCode(), "");
  // Static, so the bytes handed to the registration below stay valid after the test has returned.
  static const std::string saved = full;
  // Puts the resource back, since other tests in the same process load it in SetUp and would fail
  // without it.
  win32_standin::RegisterResource(kOther, "JS", "KESTRANEEXTENSION", 1033, saved.data(),
                                  static_cast<DWORD>(saved.size()));
  EXPECT_EQ(zel::LoadExtensionCode(), full);
}

}  // namespace
