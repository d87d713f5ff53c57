// ibDescBatchPlay end to end: through the registry into the simulated host and back as the reply a
// page receives.
#include <windows.h>

#include <sstream>
#include <thread>

#include "command_fixture.h"
#include "descriptor_json.h"
#include "host_glue.h"
#include "plugin_state.h"

namespace command_test {
namespace {

constexpr const char* kMakeDocument = R"({"name": "make", "descriptor": {"null": {"_ref": "document"}}})";
// Reads a property and plays no event: gets show up in a reply's results but not in
// sim::PlayedEvents().
constexpr const char* kGetAppName =
    R"({"name": "get", "descriptor": {"null": {"_ref": [{"_property": "name"}, {"_ref": "application"}]}}})";
// The event name is padded with a blank to four characters after the $. The host lists it as
// "$Nop", without the blank, which is what the expectations compare with.
constexpr const char* kNop = R"({"name": "$Nop ", "descriptor": {}})";
// Fails only in tests that first register the name with sim::FailEvent.
constexpr const char* kFailing = R"({"name": "$Fail", "descriptor": {}})";
constexpr const char* kSelectDocument = R"({"name": "select", "descriptor":
    {"null": {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}}})";

// Joins command texts into one JSON array. A comma is added once the text is longer than its
// opening bracket, so no commands give "[]" and two give "[a,b]".
std::string Commands(std::initializer_list<const char*> commands) {
  std::string out = "[";
  for (const char* c : commands) out += (out.size() > 1 ? "," : "") + std::string(c);
  return out + "]";
}

// A result element as text: a serialised descriptor in its JSON form, null, or anything else as is.
std::string ResultText(CefRefPtr<CefValue> value) {
  // The "_actionStream" key marks a serialised descriptor, whose bytes would say little in a
  // failed comparison. It is read back into a descriptor and written as JSON, so expectations can
  // be plain text such as {"name":"Imbrast"}.
  if (value->GetType() == VTYPE_DICTIONARY && value->GetDictionary()->HasKey("_actionStream")) {
    ib::ActionDescriptorFacade d = ib::DeserializeDescriptor(value->GetDictionary());
    std::ostringstream out;
    ib::WriteDescriptorJsonText(d, out, false);
    return out.str();
  }
  return JsonText(value);
}

// "ok" for a success, else the error's number, per command.
std::vector<std::string> Outcomes(const Reply& reply) {
  std::vector<std::string> out;
  // A refused request has no lists and gives the same empty outcome as an empty batch, so callers
  // check reply.error as well.
  if (!reply.list || reply.ResultCount() < 2) return out;
  CefRefPtr<CefListValue> errors = reply.Result(1)->GetList();
  CefRefPtr<CefListValue> results = reply.Result(0)->GetList();
  EXPECT_EQ(errors->GetSize(), results->GetSize());
  for (size_t i = 0; i < errors->GetSize(); ++i) {
    CefRefPtr<CefDictionaryValue> e = errors->GetDictionary(i);
    if (IsJsonxUndefined(e)) {
      EXPECT_EQ(results->GetType(i), VTYPE_DICTIONARY);
      out.push_back("ok");
    } else {
      EXPECT_EQ(results->GetType(i), VTYPE_NULL);
      out.push_back(std::to_string(e->GetInt("number")));
    }
  }
  return out;
}

// The index counts from zero, and the command at that place must have been tried, since the errors
// list ends where the batch stopped.
std::string ErrorMessage(const Reply& reply, size_t i) {
  return reply.Result(1)->GetList()->GetDictionary(i)->GetString("message").ToString();
}

using Outcome = std::vector<std::string>;

class BatchPlay : public CommandTest {
 protected:
  // Works for batches that finish within Call. Options without a "synchronous" key play that way,
  // while posted batches go through AsyncBatch::Start, which leaves the host's completions to the
  // test.
  Reply Play(const std::string& commands, const std::string& options) {
    return Call("ibDescBatchPlay", Args({Json(commands), Json(options)}));
  }
};

TEST_F(BatchPlay, SynchronousBatches) {
  struct Case {
    const char* name;
    std::string commands;
    const char* options;
    bool modal;
    int error;
    Outcome outcome;
    // The outcome has an entry for each command tried, and this list has just the events the host
    // played. The first case therefore expects three "ok" but two events, because its get is not
    // an event. A refusal shows itself by error 1002 with both lists empty: one command other than
    // a get is enough to refuse the whole batch before anything plays.
    std::vector<std::string> played;
  } cases[] = {
      {"plays in order",
       Commands({kMakeDocument, kGetAppName, kNop}),
       "{}",
       false,
       0,
       {"ok", "ok", "ok"},
       {"make", "$Nop"}},
      {"stops after a failure",
       Commands({kMakeDocument, kFailing, kNop}),
       "{}",
       false,
       0,
       {"ok", "1100"},
       {"make", "$Fail"}},
      {"goes on when asked",
       Commands({kMakeDocument, kFailing, kNop}),
       R"({"continueOnError": true})",
       false,
       0,
       {"ok", "1100", "ok"},
       {"make", "$Fail", "$Nop"}},
      {"an empty batch", "[]", "{}", false, 0, {}, {}},
      {"refused while modal", Commands({kMakeDocument}), "{}", true, 1002, {}, {}},
      {"refused while modal though allowed for gets only",
       Commands({kGetAppName, kNop}),
       R"({"canExecuteWhileModal": false})",
       true,
       1002,
       {},
       {}},
      {"gets run while modal",
       Commands({kGetAppName, kGetAppName}),
       R"({"canExecuteWhileModal": false})",
       true,
       0,
       {"ok", "ok"},
       {}},
      {"an empty batch runs while modal", "[]", "{}", true, 0, {}, {}},
      {"allowed while modal",
       Commands({kMakeDocument}),
       R"({"canExecuteWhileModal": true})",
       true,
       0,
       {"ok"},
       {"make"}},
      // Without its target the select fails in the host: the target was dropped because the host is modal.
      {"target dropped while modal",
       Commands({kNop, kSelectDocument}),
       R"({"canExecuteWhileModal": true, "ignoreTargetWhenModal": true})",
       true,
       0,
       {"ok", "1100"},
       {"$Nop", "select"}},
      {"target kept when not modal",
       Commands({kNop, kSelectDocument}),
       R"({"ignoreTargetWhenModal": true})",
       false,
       0,
       {"ok", "ok"},
       {"$Nop", "select"}},
  };
  // Registered once for the whole table, so every case that plays $Fail gets the same host error.
  // The page sees it as number 1100.
  sim::FailEvent("$Fail", kIBErrParam, "boom");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UI().modalTool = c.modal ? 1 : 0;
    // The host's record grows from case to case, so the comparison below takes just the part after
    // this mark.
    size_t before = sim::PlayedEvents().size();
    Reply reply = Play(c.commands, c.options);
    // Reset before the first assertion, because ASSERT_TRUE returns from the test and would
    // otherwise leave the host modal during teardown.
    sim::UI().modalTool = 0;
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    EXPECT_EQ(Outcomes(reply), c.outcome);
    std::vector<std::string> played = sim::PlayedEvents();
    EXPECT_EQ(std::vector<std::string>(played.begin() + before, played.end()), c.played);
    // Checked per case, so a leaked descriptor is reported under the name of the case that leaked
    // it rather than at teardown.
    ExpectNoLiveHandles();
  }
}

TEST_F(BatchPlay, ResultsAndErrorsCarryTheHostsAnswers) {
  sim::FailEvent("$Fail", kIBErrParam, "boom");
  Reply reply = Play(Commands({kGetAppName, kFailing}), "{}");
  ASSERT_EQ(Outcomes(reply), (Outcome{"ok", "1100"}));
  EXPECT_EQ(ResultText(reply.Result(0)->GetList()->GetValue(0)), R"({"name":"Imbrast"})");
  // The failing command has index 1 in the lists but is number 2 in the message, which counts from
  // one. The host's own code, -50, appears in the text, while the error number stays 1100.
  EXPECT_EQ(ErrorMessage(reply, 1),
            "Imbrast returned an error when playing command number: 2 Imbrast code: -50 Imbrast message: "
            "error: -50 "
            "message: boom");
}

TEST_F(BatchPlay, AHostCodeIsJudgedWhole) {
  // Its low 16 bits are zero: cut to 16 bits it would read as success.
  sim::FailEvent("$Fail", 0x10000, "wide");
  Reply reply = Play(Commands({kFailing}), "{}");
  ASSERT_EQ(Outcomes(reply), (Outcome{"1100"}));
  EXPECT_NE(ErrorMessage(reply, 0).find("Imbrast code: 65536 "), std::string::npos) << ErrorMessage(reply, 0);
}

// The host is handed interactionMode less one as its dialog option, for every play of a batch,
// synchronous and posted alike; without the key the mode is 3.
TEST_F(BatchPlay, InteractionModesGiveDialogModes) {
  struct Case {
    const char* mode;  // the option's text, "" for none
    int32_t dialog;
  } cases[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"", 2}};
  for (const Case& c : cases) {
    for (bool synchronous : {true, false}) {
      SCOPED_TRACE(std::string("mode ") + c.mode + (synchronous ? " synchronous" : " posted"));
      const size_t before = sim::PlayDialogOptions().size();
      // Builds the options by hand so that the mode can be left out altogether. Mode "2" posted
      // gives {"synchronous": false, "interactionMode": 2}, and an empty mode leaves just the
      // synchronous key.
      std::string options = std::string("{\"synchronous\": ") + (synchronous ? "true" : "false") +
                            (*c.mode ? std::string(", \"interactionMode\": ") + c.mode : "") + "}";
      int id = ++nextId_;
      Send("ibDescBatchPlay", Args({Json(Commands({kNop, kNop})), Json(options)}), id);
      kst::RunIdleTasks();
      // Posted plays need the host to complete them before there is a reply, which is why this
      // test sends by hand instead of using Play. In the synchronous rounds nothing is posted and
      // the call has nothing to do.
      sim::CompletePostedPlays();
      Reply reply = ReplyTo(id);
      ASSERT_TRUE(reply.received);
      EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "ok"}));
      std::vector<int32_t> asked = sim::PlayDialogOptions();
      // Drops the options recorded in earlier rounds. What remains must be two entries, one per
      // command, so that a mode applied to the first play alone would be caught.
      asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(before));
      EXPECT_EQ(asked, (std::vector<int32_t>{c.dialog, c.dialog}));
    }
  }
  // The neighbours of the valid range 1 to 3. They are refused before anything plays, so the
  // record of dialog options does not grow.
  for (const char* mode : {"0", "4"}) {
    SCOPED_TRACE(mode);
    const size_t before = sim::PlayDialogOptions().size();
    Reply reply = Play(Commands({kNop}), std::string(R"({"interactionMode": )") + mode + "}");
    EXPECT_NE(reply.error, 0);
    EXPECT_EQ(sim::PlayDialogOptions().size(), before);
  }
}

TEST_F(BatchPlay, HistoryStatePaintAndInteractionEnd) {
  // The layers and the history target both refer to the current document, so one has to exist
  // before the batch under test.
  Play(Commands({kMakeDocument}), "{}");
  const char* options = R"({"historyStateInfo": {"name": "Two layers", "coalesce": true,
      "target": {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}},
      "paintOptions": {"immediateUpdate": true, "quality": "medium", "documentId": 7},
      "isUserInteractionCommand": true})";
  const std::string layer = R"({"name": "make", "descriptor": {"null": {"_ref": "layer"}}})";
  Reply reply = Play(Commands({layer.c_str(), layer.c_str()}), options);
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "ok"}));
  // One history state covers both layers, and the interaction end is likewise reported once for
  // the batch, not once per command.
  EXPECT_EQ(sim::HistoryStates(), std::vector<std::string>{"Two layers"});
  ASSERT_EQ(sim::Documents().size(), 1u);
  EXPECT_EQ(sim::Documents()[0].layers.size(), 2u);
  EXPECT_EQ(sim::UI().coalescedHistory.size(), 1u);
  EXPECT_EQ(sim::UI().documentUpdates, (std::vector<std::pair<int32_t, int32_t>>{{7, 1}}));
  EXPECT_EQ(sim::UI().interactionEnds, 1);
}

// Inside a history state the batch is played from a callback that the host runs. It can go wrong
// in three ways: the play throws within the callback, the host call returns an error, or the host
// reports success without ever running the callback. The last has no host code to pass on and
// gives error 1 instead of 1100.
TEST_F(BatchPlay, FailuresInsideTheHistoryStateAreTheRequestsError) {
  Play(Commands({kMakeDocument}), "{}");
  const char* options = R"({"historyStateInfo": {"name": "H",
      "target": {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}}})";
  struct Case {
    const char* name;
    std::string commands;
    bool failSlot;
    bool skipCallback;
    int error;
    const char* message;
  } cases[] = {
      {"the play throws", Commands({kNop, R"({"name": "get", "descriptor": {}})"}), false, false, 1100,
       "KJError: -1728"},
      {"the host refuses the history state", Commands({kNop}), true, false, 1100,
       "RunInHistoryState failed with error: -1"},
      {"the host never plays the batch", Commands({kNop}), false, true, 1,
       "The host did not play the batch in its history state"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failSlot) sim::FailSlot(kIBActionControlSuiteName, 6, -1, 1);
    sim::UI().historyStateSkipsCallback = c.skipCallback;
    Reply reply = Play(c.commands, options);
    // Cleared before the assertions, so a failed one cannot carry the setting any further.
    sim::UI().historyStateSkipsCallback = false;
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.message, c.message);
  }
}

TEST_F(BatchPlay, AnExtendedSetThatFindsNoValueKeepsBothLists) {
  // The application has no "opacity", so nothing can be found below it.
  const char* extended = R"({"name": "set", "options": {"useExtendedReference": true}, "descriptor": {
      "null": {"_ref": [{"_property": "x"}, {"_property": "opacity"}, {"_ref": "application"}]}, "to": 1}})";
  // The middle command fails while its value is being looked up, before any event is played, so
  // the host sees just the first $Nop. The request as a whole carries error 1101, yet both lists
  // arrive too, holding the success before it and the failure itself. The third command is not
  // tried.
  Reply reply = Play(Commands({kNop, extended, kNop}), "{}");
  EXPECT_EQ(reply.error, 1101);
  EXPECT_EQ(reply.message,
            "Extended eventSet could not locate value specified by the extended target reference");
  EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "1101"}));
  EXPECT_EQ(sim::PlayedEvents(), std::vector<std::string>{"$Nop"});
}

TEST_F(BatchPlay, AnExtendedGetReadsAlongThePath) {
  const char* extended = R"({"name": "get", "options": {"useExtendedReference": true}, "descriptor": {
      "null": {"_ref": [{"_property": "name"}, {"_ref": "application"}]}}})";
  Reply reply = Play(Commands({extended}), "{}");
  ASSERT_EQ(Outcomes(reply), (Outcome{"ok"}));
  EXPECT_EQ(ResultText(reply.Result(0)->GetList()->GetValue(0)), R"({"name":"Imbrast"})");
}

TEST_F(BatchPlay, MultiGetReadsTheListedProperties) {
  // The multi-get targets the current layer of the current document, so both are made first.
  Play(Commands({kMakeDocument, R"({"name": "make", "descriptor": {"null": {"_ref": "layer"}}})"}), "{}");
  const char* multi =
      R"({"name": "get", "options": {"useMultiGet": true}, "descriptor": {"null": {"_multiGetRef": [
      {"_propertyList": ["name"]}, {"_ref": "layer", "_enum": "ordinal", "_value": "targetEnum"},
      {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}]}}})";
  Reply reply = Play(Commands({multi}), "{}");
  ASSERT_EQ(Outcomes(reply), (Outcome{"ok"}));
  EXPECT_EQ(ResultText(reply.Result(0)->GetList()->GetValue(0)), R"({"name":"Layer 1"})");
  // A single call to the External UI suite must bring the listed properties, rather than one
  // ordinary get for each.
  EXPECT_EQ(sim::CountCalls(kIBExternalUISuiteName, 41), 1u);
}

// ---- asynchronous batches ----

class AsyncBatch : public BatchPlay {
 protected:
  // Dispatches the batch and starts it; the host has not completed anything yet.
  int Start(const std::string& commands) {
    int id = ++nextId_;
    Send("ibDescBatchPlay", Args({Json(commands), Json(R"({"synchronous": false})")}), id);
    // Runs the idle tasks at least once and goes on while the queue still waits for its turn. On
    // return the plays are posted but not completed, unless the test told the host to complete
    // them while posting.
    do kst::RunIdleTasks();
    while (QueueAwaitsTurn());
    return id;
  }
};

TEST_F(AsyncBatch, CompletionsInHostOrderReplyInBatchOrder) {
  sim::FailEvent("$Fail", kIBErrParam, "boom");
  int id = Start(Commands({kMakeDocument, kFailing, kNop}));
  std::vector<int32_t> plays = sim::PostedPlayIds();
  ASSERT_EQ(plays.size(), 3u);
  // The host completes the third play, then the first, then the second. There must be no reply
  // while one is missing. The reply lists the outcomes in batch order, while PlayedEvents keeps
  // the host's order: $Nop, make, $Fail.
  EXPECT_TRUE(sim::CompletePostedPlay(plays[2]));
  EXPECT_TRUE(sim::CompletePostedPlay(plays[0]));
  EXPECT_FALSE(ReplyTo(id).received);
  EXPECT_TRUE(sim::CompletePostedPlay(plays[1]));
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "1100", "ok"}));
  EXPECT_EQ(ResultText(reply.Result(0)->GetList()->GetValue(0)), R"({"documentID":1})");
  EXPECT_EQ(ErrorMessage(reply, 1),
            "Imbrast returned an error when executing command number: 2 Imbrast code: -50 Imbrast message: "
            "error: -50 "
            "message: boom");
  EXPECT_EQ(sim::PlayedEvents(), (std::vector<std::string>{"$Nop", "make", "$Fail"}));
  ExpectNoLiveHandles();
}

// Here each play is complete before its posting call returns. After the first one nothing is
// outstanding, though two commands are still to be posted, so a batch that replied whenever its
// pending count reached zero would answer too early and more than once.
TEST_F(AsyncBatch, CompletionsInsideThePostingCallFinishOnceEverythingIsPosted) {
  sim::UI().completePlaysWhenPosted = true;
  int id = Start(Commands({kMakeDocument, kNop, kNop}));
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "ok", "ok"}));
  EXPECT_EQ(sim::PlayedEvents(), (std::vector<std::string>{"make", "$Nop", "$Nop"}));
  // One reply only.
  size_t replies = 0;
  for (auto& m : view_->sent) replies += m->GetName().ToString() == "kstInvokeCallback";
  EXPECT_EQ(replies, 1u);
}

// With nothing posted, no completion will ever arrive to trigger the reply, so the batch has to
// finish by itself.
TEST_F(AsyncBatch, AnEmptyBatchFinishesAtOnce) {
  int id = Start("[]");
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(JsonText(reply.Result(0)), "[]");
  EXPECT_EQ(JsonText(reply.Result(1)), "[]");
}

TEST_F(AsyncBatch, CancelWithdrawsOnlyWhatIsStillPending) {
  int id = Start(Commands({kNop, kNop, kNop}));
  std::vector<int32_t> plays = sim::PostedPlayIds();
  ASSERT_EQ(plays.size(), 3u);
  sim::CompletePostedPlay(plays[1]);
  sim::ClearCallLog();
  view_->CancelPendingContexts();
  // Of three plays one is complete, which leaves two to withdraw. Withdrawing all three would show
  // as a count of 3. The completed play's result must be released as well, although no reply will
  // carry it.
  EXPECT_EQ(sim::CountCalls(kIBActionControlSuiteName, 10), 2u);
  EXPECT_EQ(sim::PostedPlayCount(), 0u);
  EXPECT_FALSE(ReplyTo(id).received);
  ExpectNoLiveHandles();
}

TEST_F(AsyncBatch, AFailedPostWithdrawsWhatWasPosted) {
  sim::FailSlot(kIBActionControlSuiteName, 9, -1, 1, 2);
  int id = Start(Commands({kNop, kNop, kNop}));
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 1);
  EXPECT_EQ(reply.message, "Cannot post commands");
  // The first two posts succeed and the third fails. Both earlier plays are withdrawn, and the
  // page gets one error for the whole request instead of lists.
  EXPECT_EQ(sim::CountCalls(kIBActionControlSuiteName, 10), 2u);
  EXPECT_EQ(sim::PostedPlayCount(), 0u);
}

TEST_F(AsyncBatch, PlaysStillPendingAtShutdownAreWithdrawn) {
  Start(Commands({kNop, kNop}));
  EXPECT_EQ(sim::PostedPlayCount(), 2u);
  // Shutdown has to withdraw the plays itself, since no view was cancelled first. A play left with
  // the host could complete into a plugin that is gone.
  EXPECT_EQ(SpineTest::Call("Shutdown"), 0);
  EXPECT_EQ(sim::PostedPlayCount(), 0u);
}

TEST_F(AsyncBatch, CompletionsFromAnotherHostThreadAreBroughtToTheMainThread) {
  int id = Start(Commands({kGetAppName, kNop}));
  std::vector<int32_t> plays = sim::PostedPlayIds();
  ASSERT_EQ(plays.size(), 2u);
  // The thread completes both plays and is joined, so the checks below see completions that were
  // delivered but not yet handled. The message loop then brings them over, and the get's
  // descriptor must still be readable after the change of thread.
  std::thread host([&] {
    for (int32_t play : plays) sim::CompletePostedPlay(play);
  });
  host.join();
  EXPECT_FALSE(ReplyTo(id).received);  // nothing of the batch was touched on the host's thread
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(Outcomes(reply), (Outcome{"ok", "ok"}));
  EXPECT_EQ(ResultText(reply.Result(0)->GetList()->GetValue(0)), R"({"name":"Imbrast"})");
}

}  // namespace
}  // namespace command_test
