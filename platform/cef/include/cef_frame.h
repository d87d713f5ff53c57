// CefFrame: one frame of a browser. The stand-in's browsers have one frame, the main frame. In the
// browser process a frame loads URLs and runs script through its render process; in the render process
// it also gives its V8 context.
#pragma once

#include "cef_base.h"

class CefBrowser;
class CefRequest;
class CefV8Context;

class CEF_EXPORT CefFrame : public virtual CefBase {
 public:
  // False once the browser closed.
  virtual bool IsValid() = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void Cut() = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void Delete() = 0;
  virtual void SelectAll() = 0;
  // Starts loading |url|; the load handler's callbacks follow over later message-loop passes.
  virtual void LoadURL(const CefString& url) = 0;
  virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
  // Shows |string_val| as the document of |url|.
  virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
  // Runs |code| in the frame's context in the render process (asynchronously from the browser process).
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  // The URL of the document shown (empty before the first load commits).
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Render process only: the frame's current context; null elsewhere or without a document.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};
