// The plug-in module: its only export, PluginMain, is defined with the entry sequence. Loaded by the
// host, the plug-in runs its panels in the browser engine.
#include "cef_runtime.h"
#include "panel_window_glue.h"
#include "plugin_main.h"
#include "win/panel_proxies.h"
#include "win/win32_browser_view.h"

namespace {
const bool gEngineInstalled = (kst::cef::InstallCefRuntime(), kst::cef::Win32BrowserView::Install(),
                               kst::cef::InstallPanelInput(), kst::InstallWin32PanelOwners(), true);
}  // namespace
