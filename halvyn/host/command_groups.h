// The command groups the runtime registers with its registry, in this order: UI, system, descriptor,
// menu, access token.
#pragma once

namespace kst::cef {

class ExtensionManager;

void RegisterUiCommands(ExtensionManager& registry);
void RegisterSystemCommands(ExtensionManager& registry);
void RegisterDescriptorCommands(ExtensionManager& registry);
void RegisterMenuCommands(ExtensionManager& registry);
void RegisterAccessTokenCommands(ExtensionManager& registry);

}  // namespace kst::cef
