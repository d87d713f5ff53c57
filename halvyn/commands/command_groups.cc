// The five command groups in registration order, each in the order of its table.
#include "command_groups.h"

#include "command_table.h"
#include "main_thread_relay.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

// Fills an extension registry with request handlers, one per table row, and exposes the same
// tables read-only. A Register function walks its group's table from top to bottom, calls the
// factory in each row and files the handler it returns. The descriptor and access-token groups
// also add close listeners for requests that may still wait for the host. If listeners run in the
// order they were added, the descriptor group has to be registered before the access-token group,
// so that the relay closes after both kinds of request are withdrawn.
constexpr CommandTableEntry kUiCommands[] = {
    {"ibUiGetScaleFactor", MakeUiGetScaleFactorHandler},
    {"ibUiSetWidgetTypeVisibility", MakeSetWidgetTypeVisibilityHandler},
    {"ibUiPerformIdentify", MakePerformIdentifyHandler},
    {"ibUiGetPointerPropagationMode", MakeGetPointerPropagationModeHandler},
    {"ibUiSetPointerPropagationMode", MakeSetPointerPropagationModeHandler},
    {"ibUiSetPointerEventPropagationPolicy", MakeSetPointerEventPropagationPolicyHandler},
    {"ibUiGetKeyboardPropagationMode", MakeGetKeyboardPropagationModeHandler},
    {"ibUiSetKeyboardPropagationMode", MakeSetKeyboardPropagationModeHandler},
    {"ibUiSetKeyboardEventPropagationPolicy", MakeSetKeyboardEventPropagationPolicyHandler},
    {"ibUiGetOverscrollMode", MakeGetOverscrollModeHandler},
    {"ibUiSetOverscrollMode", MakeSetOverscrollModeHandler},
};

// The factories share one signature, so the compiler cannot notice a name paired with another
// row's factory: swapping those of osReadFile and osWriteFile would still build. Check both
// columns when adding or moving a row.
constexpr CommandTableEntry kSystemCommands[] = {
    {"ksShowDevTools", MakeShowDevToolsHandler},
    {"ksDebugEnableDebugContextMenu", MakeEnableDebugContextMenuHandler},
    {"osKeyboardFocusAcquire", MakeKeyboardFocusAcquireHandler},
    {"osKeyboardFocusRelease", MakeKeyboardFocusReleaseHandler},
    {"osKeyboardFocusIsActive", MakeKeyboardFocusIsActiveHandler},
    {"osKeyboardFocusHasChanged", MakeKeyboardFocusHasChangedHandler},
    {"osIsConvertibleSlateMode", MakeIsConvertibleSlateModeHandler},
    {"osPostEvent", MakePostEventHandler},
    {"osClipboardRead", MakeClipboardReadHandler},
    {"osClipboardWrite", MakeClipboardWriteHandler},
    {"osSetTooltip", MakeSetTooltipHandler},
    {"osResetCursor", MakeResetCursorHandler},
    {"osGetTempFilename", MakeGetTempFilenameHandler},
    {"osWriteFile", MakeWriteFileHandler},
    {"osReadFile", MakeReadFileHandler},
    {"osGetStandardFolderPath", MakeGetStandardFolderPathHandler},
    {"ksOpenURLInDefaultBrowser", MakeOpenURLInDefaultBrowserHandler},
    {"windowGetVisibility", MakeWindowGetVisibilityHandler},
    {"windowSetVisibility", MakeWindowSetVisibilityHandler},
    {"windowGetBounds", MakeWindowGetBoundsHandler},
    {"windowSetBounds", MakeWindowSetBoundsHandler},
    {"windowGetRenderMode", MakeWindowGetRenderModeHandler},
    {"osGetDisplayConfiguration", MakeGetDisplayConfigurationHandler},
    {"windowSetOverlayCloaking", MakeWindowSetOverlayCloakingHandler},
    {"windowFlushFileCache", MakeFlushFileCacheHandler},
    {"sharingGetServices", MakeSharingGetServicesHandler},
    {"sharingShareData", MakeSharingShareDataHandler},
};

// The prefix of a name does not decide its group: ibUiSetOverlayOffsets is here and not in
// kUiCommands, and ksAbort is here while ksShowDevTools is in kSystemCommands.
constexpr CommandTableEntry kDescriptorCommands[] = {
    {"ibDebugDescIdentity", MakeDescIdentityHandler},
    {"ibDescBatchPlay", MakeDescPlayBatchHandler},
    {"ibDescGet", MakeDescGetHandler},
    {"ibDescMessage", MakeDescMessageHandler},
    {"ibEndModalToolState", MakeEndModalToolStateHandler},
    {"ibPerformMenuCommand", MakePerformMenuCommandHandler},
    {"ibProcessQueuedCommands", MakeProcessQueuedCommandsHandler},
    {"ibUiSetSuppressScrollbars", MakeSetSuppressScrollbarsHandler},
    {"ibUiGetSuppressScrollbars", MakeGetSuppressScrollbarsHandler},
    {"ibUiSetSuppressTargetPaths", MakeSetSuppressTargetPathsHandler},
    {"ibUiGetSuppressTargetPaths", MakeGetSuppressTargetPathsHandler},
    {"ibCreateDocumentPreview", MakeCreateDocumentPreviewHandler},
    {"ibGetActiveTool", MakeGetActiveToolHandler},
    {"ksSetNotifier", MakeSetNotifierHandler},
    {"ksSendNotification", MakeSendNotificationHandler},
    {"ksGetPropertyValue", MakeGetPropertyValueHandler},
    {"ksSetPropertyValue", MakeSetPropertyValueHandler},
    {"ibUiGetOverlayOffsets", MakeGetOverlayOffsetsHandler},
    {"ibUiSetOverlayOffsets", MakeSetOverlayOffsetsHandler},
    {"ibLogLumetricEvent", MakeLogLumetricEventHandler},
    {"ibLogLumetricDataGroup", MakeLogLumetricDataGroupHandler},
    {"ksAbort", MakeAbortHandler},
    {"ibUiStartEditWithCurrentModalTool", MakeStartEditWithCurrentModalToolHandler},
    {"ibReadPreferences", MakeReadPreferencesHandler},
    {"ibWritePreferences", MakeWritePreferencesHandler},
};

constexpr CommandTableEntry kMenuCommands[] = {
    {"ibUiInstallMenu", MakeInstallMenuHandler},
};

constexpr CommandTableEntry kAccessTokenCommands[] = {
    {"qrvGetAccessToken", MakeRequestAccessTokenHandler},
};

void RegisterTable(ExtensionManager& registry, std::span<const CommandTableEntry> table) {
  // Only the handler reaches the registry; entry.name is not passed on. The handler carries its
  // own name in GetName, which has to repeat the text of its row, as DescGet does with
  // "ibDescGet". A factory that throws ends the loop with the earlier rows already registered.
  for (const CommandTableEntry& entry : table) registry.RegisterHandler(entry.make());
}

}  // namespace

// The arrays have static storage, so the span stays valid for the life of the program and no row
// is copied.
std::span<const CommandTableEntry> UiCommandTable() { return kUiCommands; }
std::span<const CommandTableEntry> SystemCommandTable() { return kSystemCommands; }
std::span<const CommandTableEntry> DescriptorCommandTable() { return kDescriptorCommands; }
std::span<const CommandTableEntry> MenuCommandTable() { return kMenuCommands; }
std::span<const CommandTableEntry> AccessTokenCommandTable() { return kAccessTokenCommands; }

// Each call runs the factories again, so a second call hands the registry a second set of
// handlers.
void RegisterUiCommands(ExtensionManager& registry) { RegisterTable(registry, kUiCommands); }
void RegisterSystemCommands(ExtensionManager& registry) { RegisterTable(registry, kSystemCommands); }
void RegisterDescriptorCommands(ExtensionManager& registry) {
  RegisterTable(registry, kDescriptorCommands);
  // Batches can outlast the command that started them; this listener withdraws those still waiting
  // when the registry closes.
  registry.AddCloseListener(WithdrawPendingAsyncPlays);
}
void RegisterMenuCommands(ExtensionManager& registry) { RegisterTable(registry, kMenuCommands); }
void RegisterAccessTokenCommands(ExtensionManager& registry) {
  RegisterTable(registry, kAccessTokenCommands);
  registry.AddCloseListener(CancelPendingTokenRequests);
  // Last: every request that waited for the host is withdrawn by now.
  registry.AddCloseListener(CloseMainThreadRelay);
}

}  // namespace kst::cef
