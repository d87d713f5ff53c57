/*
 * Gives the command tests a running plugin with an open panel and a way to send commands as a page
 * would. Send builds a process message with the request id in front of the arguments and
 * dispatches it through the session's registry; the view records whatever is sent back, and
 * ReplyTo and Notifications search that record. Call joins the two by running the queue in
 * between. The JSON helpers turn text into CEF values and back, so that tests can state arguments
 * and results as text. SetUp must have produced a session before anything is sent.
 */
#include "command_fixture.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <sstream>

namespace command_test {
namespace {

CefRefPtr<CefValue> FromJson(const rapidjson::Value& json) {
  CefRefPtr<CefValue> value = CefValue::Create();
  if (json.IsNull()) {
    value->SetNull();
  } else if (json.IsBool()) {
    value->SetBool(json.GetBool());
  } else if (json.IsInt()) {
    value->SetInt(json.GetInt());
  } else if (json.IsNumber()) {
    // Reached by fractions and by whole numbers that do not fit a 32-bit int: 5 was taken by the
    // branch above, while 3000000000 becomes a double.
    value->SetDouble(json.GetDouble());
  } else if (json.IsString()) {
    value->SetString(std::string(json.GetString(), json.GetStringLength()));  // NULs included
  } else if (json.IsArray()) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (rapidjson::SizeType i = 0; i < json.Size(); ++i) list->SetValue(i, FromJson(json[i]));
    value->SetList(list);
  } else {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    for (auto& member : json.GetObject())
      dictionary->SetValue(member.name.GetString(), FromJson(member.value));
    value->SetDictionary(dictionary);
  }
  return value;
}

// Writes compact text for comparison: no blanks, and strings exactly as they are, without escapes.
void Write(std::ostream& out, CefRefPtr<CefValue> value) {
  switch (value->GetType()) {
    case VTYPE_NULL:
      out << "null";
      break;
    case VTYPE_BOOL:
      out << (value->GetBool() ? "true" : "false");
      break;
    case VTYPE_INT:
      out << value->GetInt();
      break;
    case VTYPE_DOUBLE:
      out << value->GetDouble();
      break;
    case VTYPE_STRING:
      out << '"' << value->GetString().ToString() << '"';
      break;
    case VTYPE_BINARY:
      out << "<binary>";
      break;
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = value->GetList();
      out << '[';
      for (size_t i = 0; i < list->GetSize(); ++i) {
        if (i) out << ',';
        Write(out, list->GetValue(i));
      }
      out << ']';
      break;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dictionary = value->GetDictionary();
      CefDictionaryValue::KeyList keys;
      dictionary->GetKeys(keys);
      std::vector<std::string> sorted;
      for (auto& k : keys) sorted.push_back(k.ToString());
      // Sorted keys make the text independent of the order in which a dictionary was filled, so
      // "accessToken" is written before "environment" whichever was set first.
      std::sort(sorted.begin(), sorted.end());
      out << '{';
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out << ',';
        out << '"' << sorted[i] << "\":";
        Write(out, dictionary->GetValue(sorted[i]));
      }
      out << '}';
      break;
    }
    default:
      out << "<invalid>";
  }
}

}  // namespace

CefRefPtr<CefValue> Json(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  // An EXPECT, because the ASSERT macros can be used only in functions that return void. The text
  // is added so that a mistyped case can be found.
  EXPECT_FALSE(document.HasParseError()) << text;
  return FromJson(document);
}

CefRefPtr<CefListValue> Args(const std::vector<CefRefPtr<CefValue>>& values) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < values.size(); ++i) list->SetValue(i, values[i]);
  return list;
}

std::string JsonText(CefRefPtr<CefValue> value) {
  std::ostringstream out;
  Write(out, value);
  return out.str();
}

void CommandTest::SetUp() {
  SpineTest::SetUp();
  runtime_ = std::make_shared<ViewRuntime>();
  // The factory must be in place before the plugin starts, since the session checked below is made
  // through this runtime.
  kst::cef::SetRuntimeFactory(runtime_);
  StartAndRun();
  ASSERT_TRUE(runtime_->session);
  // Commands run while the host reports a panel open.
  int32_t panel = 0;
  kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel, 1, nullptr, 0);
  view_ = AddView();
}

void CommandTest::TearDown() {
  // Detached as the real views are when their panels go: pending requests are cancelled.
  if (runtime_->session) {
    for (auto& view : runtime_->session->views) view->CancelPendingContexts();
    runtime_->session->views.clear();
  }
  // The views are let go before the base class shuts the plugin down. Handles and posted plays are
  // counted after that, so whatever shutdown itself releases does not count as left over.
  view_ = nullptr;
  SpineTest::TearDown();
  kst::cef::SetRuntimeFactory(nullptr);
  EXPECT_EQ(sim::CountLiveHandles().Total(), 0u) << "host handles left after shutdown";
  EXPECT_EQ(sim::PostedPlayCount(), 0u) << "plays left posted after shutdown";
}

CefRefPtr<TestView> CommandTest::AddView() {
  CefRefPtr<TestView> view = new TestView;
  Session().views.push_back(view);
  return view;
}

void CommandTest::Send(const std::string& name, CefRefPtr<CefListValue> arguments, int requestId,
                       CefRefPtr<TestView> view) {
  if (!view) view = view_;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, requestId);
  // Index 0 holds the request id, so argument i goes to i + 1. The copy gives the message values
  // of its own and leaves the caller's list untouched.
  for (size_t i = 0; i < arguments->GetSize(); ++i) list->SetValue(i + 1, arguments->GetValue(i)->Copy());
  kst::cef::DispatchRequestMessage(*Session().GetRegistry(), view, message);
}

Reply CommandTest::ReplyTo(int requestId, CefRefPtr<TestView> view) {
  if (!view) view = view_;
  Reply reply;
  // The loop runs on after a match, so with two replies to one id the last would win. A test that
  // cares about a single reply has to count the messages itself.
  for (auto& message : view->sent) {
    if (message->GetName().ToString() != "kstInvokeCallback") continue;
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    if (list->GetInt(0) != requestId) continue;
    reply.received = true;
    reply.list = list;
    CefRefPtr<CefDictionaryValue> error = list->GetDictionary(1);
    // A success carries an undefined marker in the error's place, and then error and message keep
    // their initial values.
    if (!IsJsonxUndefined(error)) {
      reply.error = error->GetInt("number");
      reply.message = error->GetString("message").ToString();
    }
  }
  return reply;
}

Reply CommandTest::Call(const std::string& name, CefRefPtr<CefListValue> arguments,
                        CefRefPtr<TestView> view) {
  int id = ++nextId_;
  Send(name, arguments, id, view);
  RunIdleTurns();
  return ReplyTo(id, view);
}

void CommandTest::ExpectRefusals(std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    Reply reply = Call(c.command, Json(c.arguments)->GetList());
    // Ends the whole table at the first command that gives no reply, since the checks below would
    // have nothing to read.
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_EQ(reply.ResultCount(), 0u);
  }
}

// Returns the argument lists in the order sent. Unlike Send and ReplyTo it does not fall back to
// view_, so the view must not be null.
std::vector<CefRefPtr<CefListValue>> CommandTest::Notifications(CefRefPtr<TestView> view) {
  std::vector<CefRefPtr<CefListValue>> out;
  for (auto& message : view->sent)
    if (message->GetName().ToString() == "kstInvokeNotifier") out.push_back(message->GetArgumentList());
  return out;
}

void CommandTest::ExpectNoLiveHandles() {
  sim::LiveHandles live = sim::CountLiveHandles();
  EXPECT_EQ(live.descriptors + live.references + live.lists + live.strings, 0u);
}

}  // namespace command_test
