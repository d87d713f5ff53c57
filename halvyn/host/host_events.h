// Host events, direct host messages, workspace events and the host's interaction notices on their way
// to the panels' views, and the host interaction callbacks that exist only while some view listens.
// Host main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "browser_view.h"
#include "imbrast/ib_types.h"

namespace kst {

// A host event for every unsuspended view subscribed to it (or to 'All ') with the same universal
// flag, pumping the engine at once; a descriptor that cannot be converted arrives as 1050 with an
// empty information object.
void DeliverHostEvent(IBKey eventId, IBDescriptor descriptor, bool universal);
// One event for one view in |group|, pumping the engine at once; the same conversion rule.
void SendHostEventToView(cef::BrowserView& view, const std::string& group, IBKey eventId,
                         IBDescriptor descriptor);
// {"name": name} as a "user" notice to every unsuspended view listening to user notices.
void NotifyWorkspaceEvent(const std::string& name);

// The host's interaction callbacks [4], [3], [5] and [6]; none lets an exception reach the host.
void OnHostProgress(const char* title, int32_t phase, int32_t completion);
void OnHostText(const char* text);
void OnHostError(const char* message);
void OnHostLocation(double x, double y);

// Installs each interaction callback while at least one open, unsuspended view listens to its kind
// and removes it otherwise, so that the host shows its own dialogs when nobody listens. Nothing
// without an active session; host failures are swallowed.
void UpdateHostInteractionCallbacks();
// The same, but a failure of the host's callback table throws (kst::Exception 1100).
void SetHostInteractionCallbacks();

}  // namespace kst
