// qrvGetAccessToken against the simulated host's identity service: answers during the call and
// later, refusals, cancellation with the panel and at shutdown; the token stays out of every log.
#include <thread>

#include "command_fixture.h"
#include "command_table.h"

namespace command_test {
namespace {

class AccessToken : public CommandTest {
 protected:
  // Sends the request and runs the queue; the request is then with the host (or answered).
  int Request(const std::string& options, CefRefPtr<TestView> view = nullptr) {
    // Counting up before use gives every request of a test its own id, which ReplyTo later needs
    // to tell the replies of one view apart.
    int id = ++nextId_;
    Send("qrvGetAccessToken", Args({Json(options)}), id, view);
    RunIdleTurns();
    return id;
  }
  // Builds what the simulated host hands back. Success and status are separate fields, so a
  // refusal can carry a status of its own. The nullToken flag is left alone here, and the one test
  // that needs it sets it afterwards.
  static sim::UIState::TokenAnswer Answer(int32_t success, int32_t status, const std::string& token,
                                          int32_t environment) {
    sim::UIState::TokenAnswer a;
    a.success = success;
    a.status = status;
    a.token = token;
    a.environment = environment;
    return a;
  }
  // The host numbers requests itself, and this id, not the page's, is the one to answer or cancel
  // by. Index 0 is the oldest request still waiting, since answered ones leave the list. at()
  // throws when nothing waits, so a request that never reached the host ends the test.
  int32_t HostId(size_t i) { return sim::UI().tokenRequests.at(i).id; }
};

TEST_F(AccessToken, ArgumentsAreCheckedBeforeTheHostIsAsked) {
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"[{}]", "Missing or invalid 'client' key"},
      {R"([{"client": 5}])", "Missing or invalid 'client' key"},
      {R"([{"client": "x", "accessToken": 7}])", "Invalid type for 'accessToken' key"},
      {"[]", "Incorrect number of arguments. Expected: 1 found: 0"},
      {R"(["x"])", "Incorrect type of argument #1. Expected type: dictionary actual type:string"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The case text is the whole argument list: "[]" sends no argument at all, while "[{}]" sends
    // one empty dictionary.
    Reply reply = Call("qrvGetAccessToken", Json(c.arguments)->GetList());
    EXPECT_EQ(reply.error, 1000);
    EXPECT_EQ(reply.message, c.message);
  }
  EXPECT_TRUE(sim::UI().tokenClients.empty());
}

TEST_F(AccessToken, TheHostsLaterAnswerReachesThePage) {
  struct Case {
    int32_t environment;
    // Environments 1 and 2 have names. Zero and a number beyond the known ones, here 7, both come
    // out as "unknown" and still count as success.
    const char* name;
  } cases[] = {{1, "production"}, {2, "staging"}, {0, "unknown"}, {7, "unknown"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int id = Request(R"({"client": "x"})");
    EXPECT_FALSE(ReplyTo(id).received);
    // Exactly one request waits in each round, which also shows that the answer of the round
    // before removed its own.
    ASSERT_EQ(sim::UI().tokenRequests.size(), 1u);
    EXPECT_EQ(sim::UI().tokenRequests[0].client, "x");
    EXPECT_EQ(sim::UI().tokenRequests[0].token, "");  // no token of the panel's own
    // The return value tells whether the host still knew the id, so a false here would mean the
    // request was already gone.
    ASSERT_TRUE(sim::AnswerAccessToken(HostId(0), Answer(1, 200, "tok-1", c.environment)));
    sim::RunIdle();
    Reply reply = ReplyTo(id);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, 0) << reply.message;
    EXPECT_EQ(JsonText(reply.Result(0)),
              std::string(R"({"accessToken":"tok-1","environment":")") + c.name + "\"}");
    EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
  }
  // The panel's current token goes to the host.
  Request(R"({"client": "y", "accessToken": "old"})");
  EXPECT_EQ(sim::UI().tokenRequests.at(0).token, "old");
  // A second answer with the same id finds nothing.
  int32_t host = HostId(0);
  ASSERT_TRUE(sim::AnswerAccessToken(host, Answer(1, 200, "t", 1)));
  EXPECT_FALSE(sim::AnswerAccessToken(host, Answer(1, 200, "t", 1)));
}

TEST_F(AccessToken, RefusalsAndEmptyTokensAreErrors) {
  struct Case {
    sim::UIState::TokenAnswer answer;
    const char* message;
  } cases[] = {
      {Answer(0, 401, "", 1), "QRV could not acquire a token. QRVStatus:401"},
      {Answer(0, -1, "", 1), "QRV could not acquire a token. QRVStatus:4294967295"},
      {Answer(1, 200, "", 1), "Empty access token received"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    int id = Request(R"({"client": "x"})");
    ASSERT_TRUE(sim::AnswerAccessToken(HostId(0), c.answer));
    sim::RunIdle();
    Reply reply = ReplyTo(id);
    EXPECT_EQ(reply.error, 1);
    EXPECT_EQ(reply.message, c.message);
  }
  // A std::string cannot be null, so the flag asks the host for a null token instead of an empty
  // one. Both must end in the same message, although the host reports success.
  sim::UIState::TokenAnswer nullToken = Answer(1, 200, "", 1);
  nullToken.nullToken = true;
  int id = Request(R"({"client": "x"})");
  ASSERT_TRUE(sim::AnswerAccessToken(HostId(0), nullToken));
  sim::RunIdle();
  EXPECT_EQ(ReplyTo(id).message, "Empty access token received");
  // The host refuses the request itself: status 0, at once.
  sim::FailSlot(kIBExternalUISuiteName, 54, -108, 1);
  id = Request(R"({"client": "x"})");
  EXPECT_EQ(ReplyTo(id).message, "QRV could not acquire a token. QRVStatus:0");
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
}

// The host may answer before its request call returns, when the caller has no host id yet. Such an
// answer has to be held until the call is over. The reply is then there without AnswerAccessToken,
// and the empty cancel list shows that the finished request was not withdrawn as well.
TEST_F(AccessToken, AnAnswerGivenInsideTheRequestIsKept) {
  sim::UI().answerTokenDuringRequest = true;
  sim::UI().tokenAnswerDuringRequest = Answer(1, 200, "cached", 2);
  int id = Request(R"({"client": "x"})");
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"accessToken":"cached","environment":"staging"})");
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
  EXPECT_TRUE(sim::UI().cancelledTokenRequests.empty());

  sim::UI().answerTokenDuringRequest = true;
  sim::UI().tokenAnswerDuringRequest = Answer(0, 403, "", 0);
  id = Request(R"({"client": "x"})");
  EXPECT_EQ(ReplyTo(id).message, "QRV could not acquire a token. QRVStatus:403");
}

TEST_F(AccessToken, ClosingAPanelCancelsOnlyItsRequests) {
  // Two views stand for two panels, and their requests wait side by side at the host. The host ids
  // are read before the cancel, because the indexes shift once a request leaves the list.
  CefRefPtr<TestView> second = AddView();
  int first = Request(R"({"client": "a"})");
  int other = Request(R"({"client": "b"})", second);
  ASSERT_EQ(sim::UI().tokenRequests.size(), 2u);
  int32_t firstHost = HostId(0), secondHost = HostId(1);
  view_->CancelPendingContexts();
  EXPECT_EQ(sim::UI().cancelledTokenRequests, std::vector<int32_t>{firstHost});
  // The count falls from 2 to 1: the other panel's request must survive and still take its answer
  // below.
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 1u);
  ASSERT_TRUE(sim::AnswerAccessToken(secondHost, Answer(1, 200, "b-token", 1)));
  sim::RunIdle();
  EXPECT_EQ(ReplyTo(other, second).error, 0);
  // A cancelled request gets no reply, not even an error, as its page is going away.
  EXPECT_FALSE(ReplyTo(first).received);
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
}

TEST_F(AccessToken, PendingRequestsAreCancelledBeforeTheSuitesGo) {
  Request(R"({"client": "a"})");
  int32_t host = HostId(0);
  // From here the log holds just what Shutdown does, so suite calls made earlier cannot be
  // mistaken for its cancel or release.
  sim::ClearCallLog();
  SpineTest::Call("Shutdown");
  EXPECT_EQ(sim::UI().cancelledTokenRequests, std::vector<int32_t>{host});
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
  // The cancel came before the External UI suite was released.
  auto log = sim::CallLog();
  // Both positions start at log.size(), meaning not found. The loop keeps the first cancel and the
  // last release. If no cancel was logged, cancel stays at log.size(), which release can never
  // exceed, and the comparison below fails.
  size_t cancel = log.size(), release = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].suite == kIBExternalUISuiteName && log[i].slot == 55 && cancel == log.size()) cancel = i;
    if (log[i].suite == "basic" && log[i].slot == 1 && log[i].detail == kIBExternalUISuiteName) release = i;
  }
  EXPECT_LT(cancel, release);
}

// An answer the host gives on another of its threads is carried to the main thread, where the
// request lives: the page gets its reply once the main thread's message loop runs, and only then.
TEST_F(AccessToken, AnAnswerFromAnotherHostThreadReachesThePage) {
  // Empties the main thread's message queue without blocking. The null window handle takes
  // messages for any window of the thread as well as those posted to the thread itself.
  auto pump = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  // Capture starts before the first request so that the search at the end covers every line logged
  // on either thread. The tokens used here all contain "secret".
  testing::internal::CaptureStderr();
  int id = Request(R"({"client": "x"})");
  int32_t host = HostId(0);
  // Joining at once makes sure that the host's thread has finished answering before the checks
  // below, so they see a delivered but unprocessed answer and not a race.
  std::thread([&] { sim::AnswerAccessToken(host, Answer(1, 200, "secret-off-thread", 2)); }).join();
  EXPECT_FALSE(ReplyTo(id).received);  // nothing of the request was touched on the host's thread
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 1u);
  pump();
  Reply reply = ReplyTo(id);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"accessToken":"secret-off-thread","environment":"staging"})");
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);

  // The host's worker answers while the request call is still running, before the id is known.
  sim::UI().answerTokenFromThreadDuringRequest = true;
  // A refusal goes first and a token second, since both have to make the same way across threads
  // before the request has its id.
  sim::UI().tokenAnswerDuringRequest = Answer(0, 401, "", 0);
  id = Request(R"({"client": "x"})");
  pump();
  EXPECT_EQ(ReplyTo(id).message, "QRV could not acquire a token. QRVStatus:401");
  sim::UI().answerTokenFromThreadDuringRequest = true;
  sim::UI().tokenAnswerDuringRequest = Answer(1, 200, "secret-during", 1);
  id = Request(R"({"client": "x"})");
  pump();
  EXPECT_EQ(JsonText(ReplyTo(id).Result(0)), R"({"accessToken":"secret-during","environment":"production"})");
  EXPECT_EQ(kst::cef::PendingTokenRequestCount(), 0u);
  EXPECT_TRUE(sim::UI().cancelledTokenRequests.empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("secret"), std::string::npos);
}

TEST_F(AccessToken, TheTokenIsInNoLogLine) {
  testing::internal::CaptureStderr();
  // The panel's token and the host's both contain "secret", so one search finds either. The test
  // takes the later answer, the answer inside the request and shutdown in turn, so each of these
  // paths gets a chance to log.
  int id = Request(R"({"client": "x", "accessToken": "panel-secret"})");
  ASSERT_TRUE(sim::AnswerAccessToken(HostId(0), Answer(1, 200, "host-secret", 1)));
  sim::RunIdle();
  sim::UI().answerTokenDuringRequest = true;
  sim::UI().tokenAnswerDuringRequest = Answer(1, 200, "host-secret", 1);
  Request(R"({"client": "x", "accessToken": "panel-secret"})");
  SpineTest::Call("Shutdown");
  std::string log = testing::internal::GetCapturedStderr();
  // The view keeps its messages after shutdown, so the reply can still be read. Its success shows
  // that the token really passed through and that the log is not empty of it merely because the
  // request failed.
  EXPECT_EQ(ReplyTo(id).error, 0);
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  for (auto& call : sim::CallLog()) EXPECT_EQ(call.detail.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace command_test
