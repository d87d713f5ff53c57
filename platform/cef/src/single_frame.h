// What the browsers of this runtime have in common: one main frame, no history, no editing commands.
// The browser process, the render process and the testing browser each build on these.
#pragma once

#include <cstdint>
#include <vector>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"

namespace cef_impl {

// The main frame's identifier, the same in both processes.
inline int64_t MainFrameIdOf(int browserId) { return static_cast<int64_t>(browserId) * 1000 + 1; }

class SingleFrame : public CefFrame {
 public:
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void LoadRequest(CefRefPtr<CefRequest> request) override {
    if (request) LoadURL(request->GetURL());
  }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
};

class SingleFrameBrowser : public CefBrowser {
 public:
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == GetIdentifier();
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    return identifier == MainFrameId() ? GetMainFrame() : nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    return name.empty() ? GetMainFrame() : nullptr;
  }
  size_t GetFrameCount() override { return 1; }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override { identifiers = {MainFrameId()}; }
  void GetFrameNames(std::vector<CefString>& names) override { names = {CefString()}; }

  virtual int64_t MainFrameId() const = 0;
};

}  // namespace cef_impl
