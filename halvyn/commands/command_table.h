// The tables of the five command groups: every command's name in registration order and the factory
// of its request handler. Each group's Register function files the handlers with the registry in
// table order.
#pragma once

#include <memory>
#include <span>

#include "extension_manager.h"

namespace kst::cef {

// A reference: every command of a table has its factory.
using HandlerFactory = std::shared_ptr<ExtensionManager::RequestHandler> (&)();

struct CommandTableEntry {
  const char* name;
  HandlerFactory make;
};

template <typename Handler>
std::shared_ptr<ExtensionManager::RequestHandler> MakeHandler() {
  // The handler base has no virtual destructor: the shared pointer keeps the concrete deleter.
  return std::shared_ptr<Handler>(new Handler);
}

std::span<const CommandTableEntry> UiCommandTable();
std::span<const CommandTableEntry> SystemCommandTable();
std::span<const CommandTableEntry> DescriptorCommandTable();
std::span<const CommandTableEntry> MenuCommandTable();
std::span<const CommandTableEntry> AccessTokenCommandTable();

// Handler factories of the host-descriptor group.
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescIdentityHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescPlayBatchHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescGetHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescMessageHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetNotifierHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSendNotificationHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeEndModalToolStateHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakePerformMenuCommandHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeProcessQueuedCommandsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetSuppressScrollbarsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetSuppressScrollbarsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetSuppressTargetPathsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetSuppressTargetPathsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeCreateDocumentPreviewHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetActiveToolHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetPropertyValueHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPropertyValueHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetOverlayOffsetsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetOverlayOffsetsHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeLogLumetricEventHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeLogLumetricDataGroupHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeAbortHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeStartEditWithCurrentModalToolHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeReadPreferencesHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeWritePreferencesHandler();

std::shared_ptr<ExtensionManager::RequestHandler> MakeRequestAccessTokenHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeInstallMenuHandler();

// Handler factories of the UI group.
std::shared_ptr<ExtensionManager::RequestHandler> MakeUiGetScaleFactorHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetWidgetTypeVisibilityHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakePerformIdentifyHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetOverscrollModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetOverscrollModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetPointerPropagationModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPointerPropagationModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetKeyboardPropagationModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetKeyboardPropagationModeHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPointerEventPropagationPolicyHandler();
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetKeyboardEventPropagationPolicyHandler();

// Access-token requests still open with the host: cancelled with it and forgotten (the registry
// closes before the host's suites are given back).
void CancelPendingTokenRequests();
size_t PendingTokenRequestCount();

// Asynchronous batches still waiting for the host: withdrawn and released (the registry closes
// before the host's suites are given back).
void WithdrawPendingAsyncPlays();

}  // namespace kst::cef
