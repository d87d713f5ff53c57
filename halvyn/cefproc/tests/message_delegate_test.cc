// The plug-in's messages in the render process: replies, notifications and per-browser state.
#include <gtest/gtest.h>

#include <functional>

#include "bridge_fixture.h"
#include "jsonx_markers.h"
#include "message_delegate.h"

namespace {

using zel::Kestrane::RendererSide::BrowserInfo;
using zel::Kestrane::RendererSide::GetBrowserInfo;
using zel_test::BridgeFixture;

// Feeds messages from the browser side into the render process and checks what the page's
// callbacks receive. A test usually makes a page call to obtain a request id, hands a list
// carrying that id to Receive, and then reads the page's "got" array back as text. The callback
// records its arguments before it may throw, so even a throwing call is counted. Page globals
// vanish with their page, so this script has to run again after a Load before "got" is used.
constexpr const char* kCollectOrThrow =
    "var got = []; function cb() { got.push(Array.prototype.slice.call(arguments)); if (window_throw) throw "
    "1; }"
    "var window_throw = false;";

// Runs |fill| before returning, so a lambda passed here may capture the caller's locals by
// reference.
CefRefPtr<CefListValue> List(std::function<void(CefRefPtr<CefListValue>)> fill) {
  auto list = CefListValue::Create();
  fill(list);
  return list;
}

class Messages : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    Load(1);
    Value(1, kCollectOrThrow);
  }
  // Makes a real page call with "cb" as its callback and returns the request id, which a reply
  // must repeat in slot 0 to reach that callback.
  int Request(int browserId = 1) { return Value(browserId, "_halvyn.os.resetCursor({}, cb)")->GetIntValue(); }
  std::string Got(int browserId = 1) { return Text(browserId, "JSON.stringify(got)"); }
  // Builds a successful reply: the id in slot 0, the undefined marker in slot 1 for "no error",
  // and whatever |results| adds from slot 2 on. Slot n becomes the callback's n-th argument,
  // counted from 1, so slot 2 arrives as got[0][1].
  CefRefPtr<CefListValue> Reply(int id, std::function<void(CefRefPtr<CefListValue>)> results = {}) {
    return List([&](auto l) {
      l->SetInt(0, id);
      l->SetDictionary(1, MakeJsonxUndefined());
      if (results) results(l);
    });
  }
};

TEST_F(Messages, ReplyCallsTheCallbackOnceWithConvertedValues) {
  int id = Request();
  EXPECT_TRUE(Receive(1, "kstInvokeCallback", Reply(id, [](auto l) {
                        l->SetInt(2, 5);
                        l->SetString(3, "a");
                      })));
  EXPECT_EQ(Got(), "[[null,5,\"a\"]]");
  // JSON.stringify writes undefined in an array as null, so the text above cannot tell the two
  // apart; this check does.
  EXPECT_TRUE(Value(1, "got[0][0] === undefined && got[0].length === 3")->GetBoolValue());
  // The first reply used up the entry, so a repeated id finds no callback and the count stays at
  // 1.
  Receive(1, "kstInvokeCallback", Reply(id));
  EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 1);
  EXPECT_FALSE(CefV8Context::InContext());
}

TEST_F(Messages, ErrorValueBecomesAnErrorObjectWithTheStackOfTheCall) {
  int id = Request();
  // A dictionary marked with the class name "Error" arrives in the page as a real Error with its
  // number and message, not as a plain object.
  auto error = MakeJsonxClassName("Error");
  error->SetInt("number", 1002);
  error->SetString("message", "Host is in a modal state and the request cannot be executed.");
  Receive(1, "kstInvokeCallback", List([&](auto l) {
            l->SetInt(0, id);
            l->SetDictionary(1, error);
          }));
  EXPECT_TRUE(Value(1, "got[0][0] instanceof Error && got[0][0].number === 1002")->GetBoolValue());
  // Made with no page code running, it carries the stack of the page's call.
  EXPECT_EQ(Text(1, "got[0][0].stack.slice(got[0][0].stack.indexOf('\\n') + 1).replace(/:\\d+$/, '')"),
            "@page.js:1");
}

// Conversion goes slot by slot and ends at the first failure. Slot 2 gives 5, slot 3 is binary and
// fails, and slot 4 is never delivered, so the callback gets two arguments: the 1050 error, in
// place of "no error", and 5. The number in the text is the slot's index in the list.
TEST_F(Messages, UnconvertibleResultNamesItsArgumentAndStopsThere) {
  int id = Request();
  Receive(1, "kstInvokeCallback", Reply(id, [](auto l) {
            l->SetInt(2, 5);
            l->SetBinary(3, CefBinaryValue::Create("x", 1));
            l->SetInt(4, 7);
          }));
  EXPECT_EQ(Text(1, "got[0].length + '|' + got[0][0].number + '|' + got[0][1] + '|' + got[0][0].message"),
            "2|1050|5|Argument 3 could not be converted. Error: Binary Cef value. Conversion to v8 not "
            "implemented yet");
  // When the error slot itself cannot be converted, the conversion error takes its place and the 7
  // behind it is dropped, leaving one argument.
  int second = Request();
  Receive(1, "kstInvokeCallback", List([&](auto l) {
            l->SetInt(0, second);
            l->SetBinary(1, CefBinaryValue::Create("x", 1));
            l->SetInt(2, 7);
          }));
  EXPECT_EQ(Text(1, "got[1].length + '|' + got[1][0].message.substr(0, 11)"), "1|Argument 1 ");
}

// A result that fails a check on its way into script values (here a reference without a single element)
// is the call's error with the check's text, in place of that result; the process goes on.
TEST_F(Messages, AResultThatFailsACheckIsTheCallsErrorWithItsText) {
  const unsigned char emptyReference[] = {1, 0, 0, 0, 2, 50};
  // The second round repeats the failure to show that the first left nothing behind that disturbs
  // a later call.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Value(1, "got = [];");
    int id = Request();
    EXPECT_TRUE(Receive(1, "kstInvokeCallback", Reply(id, [&](auto l) {
                          auto stream = CefDictionaryValue::Create();
                          stream->SetBinary("_actionStream",
                                            CefBinaryValue::Create(emptyReference, sizeof emptyReference));
                          l->SetInt(2, 5);
                          l->SetDictionary(3, stream);
                        })));
    // Reads as one call with two arguments: an error numbered 1 with the check's text, then the 5
    // converted before the failure.
    EXPECT_EQ(Text(1, "got.length + '|' + got[0].length + '|' + got[0][0].number + '|' + got[0][0].message + "
                      "'|' + got[0][1]"),
              "1|2|1|require failed|5");
    // A failed conversion still uses up the entry.
    EXPECT_FALSE(app_->Callbacks().Contains(id));
    EXPECT_FALSE(CefV8Context::InContext());
  }
}

// A list holding nothing but the id is still an answer: the callback runs with error 104 and the
// entry is removed, so the page does not wait forever.
TEST_F(Messages, ReplyWithOnlyTheIdDeliversResultCodeMissing) {
  int id = Request();
  Receive(1, "kstInvokeCallback", List([&](auto l) { l->SetInt(0, id); }));
  EXPECT_EQ(Text(1, "got[0].length + '|' + got[0][0].number + '|' + got[0][0].message"),
            "1|104|result code missing from message");
  EXPECT_FALSE(app_->Callbacks().Contains(id));
}

// An id counts only together with the browser it was issued to. The reply through browser 2 must
// neither run the callback nor remove it, or the rightful reply that follows would be lost.
TEST_F(Messages, ReplyThroughAnotherBrowserIsDroppedAndTheEntryKept) {
  Load(2);
  Value(2, kCollectOrThrow);
  int id = Request(1);
  Receive(2, "kstInvokeCallback", Reply(id, [](auto l) { l->SetString(2, "stolen"); }));
  EXPECT_EQ(Got(1), "[]");
  EXPECT_EQ(Got(2), "[]");
  EXPECT_TRUE(app_->Callbacks().Contains(id));
  Receive(1, "kstInvokeCallback", Reply(id, [](auto l) { l->SetString(2, "mine"); }));
  EXPECT_EQ(Got(1), "[[null,\"mine\"]]");
}

TEST_F(Messages, ReloadDropsThePendingCallbacksOfTheOldPage) {
  int id = Request();
  Load(1);  // the old context is released, a new page loads
  Value(1, kCollectOrThrow);
  // The entry is gone as soon as the page is replaced, before any reply arrives.
  EXPECT_FALSE(app_->Callbacks().Contains(id));
  Receive(1, "kstInvokeCallback", Reply(id, [](auto l) { l->SetString(2, "late"); }));
  EXPECT_EQ(Got(), "[]");
}

TEST_F(Messages, ThrowingCallbackLeavesNoContextEntered) {
  Value(1, "window_throw = true;");
  int id = Request();
  Receive(1, "kstInvokeCallback", Reply(id));
  EXPECT_FALSE(CefV8Context::InContext());
  // Request() runs while the list is being filled, so the page call is complete before Receive
  // sees the message. Having only an id, this reply takes the error path, and its callback throws
  // as well.
  Receive(1, "kstInvokeCallback", List([&](auto l) { l->SetInt(0, Request()); }));
  EXPECT_FALSE(CefV8Context::InContext());
  EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 2);
}

TEST_F(Messages, NotificationsReachOnlyTheSubscribingBrowsersNotifier) {
  Load(2);
  Value(2, kCollectOrThrow);
  Value(1, "_halvyn.setNotifier('notifierGroupOS', {}, cb)");
  Value(2, "_halvyn.setNotifier('notifierGroupOS', {}, cb)");
  // A notification has no request id: slot 0 names the group, slot 1 is the error, and the rest is
  // the event. The group only selects the notifier and is not passed to the callback.
  auto notification = [](const char* kind) {
    return List([&](auto l) {
      l->SetString(0, "notifierGroupOS");
      l->SetDictionary(1, MakeJsonxUndefined());
      l->SetString(2, kind);
      l->SetDictionary(3, CefDictionaryValue::Create());
    });
  };
  Receive(2, "kstInvokeNotifier", notification("visibilityChanged"));
  Receive(2, "kstInvokeNotifier", notification("activationChanged"));
  EXPECT_EQ(Got(1), "[]");
  EXPECT_EQ(Got(2), "[[null,\"visibilityChanged\",{}],[null,\"activationChanged\",{}]]");
  // Removing the notifier (no callback) stops the notifications.
  Value(2, "_halvyn.setNotifier('notifierGroupOS', {})");
  Receive(2, "kstInvokeNotifier", notification("visibilityChanged"));
  EXPECT_EQ(Value(2, "got.length")->GetIntValue(), 2);
  // Browser 1 still has its notifier for the same group, so the removal in browser 2 touched that
  // browser alone.
  Receive(1, "kstInvokeNotifier", notification("visibilityChanged"));
  EXPECT_EQ(Value(1, "got.length")->GetIntValue(), 1);
}

// True from Receive means the name was recognised, not that the message had any effect. An id must
// be an integer: an empty list, the string "1" and the double 1.0 are each taken and dropped, and
// the one pending request stays pending.
TEST_F(Messages, MalformedMessagesAreDroppedAndOnlyTheThreeNamesAreTaken) {
  Request();
  for (auto list : {CefListValue::Create(), List([](auto l) { l->SetString(0, "1"); }),
                    List([](auto l) { l->SetDouble(0, 1.0); })}) {
    EXPECT_TRUE(Receive(1, "kstInvokeCallback", list));
    EXPECT_TRUE(Receive(1, "kstInvokeNotifier", List([](auto l) { l->SetInt(0, 1); })));
    EXPECT_TRUE(Receive(1, "kstPrivateMessage", List([](auto l) { l->SetInt(0, 1); })));
  }
  EXPECT_FALSE(Receive(1, "kstSomethingElse", CefListValue::Create()));
  EXPECT_EQ(Got(), "[]");
  EXPECT_EQ(app_->Callbacks().Size(), 1u);
}

TEST_F(Messages, BoundsAreStoredTruncated) {
  auto bounds = CefDictionaryValue::Create();
  bounds->SetDouble("left", 10.7);
  bounds->SetInt("top", 20);
  bounds->SetDouble("right", 110.2);
  bounds->SetInt("bottom", 220);
  Receive(1, "kstPrivateMessage", List([&](auto l) {
            l->SetString(0, "browserBoundsUpdated");
            l->SetDictionary(1, bounds);
          }));
  BrowserInfo* info = GetBrowserInfo(Browser(1), false);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->hasBounds);
  // Width comes from the untruncated edges: 110.2 - 10.7 = 99.5 is stored as 99, whereas
  // truncating the edges first would give 110 - 10 = 100.
  EXPECT_EQ(info->x, 10);
  EXPECT_EQ(info->y, 20);
  EXPECT_EQ(info->width, 99);
  EXPECT_EQ(info->height, 200);
  // A bounds dictionary missing a key fails and keeps the earlier values.
  auto partial = CefDictionaryValue::Create();
  partial->SetInt("left", 1);
  Receive(1, "kstPrivateMessage", List([&](auto l) {
            l->SetString(0, "browserBoundsUpdated");
            l->SetDictionary(1, partial);
          }));
  EXPECT_EQ(GetBrowserInfo(Browser(1), false)->x, 10);
}

TEST_F(Messages, FeatureFlagsAreBuiltInTheAskingPageAndSurviveReloads) {
  Load(2);
  Receive(2, "kstPrivateMessage", List([](auto l) { l->SetString(0, "somethingNew"); }));
  // With false the lookup returns null for a browser without info, and an unknown private message
  // does not create any.
  EXPECT_EQ(GetBrowserInfo(Browser(2), false), nullptr);
  EXPECT_EQ(Run(2, "_halvyn.feature_flags"), "Uncaught Error: Cannot obtain browser info");
  Receive(2, "kstPrivateMessage", List([](auto l) {
            l->SetString(0, "featureFlags");
            l->SetString(1, "not a dictionary");
          }));
  // A "featureFlags" message creates the info even when its value is no dictionary; the page then
  // reads undefined instead of getting an exception.
  ASSERT_NE(GetBrowserInfo(Browser(2), false), nullptr);
  EXPECT_TRUE(Value(2, "_halvyn.feature_flags === undefined")->GetBoolValue());
  auto flags = CefDictionaryValue::Create();
  flags->SetBool("newLayers", true);
  Receive(2, "kstPrivateMessage", List([&](auto l) {
            l->SetString(0, "featureFlags");
            l->SetDictionary(1, flags);
          }));
  EXPECT_EQ(Text(2, "JSON.stringify(_halvyn.feature_flags)"), "{\"newLayers\":true}");
  // Each read builds a fresh object, so a page cannot rely on identity or on changes it made to an
  // earlier one.
  EXPECT_TRUE(Value(2, "_halvyn.feature_flags !== _halvyn.feature_flags")->GetBoolValue());
  Load(2);  // a reload: the flags stay and are made in the new page
  // Every context has its own Object, so instanceof holds only if the flags were built in the
  // reloaded page's context.
  EXPECT_EQ(Text(2, "JSON.stringify(_halvyn.feature_flags) + (_halvyn.feature_flags instanceof Object)"),
            "{\"newLayers\":true}true");
  // The info belongs to the browser rather than to a page, so it goes when the browser is
  // destroyed.
  app_->OnBrowserDestroyed(Browser(2));
  EXPECT_EQ(GetBrowserInfo(Browser(2), false), nullptr);
}

}  // namespace
