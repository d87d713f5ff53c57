// The one native handler behind every native function of the "v8/kestrane" extension: six natives are
// answered here, every other one is forwarded to the plug-in as a process message named after it, with the
// page's completion callback kept under a request id. Render thread only.
#pragma once

#include "cef_task.h"
#include "cef_v8.h"
#include "client_app.h"
#include "script_errors.h"

namespace zel::Kestrane::RendererSide {

// Thrown into the page when a frame outside the plug-in's own pages calls a native.
inline constexpr const char* kForeignPageText = "_halvyn is only available to the plug-in's own pages";
// Thrown, with the caller's place, when the script of a frame that was removed from its page calls one.
inline constexpr const char* kRemovedFrameText = "_halvyn is not available to a frame removed from its page";

class V8Handler : public CefV8Handler {
 public:
  explicit V8Handler(CefRefPtr<ClientApp> app) : app_(app) {}
  // Answers every name (always true); see the .cc for what the page sees on each failure.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  CefRefPtr<ClientApp> app_;
  IMPLEMENT_REFCOUNTING(V8Handler);
};

// Delivers a renderer-found failure to the callback after the failing call has returned.
class AsyncErrorTask : public CefTask {
 public:
  AsyncErrorTask(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> callback, ErrorDetail error)
      : context_(context), callback_(callback), error_(std::move(error)) {}
  void Execute() override { DeliverDetailedError(context_, callback_, error_); }

 private:
  CefRefPtr<CefV8Context> context_;
  CefRefPtr<CefV8Value> callback_;
  ErrorDetail error_;
  IMPLEMENT_REFCOUNTING(AsyncErrorTask);
};

}  // namespace zel::Kestrane::RendererSide
