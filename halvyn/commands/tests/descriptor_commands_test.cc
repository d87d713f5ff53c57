// ibDescGet, ibDescMessage and ibDebugDescIdentity against the simulated host.
#include <sstream>

#include "command_fixture.h"
#include "descriptor_json.h"
#include "host_glue.h"

namespace command_test {
namespace {

// Results arrive either as plain JSON values or as a dictionary holding a serialized stream under
// "_actionStream". Both become JSON text here, so a test can compare contents without knowing
// which form was chosen. The value must hold a dictionary, since GetDictionary gives null for
// other types and the result is used unchecked.
std::string DescriptorText(CefRefPtr<CefValue> value) {
  if (!value->GetDictionary()->HasKey("_actionStream")) return JsonText(value);
  ib::ActionDescriptorFacade d = ib::DeserializeDescriptor(value->GetDictionary());
  std::ostringstream out;
  ib::WriteDescriptorJsonText(d, out, false);
  return out.str();
}

using DescriptorCommands = CommandTest;

TEST_F(DescriptorCommands, GetReadsPlainExtendedAndMultiplePropertyReferences) {
  // The document comes first because the layer is made inside it. The multiple-properties case
  // reads this layer through the current targets, hence "Layer 1" in its result.
  Call("ibDescBatchPlay", Json(R"([[{"name": "make", "descriptor": {"null": {"_ref": "document"}}},
      {"name": "make", "descriptor": {"null": {"_ref": "layer"}}}], {}])")
                              ->GetList());
  struct Case {
    const char* name;
    const char* reference;
    const char* options;
    const char* result;
  } cases[] = {
      {"plain", R"({"_ref": [{"_property": "name"}, {"_ref": "application"}]})", "{}",
       R"({"name":"Imbrast"})"},
      {"extended with one element", R"({"_ref": [{"_property": "name"}, {"_ref": "application"}]})",
       R"({"useExtendedReference": true})", R"({"name":"Imbrast"})"},
      {"multiple properties",
       R"({"_multiGetRef": [{"_propertyList": ["name", "visible"]},
           {"_ref": "layer", "_enum": "ordinal", "_value": "targetEnum"},
           {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}]})",
       "{}", R"({"name":"Layer 1","visible":true})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = Call("ibDescGet", Args({Json(c.reference), Json(c.options)}));
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, 0) << reply.message;
    // Fatal, because Result(0) reads element 2 of the message: a list of id, error and one result
    // has size 3, and 3 - 2 = 1.
    ASSERT_EQ(reply.ResultCount(), 1u);
    EXPECT_EQ(DescriptorText(reply.Result(0)), c.result);
  }
  // A get also runs while the host is modal.
  sim::UI().modalDialog = 1;
  EXPECT_EQ(Call("ibDescGet", Args({Json(cases[0].reference), Json("{}")})).error, 0);
  sim::UI().modalDialog = 0;
  ExpectNoLiveHandles();
}

// A get and a batch-play get read multi-gets alike: the range, and failing on a missing property (1) or
// element (2) unless told not to.
TEST_F(DescriptorCommands, MultiGetsPassTheirRangeAndFailureOptionsToTheHost) {
  Call("ibDescBatchPlay",
       Json(R"([[{"name": "make", "descriptor": {"null": {"_ref": "document"}}}], {}])")->GetList());
  const std::string reference =
      R"({"_multiGetRef": [{"_propertyList": ["name"]}, {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}]})";
  // The two options clear separate bits and both default to true: "{}" gives 1 + 2 = 3, and
  // turning off the property check leaves 2.
  struct Case {
    const char* options;
    int flags;
  } cases[] = {{"{}", 3},
               {R"({"failOnMissingProperty": false})", 2},
               {R"({"failOnMissingElement": false})", 1},
               {R"({"failOnMissingProperty": false, "failOnMissingElement": false})", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.options);
    // -1 lies outside the possible 0 to 3, so a request that never reached the host cannot pass on
    // a leftover value.
    sim::UI().lastMultiGetFlags = -1;
    EXPECT_EQ(Call("ibDescGet", Args({Json(reference), Json(c.options)})).error, 0);
    EXPECT_EQ(sim::UI().lastMultiGetFlags, c.flags);
    // Without this second reset the flags left by ibDescGet would satisfy the batch-play check.
    sim::UI().lastMultiGetFlags = -1;
    // In a batch the reference sits under "null" and useMultiGet belongs to the command, while the
    // failure options are passed with the batch as a whole.
    std::string batch =
        R"([{"name": "get", "options": {"useMultiGet": true}, "descriptor": {"null": )" + reference + "}}]";
    EXPECT_EQ(Call("ibDescBatchPlay", Args({Json(batch), Json(c.options)})).error, 0);
    EXPECT_EQ(sim::UI().lastMultiGetFlags, c.flags);
  }
  // A range of elements reaches the host as its class, first element and count.
  Call("ibDescBatchPlay", Json(R"([[{"name": "make", "descriptor": {"null": {"_ref": "layer"}}},
      {"name": "make", "descriptor": {"null": {"_ref": "layer"}}}], {}])")
                              ->GetList());
  const std::string range = R"({"_multiGetRef": [{"_propertyList": ["name"]}, {"_range": "layer", "_index": 2,
      "_count": 1}, {"_ref": "document", "_enum": "ordinal", "_value": "targetEnum"}]})";
  Reply get = Call("ibDescGet", Args({Json(range), Json("{}")}));
  ASSERT_EQ(get.error, 0) << get.message;
  // Index 2 with count 1 picks just the second layer. A range answers with a list even for one
  // element, unlike the bare dictionary of a multi-get without a range.
  EXPECT_EQ(DescriptorText(get.Result(0)), R"({"$list":[{"name":"Layer 2"}]})");
  Reply batch =
      Call("ibDescBatchPlay",
           Args({Json(R"([{"name": "get", "options": {"useMultiGet": true}, "descriptor": {"null": )" +
                      range + "}}]"),
                 Json("{}")}));
  ASSERT_EQ(batch.error, 0) << batch.message;
  // Batch-play wraps its answers in a list, so the sole command's descriptor is one level deeper
  // than the one from ibDescGet.
  EXPECT_EQ(DescriptorText(batch.Result(0)->GetList()->GetValue(0)), DescriptorText(get.Result(0)));
  ExpectNoLiveHandles();
}

// No document exists in this test, so id 99 cannot be found. The page gets 1100 as the code, and
// the host's own -1728 appears only in the text.
TEST_F(DescriptorCommands, AFailedGetReportsTheHostsCodeAndMessage) {
  Reply reply = Call("ibDescGet", Args({Json(R"({"_ref": "document", "_id": 99})"), Json("{}")}));
  EXPECT_EQ(reply.error, 1100);
  EXPECT_EQ(reply.message,
            "CActionControl::Get failed with error: -1728 msg: error: -1728 message: no such object");
  EXPECT_EQ(reply.ResultCount(), 0u);
}

struct HostMessages {
  std::vector<std::string> received;
};

// The handler is registered as a void pointer, so the compiler cannot check this signature against
// what the host calls. The data pointer is the HostMessages given at registration and must outlive
// it.
IBErr AnswerMessage(IBKey id, IBDescriptor descriptor, IBDescriptor* reply, void* data, int32_t) {
  auto* messages = static_cast<HostMessages*>(data);
  std::ostringstream text;
  text << ib::IDToString(id) << " ";
  ib::WriteDescriptorJsonText(ib::ActionDescriptorFacade::Wrap(descriptor), text, false);
  messages->received.push_back(text.str());
  // Detach gives the new handle away through the reply pointer, and the caller has to release it,
  // which ExpectNoLiveHandles checks at the end of the test.
  ib::ActionDescriptorFacade answer = ib::ActionDescriptorFacade::Create(kIBClassNull);
  answer.PutString(ib::StringToID("name"), "pong");
  *reply = answer.Detach();
  return 0;
}

TEST_F(DescriptorCommands, MessagesGoToTheViewsHostHandlerAndFollowTheModalOption) {
  HostMessages messages;
  view_->SetHostMessageHandler(reinterpret_cast<void*>(&AnswerMessage), &messages);
  Reply reply = Call("ibDescMessage", Json(R"(["ping", {"name": "x"}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(DescriptorText(reply.Result(0)), R"({"name":"pong"})");
  ASSERT_EQ(messages.received.size(), 1u);
  // The page's message name and descriptor travel as "command" and "value" inside one descriptor.
  EXPECT_EQ(messages.received[0], R"(directJavascriptMessage {"command":"ping","value":{"name":"x"}})");

  sim::UI().modalTool = 1;
  reply = Call("ibDescMessage", Json(R"(["ping", {}, {}])")->GetList());
  EXPECT_EQ(reply.error, 1002);
  // Still one message: the modal state refuses the request before the handler is called.
  EXPECT_EQ(messages.received.size(), 1u);
  reply = Call("ibDescMessage", Json(R"(["ping", {}, {"canExecuteWhileModal": true}])")->GetList());
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(messages.received.size(), 2u);
  // Reset before the next request, which passes no modal option and would otherwise be refused
  // with 1002.
  sim::UI().modalTool = 0;

  view_->SetHostMessageHandler(nullptr, nullptr);
  reply = Call("ibDescMessage", Json(R"(["ping", {}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0);
  // With no handler the message still succeeds, with an empty dictionary as its answer.
  EXPECT_EQ(JsonText(reply.Result(0)), "{}");
  ExpectNoLiveHandles();
}

TEST_F(DescriptorCommands, IdentityReturnsTheHostsStreams) {
  Reply reply = Call("ibDebugDescIdentity", Json(R"([{"name": "x"}, {"_ref": "application"}])")->GetList());
  ASSERT_EQ(reply.error, 0) << reply.message;
  ASSERT_EQ(reply.ResultCount(), 2u);
  EXPECT_EQ(DescriptorText(reply.Result(0)), R"({"name":"x"})");
  EXPECT_EQ(ib::DeserializeReference(reply.Result(1)->GetDictionary()).GetDesiredClass(),
            IB_FOURCC('c', 'a', 'p', 'p'));

  // An empty descriptor comes back as a plain empty dictionary without a stream, while the
  // reference beside it is still a stream.
  reply = Call("ibDebugDescIdentity", Json(R"([{}, {"_ref": "application"}])")->GetList());
  EXPECT_EQ(JsonText(reply.Result(0)), "{}");
  EXPECT_TRUE(reply.Result(1)->GetDictionary()->HasKey("_actionStream"));

  // The injected -108 shows up in the message of the reference's serialization.
  sim::FailSlot(kIBExternalUISuiteName, 50, -108, 1);
  reply = Call("ibDebugDescIdentity", Json(R"([{"name": "x"}, {"_ref": "application"}])")->GetList());
  EXPECT_EQ(reply.error, 1100);
  EXPECT_EQ(reply.message, "SerializeReference failed with error: -108");
  // Also checks the failure path: handles made for both arguments must be released although no
  // result was returned.
  ExpectNoLiveHandles();
}

}  // namespace
}  // namespace command_test
