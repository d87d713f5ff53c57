// What the render process keeps per browser: the panel's global bounds and its feature flags, and entering
// a browser's main-frame context for a scope. Render thread only.
#pragma once

#include <vector>

#include "cef_browser.h"
#include "cef_v8.h"
#include "cef_values.h"

namespace zel::Kestrane::RendererSide {

struct BrowserInfo {
  CefRefPtr<CefBrowser> browser;
  bool hasBounds = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // Keeps a copy of the decoded flags (an empty dictionary for null); the page object is built from it on
  // each read, in the reading context, so it survives reloads and never leaks one page's object into another.
  void SetFeatureFlags(CefRefPtr<CefDictionaryValue> flags);
  // The flags as a new object of the current context; undefined before any arrived.
  CefRefPtr<CefV8Value> FeatureFlagsObject() const;
  bool HasFeatureFlags() const { return featureFlags_ != nullptr; }

 private:
  CefRefPtr<CefDictionaryValue> featureFlags_;
};

// The browser's record (found by browser identity); null when absent and |create| is false.
BrowserInfo* GetBrowserInfo(CefRefPtr<CefBrowser> browser, bool create);
void RemoveBrowserInfo(CefRefPtr<CefBrowser> browser);
// Every record, in creation order (tests).
std::vector<BrowserInfo>& BrowserInfoList();

// Enters the browser's main-frame context when no context is current, and exits it on every path out.
class ScopedBrowserContext {
 public:
  explicit ScopedBrowserContext(CefRefPtr<CefBrowser> browser);
  ~ScopedBrowserContext();
  ScopedBrowserContext(const ScopedBrowserContext&) = delete;
  ScopedBrowserContext& operator=(const ScopedBrowserContext&) = delete;

 private:
  CefRefPtr<CefV8Context> entered_;
};

}  // namespace zel::Kestrane::RendererSide
