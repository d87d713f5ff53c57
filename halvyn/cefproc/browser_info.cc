// Per-browser records of the render process.
#include "browser_info.h"

#include <algorithm>

#include "cef_frame.h"
#include "v8_cef_conversion.h"

namespace zel::Kestrane::RendererSide {

// Keeps one record per browser in a process-wide vector, searched in order with IsSame because
// different CefRefPtr objects can stand for the same browser. A record is made by the first lookup
// that has create set and goes in RemoveBrowserInfo. A pointer returned by GetBrowserInfo holds
// just until a record is added or removed, so fetch it anew for each message.
std::vector<BrowserInfo>& BrowserInfoList() {
  static std::vector<BrowserInfo> list;
  return list;
}

void BrowserInfo::SetFeatureFlags(CefRefPtr<CefDictionaryValue> flags) {
  // Copy(false) keeps empty child dictionaries and lists; the copy also cuts the tie to the
  // message that carried the flags.
  featureFlags_ = flags ? flags->Copy(false) : CefDictionaryValue::Create();
}

CefRefPtr<CefV8Value> BrowserInfo::FeatureFlagsObject() const {
  if (!featureFlags_) return CefV8Value::CreateUndefined();
  return CefDictionaryToV8(featureFlags_, CefV8Context::GetCurrentContext());
}

BrowserInfo* GetBrowserInfo(CefRefPtr<CefBrowser> browser, bool create) {
  if (!browser) return nullptr;
  auto& list = BrowserInfoList();
  for (auto& info : list) {
    if (info.browser->IsSame(browser)) return &info;
  }
  if (!create) return nullptr;
  BrowserInfo info;
  info.browser = browser;
  list.push_back(info);
  return &list.back();
}

void RemoveBrowserInfo(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  auto& list = BrowserInfoList();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](BrowserInfo& info) { return info.browser->IsSame(browser); }),
             list.end());
}

ScopedBrowserContext::ScopedBrowserContext(CefRefPtr<CefBrowser> browser) {
  // With a context already current, entered_ stays null, so the destructor exits nothing that it
  // did not enter.
  if (!browser || CefV8Context::InContext()) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  if (context && context->Enter()) entered_ = context;
}

ScopedBrowserContext::~ScopedBrowserContext() {
  if (entered_) entered_->Exit();
}

}  // namespace zel::Kestrane::RendererSide
