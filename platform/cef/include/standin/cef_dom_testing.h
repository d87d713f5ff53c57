// DOM nodes for tests of render-process code without a page: what OnFocusedNodeChanged hands over.
#pragma once

#include <string>

#include "cef_dom.h"

namespace cef_standin {

// An element node with the tag name (and, for an input, the type "text" when editable) that says whether
// it is editable.
CEF_EXPORT CefRefPtr<CefDOMNode> CreateDOMNodeForTesting(const std::string& tag, bool editable);

}  // namespace cef_standin
