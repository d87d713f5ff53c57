// Results of find-in-page.
#pragma once

#include "cef_browser.h"

class CEF_EXPORT CefFindHandler : public virtual CefBase {
 public:
  // One search may report several times; the counts are settled only when finalUpdate is true.
  virtual void OnFindResult(CefRefPtr<CefBrowser> browser, int identifier, int count,
                            const CefRect& selectionRect, int activeMatchOrdinal, bool finalUpdate) {}
};
