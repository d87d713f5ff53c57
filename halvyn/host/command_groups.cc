// Registration of the command groups. The panel command set fills these in as its handlers are
// written; until then a group registers nothing.
#include "command_groups.h"

#include "extension_manager.h"

namespace kst::cef {

void RegisterUiCommands(ExtensionManager&) {}
void RegisterSystemCommands(ExtensionManager&) {}
void RegisterDescriptorCommands(ExtensionManager&) {}
void RegisterMenuCommands(ExtensionManager&) {}
void RegisterAccessTokenCommands(ExtensionManager&) {}

}  // namespace kst::cef
