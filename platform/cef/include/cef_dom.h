// The DOM as the render process exposes it: the node that has the focus, for OnFocusedNodeChanged.
// Render thread only.
#pragma once

#include "cef_base.h"

class CEF_EXPORT CefDOMNode : public virtual CefBase {
 public:
  typedef cef_dom_node_type_t Type;

  virtual Type GetType() = 0;
  virtual bool IsText() = 0;
  virtual bool IsElement() = 0;
  // Text fields, text areas and elements marked contenteditable.
  virtual bool IsEditable() = 0;
  virtual bool IsFormControlElement() = 0;
  // "text", "textarea", "button", ... for form controls; empty otherwise.
  virtual CefString GetFormControlElementType() = 0;
  virtual bool IsSame(CefRefPtr<CefDOMNode> that) = 0;
  virtual CefString GetName() = 0;
  virtual CefString GetValue() = 0;
  virtual CefString GetElementTagName() = 0;
  virtual bool HasElementAttribute(const CefString& attrName) = 0;
  virtual CefString GetElementAttribute(const CefString& attrName) = 0;
};
