// The helper's render-process half in this process: the application object with its delegates, the
// extension script registered with the real native handler, and pages of in-process browsers whose
// messages to the plug-in are recorded.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "browser_info.h"
#include "client_app.h"
#include "extension_code.h"
#include "page_origin.h"
#include "standin/cef_v8_owner.h"
#include "standin/cef_v8_runtime.h"
#include "startup_values.h"

namespace zel_test {

// Drives the render-process side of the bridge without a second process. SetUp resets the
// process-wide state and starts the application object; Load then gives a browser a page context,
// Run, Value and Text evaluate script in it, and Receive feeds in messages as if the plug-in had
// sent them. What pages send is collected in sent_. TearDown releases the pages before the
// browsers and clears the shared registries, so that tests do not affect one another.
inline constexpr const char* kOwnPage = "file:///plug/www/index.html";

struct Sent {
  int browserId;
  CefRefPtr<CefProcessMessage> message;
};

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this folder kOwnPage passes the own-page test, since its path lies inside "/plug/www".
    zel::SetPluginFolderForTesting("/plug");
    zel::SetProcessInstance(GetModuleHandleW(nullptr));
    // The start-up values live for the whole process, so those of an earlier test must be wiped.
    zel::StartupValues() = zel::RendererStartupValues{};
    runner_ = new cef_standin::ManualTaskRunner();
    app_ = new zel::ClientApp();
    app_->OnRenderThreadCreated(nullptr);
    app_->OnWebKitInitialized();
  }
  void TearDown() override {
    // A context left entered fails the test, and the loop below still unwinds it so that the next
    // test starts outside any context.
    if (CefV8Context::InContext()) ADD_FAILURE() << "a context was left entered";
    while (CefV8Context::InContext()) CefV8Context::GetCurrentContext()->Exit();
    // Pages go first: Release looks up the browser through Browser(), which would create a new one
    // if the map were already empty.
    for (auto& [id, page] : pages_) Release(id);
    for (auto& [id, browser] : browsers_) app_->OnBrowserDestroyed(browser);
    browsers_.clear();
    zel::Kestrane::RendererSide::BrowserInfoList().clear();
    cef_standin::ClearV8ExtensionsForTesting();
    app_ = nullptr;
  }

  CefRefPtr<CefBrowser> Browser(int id, const std::string& url = kOwnPage) {
    // A reference to the map slot, so the assignment below stores the browser. The URL matters
    // only on the first call for an id.
    auto& browser = browsers_[id];
    if (!browser) {
      browser =
          cef_standin::CreateRendererBrowserForTesting(id, url, [this, id](CefRefPtr<CefProcessMessage> m) {
            // A refused message is not recorded.
            if (refuseSends_) return false;
            sent_.push_back({id, m});
            return true;
          });
      app_->OnBrowserCreated(browser);
    }
    return browser;
  }
  // A new document in the browser: its context, tied to the browser, created as the runtime does.
  CefRefPtr<CefV8Context> Load(int browserId, const std::string& url = kOwnPage) {
    CefRefPtr<CefBrowser> browser = Browser(browserId);
    if (pages_.count(browserId)) Release(browserId);
    // The frame's URL and the context's owner are set before OnContextCreated, so the delegates
    // already find the new document in place.
    cef_standin::SetRendererFrameUrlForTesting(browser, url);
    CefRefPtr<CefV8Context> context = cef_standin::CreateV8Context();
    cef_standin::SetV8ContextOwner(context, browser, browser->GetMainFrame(), runner_);
    app_->OnContextCreated(browser, browser->GetMainFrame(), context);
    pages_[browserId] = context;
    return context;
  }
  void Release(int browserId) {
    auto it = pages_.find(browserId);
    if (it == pages_.end() || !it->second) return;
    CefRefPtr<CefBrowser> browser = Browser(browserId);
    // The delegates are told while the context still exists; only then is it released.
    app_->OnContextReleased(browser, browser->GetMainFrame(), it->second);
    cef_standin::ReleaseV8Context(it->second);
    // The entry is emptied, not erased: TearDown is iterating over this map when it calls Release,
    // and a second Release finds null and returns.
    it->second = nullptr;
  }
  // Runs |code| in the browser's page; the exception's message (with its "Uncaught " prefix) or "".
  std::string Run(int browserId, const std::string& code, CefRefPtr<CefV8Value>* result = nullptr) {
    CefRefPtr<CefV8Value> r;
    CefRefPtr<CefV8Exception> e;
    // The browser needs a loaded page; at() throws for an id without an entry. A failure without
    // an exception object yields "?", so it cannot pass for success.
    bool ok = pages_.at(browserId)->Eval(code, "page.js", 0, r, e);
    if (result) *result = r;
    return ok ? "" : (e ? e->GetMessage().ToString() : "?");
  }
  CefRefPtr<CefV8Value> Value(int browserId, const std::string& code) {
    CefRefPtr<CefV8Value> r;
    std::string error = Run(browserId, code, &r);
    EXPECT_EQ(error, "") << code;
    return r;
  }
  std::string Text(int browserId, const std::string& code) {
    auto v = Value(browserId, code);
    return v ? v->GetStringValue().ToString() : "";
  }
  // A message from the plug-in, through |browserId|.
  bool Receive(int browserId, const std::string& name, CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    // Values are copied by index into the new message's own argument list.
    for (size_t i = 0; i < arguments->GetSize(); ++i)
      message->GetArgumentList()->SetValue(i, arguments->GetValue(i));
    return app_->OnProcessMessageReceived(Browser(browserId), PID_BROWSER, message);
  }

  CefRefPtr<zel::ClientApp> app_;
  CefRefPtr<cef_standin::ManualTaskRunner> runner_;
  std::map<int, CefRefPtr<CefBrowser>> browsers_;
  std::map<int, CefRefPtr<CefV8Context>> pages_;
  std::vector<Sent> sent_;
  bool refuseSends_ = false;
};

}  // namespace zel_test
