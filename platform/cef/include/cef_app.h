// CefApp and the process entry points: CefExecuteProcess for child processes, CefInitialize,
// CefDoMessageLoopWork and CefShutdown for the browser process.
#pragma once

#include "cef_base.h"
#include "cef_browser_process_handler.h"
#include "cef_command_line.h"
#include "cef_render_process_handler.h"
#include "internal/cef_types_wrappers.h"

class CEF_EXPORT CefSchemeRegistrar : public virtual CefBase {
 public:
  virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                               bool is_display_isolated, bool is_secure, bool is_cors_enabled) = 0;
};

class CEF_EXPORT CefResourceBundleHandler : public virtual CefBase {};

class CEF_EXPORT CefApp : public virtual CefBase {
 public:
  // Browser process: called by CefInitialize with the process's command line (|process_type| empty), which
  // the application may change before the runtime reads it.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// For a child process (a "--type" switch) runs its role and returns its exit code (>= 0); the render role
// runs until the browser process goes away. Without a "--type" switch answers -1 at once: the caller is
// the browser process.
CEF_EXPORT int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                                 void* windows_sandbox_info);

// Starts the browser-process runtime on the calling thread, which becomes the UI thread. False when the
// settings are unusable (no executable at browser_subprocess_path), and for every call after the first
// in the process, even after a CefShutdown.
CEF_EXPORT bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                              CefRefPtr<CefApp> application, void* windows_sandbox_info);

// UI thread. Ends the runtime; every browser must have closed (OnBeforeClose) before.
CEF_EXPORT void CefShutdown();

// Runs one pass of pending message-loop work on the calling (UI) thread. Calling it from inside a pass is a
// fatal error, as in CEF.
CEF_EXPORT void CefDoMessageLoopWork();
// Runs passes until CefQuitMessageLoop (not with an external pump).
CEF_EXPORT void CefRunMessageLoop();
CEF_EXPORT void CefQuitMessageLoop();
