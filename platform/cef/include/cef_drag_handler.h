// Drag data and the drag handler.
#pragma once

#include <vector>

#include "cef_browser.h"

// Describes what is being dragged; the kind queries tell a receiver which of the getters is
// meaningful.
class CEF_EXPORT CefDragData : public virtual CefBase {
 public:
  // The class is abstract, so callers get a new instance from this factory and not from a
  // constructor.
  static CefRefPtr<CefDragData> Create();

  virtual CefRefPtr<CefDragData> Clone() = 0;
  // Check this before calling the setters on an object received from elsewhere.
  virtual bool IsReadOnly() = 0;
  virtual bool IsLink() = 0;
  virtual bool IsFragment() = 0;
  virtual bool IsFile() = 0;
  virtual CefString GetLinkURL() = 0;
  virtual CefString GetFragmentText() = 0;
  virtual void SetLinkURL(const CefString& url) = 0;
  virtual void SetFragmentText(const CefString& text) = 0;
};

class CEF_EXPORT CefDragHandler : public virtual CefBase {
 public:
  typedef cef_drag_operations_mask_t DragOperationsMask;

  // True cancels the drag.
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                           DragOperationsMask mask) {
    // A handler that does not override this lets the drag go on.
    return false;
  }
  virtual void OnDraggableRegionsChanged(CefRefPtr<CefBrowser> browser,
                                         const std::vector<CefDraggableRegion>& regions) {}
};
