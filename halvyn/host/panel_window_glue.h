// The input handling of the Windows view: the panel window procedure runs for every panel window and
// the panel message hook is the procedure the views' shared WH_GETMESSAGE hook runs.
#pragma once

namespace kst::cef {

class Win32BrowserView;

// Installs both; once per process, before the first panel window (the plug-in's load).
void InstallPanelInput();

}  // namespace kst::cef
