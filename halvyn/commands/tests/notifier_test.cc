// Subscriptions through ksSetNotifier, notifications between pages, host events and the host's
// interaction notices as the subscribed views receive them.
#include "command_fixture.h"
#include "host_events.h"

namespace command_test {
namespace {

// Subscribes views to notification groups, raises host events, page notifications and interaction
// notices, and compares what each view was sent. SetNotifier subscribes or unsubscribes the view
// it is given. Received then turns the view's notifications into short strings and empties its
// record, so each comparison covers just what arrived since the previous read. Silence matters as
// much as delivery here: suspended, unsubscribed and unrelated views must end with nothing.
class Notifiers : public CommandTest {
 protected:
  Reply SetNotifier(CefRefPtr<TestView> view, const std::string& group, const std::string& options, bool on) {
    // The order is options, group, then the on flag. The group is put between quotes without
    // escaping, so it must hold no quote or backslash.
    Reply reply = Call("ksSetNotifier",
                       Args({Json(options), Json('"' + group + '"'), Json(on ? "true" : "false")}), view);
    EXPECT_TRUE(reply.received);
    EXPECT_EQ(reply.error, 0) << reply.message;
    EXPECT_EQ(reply.ResultCount(), 0u);
    return reply;
  }
  // "group name error information" of each notification the view received, then forgotten.
  std::vector<std::string> Received(CefRefPtr<TestView> view) {
    std::vector<std::string> out;
    for (auto& n : Notifications(view)) {
      CefRefPtr<CefDictionaryValue> error = n->GetDictionary(1);
      // Argument 1 is the undefined marker when nothing went wrong, shown as a dash; otherwise its
      // number is shown, such as 1050.
      std::string code = IsJsonxUndefined(error) ? "-" : std::to_string(error->GetInt("number"));
      out.push_back(n->GetString(0).ToString() + " " + n->GetString(2).ToString() + " " + code + " " +
                    JsonText(n->GetValue(3)));
    }
    // This drops replies to commands as well as notifications, so take a reply before calling it.
    view->sent.clear();
    return out;
  }
  bool Installed(int entry) { return sim::UI().callbacks.entries[entry] != nullptr; }
};

using Strings = std::vector<std::string>;

TEST_F(Notifiers, HostEventsReachTheViewsThatSubscribedThem) {
  CefRefPtr<TestView> all = AddView(), some = AddView(), none = AddView();
  SetNotifier(all, "notifierGroupImbrast", "{}", true);
  SetNotifier(some, "notifierGroupImbrast", R"({"events": ["make", {"event": "select", "universal": true}]})",
              true);
  Received(all);
  Received(some);

  sim::SendHostEvent(IB_FOURCC('M', 'k', ' ', ' '), nullptr);
  sim::SendHostEvent(IB_FOURCC('s', 'l', 'c', 't'), nullptr);
  // The last argument sends this one down the extended path: of the three views only the one that
  // asked for a universal select gets it, and with an empty object where the ordinary events carry
  // a stream.
  kst::DeliverHostEvent(IB_FOURCC('s', 'l', 'c', 't'), nullptr, true);
  const std::string stream = R"({"_actionStream":<binary>})";
  EXPECT_EQ(Received(all),
            (Strings{"notifierGroupImbrast make - " + stream, "notifierGroupImbrast select - " + stream}));
  // The universal "select" comes through the extended notifier its subscription registered.
  EXPECT_EQ(Received(some),
            (Strings{"notifierGroupImbrast make - " + stream, "notifierGroupImbrast select - " + stream,
                     "notifierGroupImbrast select - {}"}));
  EXPECT_TRUE(Received(none).empty());

  // A descriptor the host cannot serialise still arrives, with 1050 and an empty object.
  sim::FailSlot(kIBExternalUISuiteName, 48, -108, 1);
  ib::ActionDescriptorFacade d = ib::ActionDescriptorFacade::Create(kIBClassNull);
  d.PutInteger(IB_FOURCC('D', 'o', 'c', 'I'), 3);
  kst::DeliverHostEvent(IB_FOURCC('M', 'k', ' ', ' '), d.Get(), false);
  EXPECT_EQ(Received(all), Strings{"notifierGroupImbrast make 1050 {}"});
  EXPECT_EQ(Received(some), Strings{"notifierGroupImbrast make 1050 {}"});
  d.Reset();

  // A suspended view keeps its subscription but gets nothing, and the other view drops out by
  // unsubscribing, so one event checks both ways of going quiet.
  some->Suspend(true);
  SetNotifier(all, "notifierGroupImbrast", "{}", false);
  sim::SendHostEvent(IB_FOURCC('M', 'k', ' ', ' '), nullptr);
  EXPECT_TRUE(Received(all).empty());
  EXPECT_TRUE(Received(some).empty());
  some->Suspend(false);
}

TEST_F(Notifiers, NotificationsReachEverySubscriberButNotReservedGroups) {
  CefRefPtr<TestView> other = AddView(), asleep = AddView(), deaf = AddView();
  for (auto& v : {view_, other, asleep}) SetNotifier(v, "chat", "{}", true);
  asleep->Suspend(true);
  Reply reply = Call("ksSendNotification", Json(R"(["chat", "said", {"text": "hi"}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(reply.ResultCount(), 0u);
  // The sender subscribed too and gets its own notification.
  EXPECT_EQ(Received(view_), Strings{"chat said - {\"text\":\"hi\"}"});
  EXPECT_EQ(Received(other), Strings{"chat said - {\"text\":\"hi\"}"});
  EXPECT_TRUE(Received(asleep).empty());
  EXPECT_TRUE(Received(deaf).empty());
  asleep->Suspend(false);

  for (const char* reserved : {"notifierGroupImbrast", "notifierGroupOS", "notifierGroupMenu",
                               "notifierGroupInteraction", "notifierGroupTouch", "notifierGroupDirect"}) {
    SCOPED_TRACE(reserved);
    // Subscribing first makes the empty result below prove that the notification was refused
    // rather than that nobody listened.
    SetNotifier(other, reserved, "{}", true);
    Received(other);
    reply = Call("ksSendNotification",
                 Args({Json('"' + std::string(reserved) + '"'), Json(R"("fake")"), Json("{}"), Json("{}")}));
    EXPECT_EQ(reply.error, 1000);
    EXPECT_TRUE(Received(other).empty());
  }
}

TEST_F(Notifiers, InteractionCallbacksExistOnlyWhileSomeoneListens) {
  CefRefPtr<TestView> other = AddView();
  EXPECT_FALSE(sim::ReportProgress("Saving", 0, 0));
  // The kind is a set of bits: 9 is 8 + 1, and 6 further down is 4 + 2, so the two views share no
  // kind.
  SetNotifier(view_, "notifierGroupInteraction", R"({"notificationKind": 9})", true);  // progress and context
  EXPECT_TRUE(Installed(4));
  EXPECT_TRUE(Installed(6));
  EXPECT_FALSE(Installed(3));
  EXPECT_FALSE(Installed(5));

  // Completion keeps the low 16 bits: 70000 - 65536 = 4464. Phase 1 is named update, while 3 has
  // no name and arrives as undefined.
  EXPECT_TRUE(sim::ReportProgress("Saving", 1, 70000));
  EXPECT_TRUE(sim::ReportProgress("Saving", 3, 5));
  EXPECT_TRUE(sim::ReportContextMenu(1.5, 2));
  EXPECT_FALSE(sim::ReportErrorText("Disk full"));
  // The progress entry comes from the report made before anyone subscribed and the error entry
  // from the one just above; the two progress reports and the context menu that a view took over
  // added nothing.
  EXPECT_EQ(sim::UI().ownDialogs, (Strings{"progress:Saving", "error:Disk full"}));
  EXPECT_EQ(
      Received(view_),
      (Strings{
          R"(notifierGroupInteraction progress - {"completion":4464,"phase":"update","title":"Saving"})",
          R"(notifierGroupInteraction progress - {"completion":5,"phase":{"norvik.cef.jsonx.undefined":null},"title":"Saving"})",
          R"(notifierGroupInteraction context - {"location":{"x":1.5,"y":2}})"}));
  EXPECT_TRUE(Received(other).empty());

  SetNotifier(other, "notifierGroupInteraction", R"({"notificationKind": 6})", true);  // error and options
  EXPECT_TRUE(sim::ReportErrorText("Disk full"));
  EXPECT_TRUE(sim::ReportOptionsMessage("Pick one"));
  EXPECT_EQ(Received(other), (Strings{R"(notifierGroupInteraction error - {"text":"Disk full"})",
                                      R"(notifierGroupInteraction options - {"message":"Pick one"})"}));

  // Suspended, closed or unsubscribed views no longer keep the host's dialogs away.
  view_->Suspend(true);
  EXPECT_FALSE(Installed(4));
  view_->Suspend(false);
  // Resuming puts the callbacks back without a new subscription.
  EXPECT_TRUE(Installed(4));
  other->MarkClosed();
  // view_ has not asked for errors or options, so with the other view closed nobody is left for
  // this entry.
  EXPECT_FALSE(Installed(3));
  SetNotifier(view_, "notifierGroupInteraction", "{}", false);
  EXPECT_FALSE(Installed(4));
  EXPECT_FALSE(sim::ReportProgress("Saving", 2, 100));
}

TEST_F(Notifiers, DirectEventsGoToOneViewInTheirGroup) {
  SetNotifier(view_, "notifierGroupDirect", "{}", true);
  ib::ActionDescriptorFacade d = ib::ActionDescriptorFacade::Create(kIBClassNull);
  kst::SendHostEventToView(*view_, "notifierGroupDirect", IB_FOURCC('s', 'l', 'c', 't'), d.Get());
  Strings received = Received(view_);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], R"(notifierGroupDirect select - {"_actionStream":<binary>})");
}

}  // namespace
}  // namespace command_test
