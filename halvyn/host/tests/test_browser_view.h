// A concrete browser view for tests, over a scripted browser: what the view asks of its browser,
// host and main frame is recorded, and the messages it sends to the page are kept.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser_view.h"
#include "browser_view_owner.h"
#include "cef_client.h"
#include "cef_frame.h"
#include "cef_v8.h"

namespace view_test {

// The browser, its host and its main frame in one scripted object.
class FakeBrowser;

// The main frame: loads go to the browser's call record.
class FakeFrame : public CefFrame {
 public:
  // The browser holds this frame by CefRefPtr, so the way back is a plain pointer: a counted one
  // would form a cycle and neither object would ever be freed. A frame kept beyond its browser
  // must not be used.
  explicit FakeFrame(FakeBrowser* browser) : browser_(browser) {}
  // CefFrame
  bool IsValid() override { return true; }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  // Defined after FakeBrowser, like GetURL and GetBrowser, because the bodies need the complete
  // type and only its forward declaration is known here.
  void LoadURL(const CefString& url) override;
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return 1; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

 private:
  FakeBrowser* browser_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// Calls of interest append a short text to |calls| in order of arrival, whether they came through
// the browser, the host or the frame, so a test can compare one sequence across all three. The
// other overrides do nothing or give a fixed answer.
class FakeBrowser : public CefBrowser, public CefBrowserHost {
 public:
  // The new frame only stores the pointer it is given, so it can receive |this| before
  // construction has finished.
  explicit FakeBrowser(bool windowless = true) : windowless(windowless), frame(new FakeFrame(this)) {}
  std::vector<std::string> calls;  // "load <url>", "stop", "close", "hidden 1", "focus 1", ...
  // What the frame reports as its URL. A load does not change it, so a test that needs the new
  // address sets it itself, for example from onLoad.
  std::string frameUrl;
  bool windowless;
  // Makes LoadURL throw before it records anything, so a refused load leaves no entry in |calls|.
  bool throwOnLoad = false;
  std::function<void()> onLoad;  // runs inside LoadURL
  std::vector<CefRefPtr<CefProcessMessage>> sent;
  CefRefPtr<FakeFrame> frame;

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  // Both kinds of reload leave the same text, so |calls| cannot tell them apart.
  void Reload() override { calls.push_back("reload"); }
  void ReloadIgnoreCache() override { calls.push_back("reload"); }
  void StopLoad() override { calls.push_back("stop"); }
  int GetIdentifier() override { return 1; }
  // The object has two CEF bases, so identity is compared through the CefBrowser one, the type the
  // caller's pointer has.
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == static_cast<CefBrowser*>(this); }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame; }
  // An identifier or name is not looked at: a lookup finds the main frame even for a value that
  // matches nothing.
  CefRefPtr<CefFrame> GetFrame(int64_t) override { return frame; }
  CefRefPtr<CefFrame> GetFrame(const CefString&) override { return frame; }
  size_t GetFrameCount() override { return 1; }
  void GetFrameIdentifiers(std::vector<int64_t>&) override {}
  void GetFrameNames(std::vector<CefString>&) override {}
  // Accepts each message whatever process it is aimed at and keeps a reference, so a test can read
  // the arguments later. This fake cannot play a failed send.
  bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage> message) override {
    sent.push_back(message);
    return true;
  }
  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  // Only recorded, without the force flag; no closing callback follows, so a test that needs one
  // must call the view itself.
  void CloseBrowser(bool) override { calls.push_back("close"); }
  bool TryCloseBrowser() override { return true; }
  // Leaves no record: the focus entries in |calls| come from SendFocusEvent.
  void SetFocus(bool) override {}
  void SetWindowVisibility(bool) override {}
  CefWindowHandle GetWindowHandle() override { return nullptr; }
  CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return nullptr; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  double GetZoomLevel() override { return 0; }
  void SetZoomLevel(double) override {}
  void RunFileDialog(FileDialogMode, const CefString&, const CefString&, const std::vector<CefString>&, int,
                     CefRefPtr<CefRunFileDialogCallback>) override {}
  void StartDownload(const CefString&) override {}
  void Print() override {}
  void ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&,
                    const CefPoint&) override {}
  void CloseDevTools() override { calls.push_back("closeDevTools"); }
  bool HasDevTools() override { return false; }
  void SetMouseCursorChangeDisabled(bool) override {}
  bool IsMouseCursorChangeDisabled() override { return false; }
  bool IsWindowRenderingDisabled() override { return windowless; }
  void WasResized() override { calls.push_back("resized"); }
  void WasHidden(bool hidden) override { calls.push_back(hidden ? "hidden 1" : "hidden 0"); }
  void NotifyScreenInfoChanged() override { calls.push_back("screenInfoChanged"); }
  // A repaint asked of the browser host; one asked of the view is counted in
  // TestBrowserView::invalidations instead.
  void Invalidate(PaintElementType) override { calls.push_back("invalidate"); }
  void SendKeyEvent(const CefKeyEvent&) override {}
  void SendMouseClickEvent(const CefMouseEvent&, MouseButtonType, bool, int) override {}
  void SendMouseMoveEvent(const CefMouseEvent&, bool) override {}
  void SendMouseWheelEvent(const CefMouseEvent&, int, int) override {}
  void SendFocusEvent(bool focus) override { calls.push_back(focus ? "focus 1" : "focus 0"); }
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return 30; }
  void SetWindowlessFrameRate(int) override {}
  void DragSourceEndedAt(int, int, DragOperationsMask) override {}
  void DragSourceSystemDragEnded() override {}
  // The private and notifier messages sent, as "name:first-argument".
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (auto& m : sent) {
      std::string name = m->GetName();
      CefRefPtr<CefListValue> args = m->GetArgumentList();
      // The type is checked before the read, so a message with no arguments or a non-string first
      // one gives an empty part: "ping" with a number becomes "ping:".
      std::string first =
          args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING ? std::string(args->GetString(0)) : "";
      // For this message the third argument is added too: first argument "a" and third "b" give
      // "kstInvokeNotifier:a:b".
      std::string event = name == "kstInvokeNotifier" ? ":" + std::string(args->GetString(2)) : "";
      out.push_back(name + ":" + first + event);
    }
    return out;
  }
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// The order matters to tests: a refusal comes first, then the record, then the callback. onLoad
// therefore finds its own load as the last entry and may call back into the view while the view is
// still inside its load call.
inline void FakeFrame::LoadURL(const CefString& url) {
  if (browser_->throwOnLoad) throw std::runtime_error("refused");
  browser_->calls.push_back("load " + std::string(url));
  if (browser_->onLoad) browser_->onLoad();
}
inline CefString FakeFrame::GetURL() { return browser_->frameUrl; }
// The plain pointer becomes a counted one here, so the browser must already be held by a
// CefRefPtr; otherwise releasing the result would destroy it.
inline CefRefPtr<CefBrowser> FakeFrame::GetBrowser() { return browser_; }

// The platform operations record what the base asks of them.
class TestBrowserView : public kst::cef::BrowserView {
 public:
  // The base gets the browser through its CEF interface, while |fake| keeps the concrete type so
  // that tests can reach the records. The owner is passed weakly, so the view does not keep it
  // alive.
  TestBrowserView(CefRefPtr<FakeBrowser> browser, std::weak_ptr<kst::cef::BrowserViewOwner> owner,
                  const std::string& url, double scale = 1.0, int32_t kind = 1)
      : BrowserView(browser.get(), std::move(owner), kind, url, scale), fake(browser) {}
  void Invalidate() override { ++invalidations; }
  void SetFocus(int32_t how) override { focusRequests.push_back(how); }
  void* GetWindowHandle() const override { return window; }
  // The event is noted before the base runs, so it is kept whatever the base does next, and the
  // base's own handling still takes place.
  void OnVisibilityChanged(bool visible) override {
    events.push_back(visible ? "visible" : "hidden");
    BrowserView::OnVisibilityChanged(visible);
  }
  // Hands out whatever the test put in |screen|, zeroed by default, and reports it as filled in.
  bool GetScreenInfo(CefScreenInfo& info) override {
    info = screen;
    return true;
  }
  bool OnSetFocus(int) override { return false; }
  void UpdateWindow() override { ++windowUpdates; }
  using BrowserView::ShowOrHide;

  CefRefPtr<FakeBrowser> fake;
  // Stays null until a test sets it, which stands for a view without a window.
  void* window = nullptr;
  int invalidations = 0;
  int windowUpdates = 0;
  std::vector<int32_t> focusRequests;
  std::vector<std::string> events;
  CefScreenInfo screen{};
  IMPLEMENT_REFCOUNTING(TestBrowserView);
};

// An owner that records its window's visibility.
class RecordingOwner : public kst::cef::BrowserViewOwner {
 public:
  CefRefPtr<kst::cef::BrowserView> GetView() const override { return view; }
  // Stays true even after Close or Park, which do nothing here.
  bool IsActive() const override { return true; }
  norvik::Rect<double> GetBounds() const override { return bounds; }
  void SetBounds(const norvik::Rect<double>& b) override { bounds = b; }
  void Close() override {}
  void Park() override {}
  void Reopen(const std::string&, const norvik::Rect<double>&) override {}
  // Recorded before the callback, so onVisible already sees the new value at the end of |shown|.
  void SetVisible(bool visible) override {
    shown.push_back(visible);
    if (onVisible) onVisible(visible);
  }
  // A counted reference to the view; since the view is given its owner as a weak_ptr, the pair
  // forms no cycle.
  CefRefPtr<kst::cef::BrowserView> view;
  std::function<void(bool)> onVisible;
  norvik::Rect<double> bounds{10, 20, 300, 200};
  // One entry for each call, repeats included, so a redundant show or hide can be seen.
  std::vector<bool> shown;
};

}  // namespace view_test
