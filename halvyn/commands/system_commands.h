// Handler factories of the system command group, one per command, in the group's table order.
#pragma once

#include <memory>

#include "extension_manager.h"

namespace kst::cef {

using SystemHandler = std::shared_ptr<ExtensionManager::RequestHandler>;

// The factories share one shape: no parameters, and the handler returned by value as a shared_ptr
// to the base type ExtensionManager::RequestHandler. A caller therefore needs just this header and
// never names a concrete handler class, and what a handler needs beyond its request has to be
// reached from inside its implementation. A new command gets its factory here at the place it has
// in the group's table, because the declarations follow that order.
SystemHandler MakeShowDevToolsHandler();
SystemHandler MakeEnableDebugContextMenuHandler();
SystemHandler MakeKeyboardFocusAcquireHandler();
SystemHandler MakeKeyboardFocusReleaseHandler();
SystemHandler MakeKeyboardFocusIsActiveHandler();
SystemHandler MakeKeyboardFocusHasChangedHandler();
SystemHandler MakeIsConvertibleSlateModeHandler();
SystemHandler MakePostEventHandler();
SystemHandler MakeClipboardReadHandler();
SystemHandler MakeClipboardWriteHandler();
SystemHandler MakeSetTooltipHandler();
SystemHandler MakeResetCursorHandler();
SystemHandler MakeGetTempFilenameHandler();
SystemHandler MakeWriteFileHandler();
SystemHandler MakeReadFileHandler();
SystemHandler MakeGetStandardFolderPathHandler();
SystemHandler MakeOpenURLInDefaultBrowserHandler();
SystemHandler MakeWindowGetVisibilityHandler();
SystemHandler MakeWindowSetVisibilityHandler();
SystemHandler MakeWindowGetBoundsHandler();
SystemHandler MakeWindowSetBoundsHandler();
SystemHandler MakeWindowGetRenderModeHandler();
SystemHandler MakeGetDisplayConfigurationHandler();
SystemHandler MakeWindowSetOverlayCloakingHandler();
SystemHandler MakeFlushFileCacheHandler();
SystemHandler MakeSharingGetServicesHandler();
SystemHandler MakeSharingShareDataHandler();

}  // namespace kst::cef
