// Commands called through the plug-in's registry with argument lists as a page sends them, against
// the simulated host; the session's views are test views that record what they are sent.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cef_argument_list.h"
#include "error_codes.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "json_value.h"
#include "jsonx_markers.h"
#include "process_messages.h"
#include "spine_fixture.h"

namespace command_test {

using spine_test::TestView;
namespace sim = imbrast::sim;

class ViewSession : public kst::cef::HostSession {
 public:
  explicit ViewSession(std::shared_ptr<kst::cef::ExtensionManager> registry)
      : registry_(std::move(registry)) {}
  bool IsActive() const override { return active; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override {
    return active ? registry_ : nullptr;
  }
  void ForEachBrowserView(const std::function<bool(kst::cef::BrowserView&)>& visitor) override {
    auto copy = views;
    for (auto& v : copy)
      if (!visitor(*v)) break;
  }
  void DoMessageLoopWork() override { ++pumps; }
  void Close() override { active = false; }
  std::vector<CefRefPtr<TestView>> views;
  bool active = true;
  int pumps = 0;

 private:
  std::shared_ptr<kst::cef::ExtensionManager> registry_;
};

class ViewRuntime : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    session = std::make_shared<ViewSession>(startup.registry);
    return session;
  }
  bool IsInitialized() const override { return true; }
  std::shared_ptr<ViewSession> session;
};

// A reply as the page's callback sees it.
struct Reply {
  bool received = false;
  int error = 0;
  std::string message;
  CefRefPtr<CefListValue> list;  // the whole message: [id, error, results...]
  size_t ResultCount() const { return list ? list->GetSize() - 2 : 0; }
  CefRefPtr<CefValue> Result(size_t i) const { return list->GetValue(i + 2); }
};

// A request the command refuses: the page gets the error code and text and no results.
struct Refusal {
  const char* command;
  const char* arguments;  // the argument list as JSON text
  int error;
  const char* message;
};

// JSON text as CEF values, the way the helper hands them over.
CefRefPtr<CefValue> Json(const std::string& text);
CefRefPtr<CefListValue> Args(const std::vector<CefRefPtr<CefValue>>& values);
// A CEF value back to compact JSON text (dictionaries with sorted keys).
std::string JsonText(CefRefPtr<CefValue> value);

class CommandTest : public spine_test::SpineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new open view in the session.
  CefRefPtr<TestView> AddView();
  // Sends the request and lets the host idle until the reply came (or nothing more runs).
  Reply Call(const std::string& name, CefRefPtr<CefListValue> arguments, CefRefPtr<TestView> view = nullptr);
  // Sends the request without running the queue; the reply is read with ReplyTo later.
  void Send(const std::string& name, CefRefPtr<CefListValue> arguments, int requestId,
            CefRefPtr<TestView> view = nullptr);
  Reply ReplyTo(int requestId, CefRefPtr<TestView> view = nullptr);
  // The notifications a view received: [group, error, name, information] each.
  std::vector<CefRefPtr<CefListValue>> Notifications(CefRefPtr<TestView> view);
  // Calls each request in turn and checks its refusal.
  void ExpectRefusals(std::span<const Refusal> cases);
  ViewSession& Session() { return *runtime_->session; }
  // No host handle outlives the requests (the replies have been sent).
  void ExpectNoLiveHandles();

  std::shared_ptr<ViewRuntime> runtime_;
  CefRefPtr<TestView> view_;
  int nextId_ = 100;
};

}  // namespace command_test
