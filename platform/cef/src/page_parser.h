// The little of HTML the render process reads: scripts in document order, elements with their
// attributes (for the script-visible document and focus), and the paint description.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "paint.h"

namespace cef_impl {

struct PageElement {
  std::string tag;  // lower case
  std::map<std::string, std::string> attributes;
};

struct PageScript {
  std::string src;   // empty for an inline script
  std::string code;  // inline text
  int line = 1;      // line of the inline text's start
};

struct ParsedPage {
  std::string title;
  std::vector<PageElement> elements;
  std::vector<PageScript> scripts;
  PaintSpec paint;
};

ParsedPage ParsePage(const std::string& html);

// |relative| resolved against |base| (absolute URLs, "/path", "path", "?q", "#f").
std::string ResolveUrl(const std::string& base, const std::string& relative);

// Elements that take text input: text-like inputs, text areas, contenteditable elements.
bool IsEditableElement(const PageElement& e);
bool IsFocusableElement(const PageElement& e);

}  // namespace cef_impl
