// What the browsers of this runtime have in common: a tree of frames under one main frame, no history, no
// editing commands. The browser process, the render process and the testing browser each build on these.
#pragma once

#include <cstdint>
#include <vector>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"

namespace cef_impl {

// A frame's identifier from its browser and its index in the browser (1: the main frame), the same in
// both processes.
inline int64_t FrameIdOf(int browserId, int index) {
  return static_cast<int64_t>(browserId) * (int64_t{1} << 32) + index;
}
inline int64_t MainFrameIdOf(int browserId) { return FrameIdOf(browserId, 1); }

// Frames nested deeper than this, or more live frames in one browser, are not made.
constexpr int kMaxFrameDepth = 16;
constexpr int kMaxFramesPerBrowser = 256;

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
  bool IsFocused() override { return IsMain(); }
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
    for (auto& f : Frames()) {
      if (f->GetIdentifier() == identifier) return f;
    }
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    if (name.empty()) return GetMainFrame();
    for (auto& f : Frames()) {
      if (!f->IsMain() && f->GetName() == name) return f;
    }
    return nullptr;
  }
  size_t GetFrameCount() override { return Frames().size(); }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override {
    identifiers.clear();
    for (auto& f : Frames()) identifiers.push_back(f->GetIdentifier());
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    names.clear();
    for (auto& f : Frames()) names.push_back(f->GetName());
  }

  virtual int64_t MainFrameId() const = 0;
  // The main frame first, then the others in the order they were made.
  virtual std::vector<CefRefPtr<CefFrame>> Frames() { return {GetMainFrame()}; }
};

}  // namespace cef_impl
