// Element nodes for tests of render-process code.
#include "standin/cef_dom_testing.h"

namespace {

// Implements an element node that stands alone, with no document behind it, and derives its
// answers from a tag name and an editable flag.
class TestNode : public CefDOMNode {
 public:
  TestNode(std::string tag, bool editable) : tag_(std::move(tag)), editable_(editable) {}
  Type GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  // The tag is compared as given, so it must be passed in lower case to count as a form control.
  bool IsFormControlElement() override { return tag_ == "input" || tag_ == "textarea" || tag_ == "button"; }
  CefString GetFormControlElementType() override {
    // An input's type follows from the flag alone; textarea and button report their own tag.
    if (tag_ == "input") return editable_ ? "text" : "button";
    return IsFormControlElement() ? CefString(tag_) : CefString();
  }
  // Identity decides: two nodes made with the same tag and flag are still different.
  bool IsSame(CefRefPtr<CefDOMNode> that) override { return that.get() == this; }
  CefString GetName() override { return tag_; }
  CefString GetValue() override { return CefString(); }
  CefString GetElementTagName() override { return tag_; }
  bool HasElementAttribute(const CefString&) override { return false; }
  CefString GetElementAttribute(const CefString&) override { return CefString(); }

 private:
  std::string tag_;
  bool editable_;
  IMPLEMENT_REFCOUNTING(TestNode);
};

}  // namespace

namespace cef_standin {

CefRefPtr<CefDOMNode> CreateDOMNodeForTesting(const std::string& tag, bool editable) {
  return new TestNode(tag, editable);
}

}  // namespace cef_standin
