// Focus reports to the plug-in, per panel.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "standin/cef_dom_testing.h"

namespace {

using zel_test::BridgeFixture;

class FocusTracking : public BridgeFixture {
 protected:
  // Calls the app's focus callback directly, as CEF would. A null tag passes a null node, meaning
  // that nothing in the page has the focus.
  void Focus(int browserId, const char* tag, bool editable) {
    CefRefPtr<CefDOMNode> node = tag ? cef_standin::CreateDOMNodeForTesting(tag, editable) : nullptr;
    app_->OnFocusedNodeChanged(Browser(browserId), Browser(browserId)->GetMainFrame(), node);
  }
  // The messages sent since the last call, as "browser:name{isFocused,isEditable}".
  std::string Reports() {
    std::string out;
    for (const auto& s : sent_) {
      auto state = s.message->GetArgumentList()->GetDictionary(0);
      out += std::to_string(s.browserId) + ":" + s.message->GetName().ToString();
      // The flags print as digits, focused first: {10} is a focused element that cannot be edited.
      // The release message carries an empty dictionary and prints as {}.
      if (state->HasKey("isFocused"))
        out += std::string("{") + (state->GetBool("isFocused") ? "1" : "0") +
               (state->GetBool("isEditable") ? "1" : "0") + "}";
      else
        out += "{}";
      out += " ";
    }
    // Emptied so that each call reports only what was sent since the previous one.
    sent_.clear();
    return out;
  }
};

// The steps share one browser, so each outcome depends on the step before. A second button sends
// nothing because neither flag changed. Losing the focus sends {00} and then the release, in that
// order, and losing it again sends nothing.
TEST_F(FocusTracking, ChangesAreReportedAndReleaseFollowsLostFocus) {
  struct Step {
    const char* tag;  // null: no node has the focus
    bool editable;
    const char* reports;
  } steps[] = {
      {"input", true, "1:osKeyboardFocusHasChanged{11} "},
      {"button", false, "1:osKeyboardFocusHasChanged{10} "},
      {"button", false, ""},
      {"textarea", true, "1:osKeyboardFocusHasChanged{11} "},
      {nullptr, false, "1:osKeyboardFocusHasChanged{00} 1:osKeyboardFocusRelease{} "},
      {nullptr, false, ""},
      {"div", false, "1:osKeyboardFocusHasChanged{10} "},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tag ? s.tag : "none");
    Focus(1, s.tag, s.editable);
    EXPECT_EQ(Reports(), s.reports);
  }
}

TEST_F(FocusTracking, EachPanelIsComparedWithItsOwnLastReport) {
  Focus(1, "input", true);
  Focus(2, "input", true);
  EXPECT_EQ(Reports(), "1:osKeyboardFocusHasChanged{11} 2:osKeyboardFocusHasChanged{11} ");
  Focus(2, nullptr, false);
  // Panel 1 repeats its own last state and must stay silent, although panel 2 has changed in
  // between.
  Focus(1, "input", true);
  EXPECT_EQ(Reports(), "2:osKeyboardFocusHasChanged{00} 2:osKeyboardFocusRelease{} ");
  // A browser that goes away forgets its state; a new one with the same id starts unfocused.
  app_->OnBrowserDestroyed(Browser(1));
  browsers_.erase(1);
  // The same focus as before is reported again. Had the state outlived the browser, this would
  // count as unchanged and send nothing.
  Focus(1, "input", true);
  EXPECT_EQ(Reports(), "1:osKeyboardFocusHasChanged{11} ");
}

TEST_F(FocusTracking, RouterQueriesGoToTheBrowserProcessAndWaitForTheirReply) {
  Load(1);
  Value(1,
        "var answers = []; var q = cefQuery({request: 'ping', onSuccess: function (r) { answers.push(r); },"
        " onFailure: function (c, m) { answers.push(c + ':' + m); }});");
  ASSERT_EQ(sent_.size(), 1u);
  auto query = sent_[0].message;
  EXPECT_EQ(query->GetName().ToString(), "cefQueryMsg");
  EXPECT_EQ(query->GetArgumentList()->GetString(2).ToString(), "ping");
  EXPECT_EQ(Value(1, "answers.length")->GetIntValue(), 0);
  // The failure reply the plug-in gives every query ends it.
  auto reply = CefListValue::Create();
  // The first two arguments of the query are copied back, so the router can match the reply to its
  // waiting query. False then marks a failure, followed by the code and text given to onFailure.
  reply->SetInt(0, query->GetArgumentList()->GetInt(0));
  reply->SetInt(1, query->GetArgumentList()->GetInt(1));
  reply->SetBool(2, false);
  reply->SetInt(3, -1);
  reply->SetString(4, "Unhandled request");
  EXPECT_TRUE(Receive(1, "cefQueryMsg", reply));
  EXPECT_EQ(Text(1, "answers.join()"), "-1:Unhandled request");
  // A repeated reply is still accepted as a router message, but the query has ended and its
  // callback does not run twice.
  EXPECT_TRUE(Receive(1, "cefQueryMsg", reply));
  EXPECT_EQ(Value(1, "answers.length")->GetIntValue(), 1);
  // A pending query of a released page is cancelled towards the browser process.
  sent_.clear();
  Value(1, "cefQuery({request: 'again'});");
  Release(1);
  // The first message is the new query, the second the cancellation caused by releasing the page.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].message->GetName().ToString(), "cefQueryCancelMsg");
}

}  // namespace
