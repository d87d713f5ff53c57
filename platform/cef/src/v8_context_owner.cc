// The frame, browser and task runner of each V8 context, and the in-process render-side browsers of tests.
#include <vector>

#include "single_frame.h"
#include "standin/cef_v8_owner.h"
#include "v8_engine.h"

namespace cef_impl {

// Ties a V8 context to the browser, frame and task runner it belongs to, and supplies in-memory
// browsers and frames for tests. SetV8ContextOwner stores one such record in the context's data,
// and the three lookups read it back while the context is usable on the calling thread. A test
// browser creates and owns its single frame, which points back without a reference, so the
// context's record is what holds the browser. ManualTaskRunner keeps posted tasks in a list until
// RunPendingTasks is called.
struct ContextOwner {
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefTaskRunner> runner;
};

CefRefPtr<CefBrowser> ContextBrowser(const ContextPtr& cx) {
  // Usable() is asked before |owner| is read: a released context, or a call from another thread,
  // gives null without touching the shared pointer, which no lock guards.
  return cx->Usable() && cx->owner ? cx->owner->browser : nullptr;
}

CefRefPtr<CefFrame> ContextFrame(const ContextPtr& cx) {
  return cx->Usable() && cx->owner ? cx->owner->frame : nullptr;
}

CefRefPtr<CefTaskRunner> ContextTaskRunner(const ContextPtr& cx) {
  if (!cx->Usable()) return nullptr;
  if (cx->owner && cx->owner->runner) return cx->owner->runner;
  // Reached when there is no owner record or its runner is null. The calling thread is the
  // context's own here, as Usable() has just checked.
  return CefTaskRunner::GetForCurrentThread();
}

namespace {

class TestFrame;

class TestBrowser : public SingleFrameBrowser {
 public:
  TestBrowser(int identifier, cef_standin::ProcessMessageSink sink);
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return identifier_; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  int64_t MainFrameId() const override { return 1; }
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override {
    // An empty sink counts as a failed send; calling an empty std::function would throw.
    if (target_process != PID_BROWSER || !message || !message->IsValid() || !sink_) return false;
    return sink_(message);
  }
  TestFrame* frame() { return frame_.get(); }

 private:
  int identifier_;
  cef_standin::ProcessMessageSink sink_;
  CefRefPtr<TestFrame> frame_;
  IMPLEMENT_REFCOUNTING(TestBrowser);
};

class TestFrame : public SingleFrame {
 public:
  explicit TestFrame(TestBrowser* browser) : browser_(browser) {}
  bool IsValid() override { return true; }
  void LoadURL(const CefString& url) override { url_ = url; }
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadString(const CefString&, const CefString& url) override { url_ = url; }
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  int64_t GetIdentifier() override { return 1; }
  CefString GetURL() override { return url_; }
  // The browser owns its frame; the back link is plain.
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefV8Context> GetV8Context() override {
    // The frame keeps its reference after the context is released, so the validity test is what
    // makes a released context read as null.
    return context_ && context_->IsValid() ? context_ : nullptr;
  }
  void SetContext(CefRefPtr<CefV8Context> context) { context_ = context; }

 private:
  TestBrowser* browser_;
  CefString url_;
  CefRefPtr<CefV8Context> context_;
  IMPLEMENT_REFCOUNTING(TestFrame);
};

TestBrowser::TestBrowser(int identifier, cef_standin::ProcessMessageSink sink)
    : identifier_(identifier), sink_(std::move(sink)), frame_(new TestFrame(this)) {}

CefRefPtr<CefFrame> TestBrowser::GetMainFrame() { return frame_.get(); }

}  // namespace
}  // namespace cef_impl

namespace cef_standin {

void SetV8ContextOwner(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame, CefRefPtr<CefTaskRunner> runner) {
  cef_impl::ContextPtr cx = cef_impl::ContextDataOf(context);
  // Null for a context that is not of this layer; nothing is recorded then.
  if (!cx) return;
  // A testing frame keeps only a weak tie to its browser, so the context holds the browser, not the frame.
  if (auto* testFrame = dynamic_cast<cef_impl::TestFrame*>(frame.get())) testFrame->SetContext(context);
  cx->owner = std::make_shared<cef_impl::ContextOwner>(cef_impl::ContextOwner{browser, frame, runner});
}

CefRefPtr<CefBrowser> CreateRendererBrowserForTesting(int identifier, const std::string& url,
                                                      ProcessMessageSink sink) {
  CefRefPtr<cef_impl::TestBrowser> browser = new cef_impl::TestBrowser(identifier, std::move(sink));
  browser->frame()->LoadURL(url);
  return browser.get();
}

void SetRendererFrameUrlForTesting(CefRefPtr<CefBrowser> browser, const std::string& url) {
  if (auto* test = dynamic_cast<cef_impl::TestBrowser*>(browser.get())) test->frame()->LoadURL(url);
}

bool ManualTaskRunner::PostTask(CefRefPtr<CefTask> task) {
  if (refusing_ || !task) return false;
  tasks_.push_back(task);
  return true;
}

// Runs until the list is empty, so tasks posted meanwhile run and count too: two queued tasks, the
// first of which posts another, give 3.
int ManualTaskRunner::RunPendingTasks() {
  int ran = 0;
  while (!tasks_.empty()) {
    CefRefPtr<CefTask> task = tasks_.front();
    // Taken off before it executes: Execute may post a task, which can move the vector's storage,
    // or call this method again, which must not run the same task twice.
    tasks_.erase(tasks_.begin());
    task->Execute();
    ++ran;
  }
  return ran;
}

}  // namespace cef_standin
