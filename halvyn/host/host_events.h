// Host events and workspace notices on their way to the panels' views.
#pragma once

#include <cstdint>
#include <string>

#include "browser_view.h"
#include "imbrast/ib_types.h"

namespace kst {

// A host event for every view that subscribed it (the subscriptions by event come with the view's
// notifier keys; until a view keeps them, no view receives host events).
void DeliverHostEvent(IBKey eventId, IBDescriptor descriptor, bool extended);
// One event for one view in |group|, pumping the engine at once; information is the descriptor's
// action stream, or 1050 with an empty dictionary when it cannot be converted.
void SendHostEventToView(cef::BrowserView& view, const std::string& group, IBKey eventId,
                         IBDescriptor descriptor);
// {"name": name} as a "user" notice to every unsuspended view listening to interaction notices.
void NotifyWorkspaceEvent(const std::string& name);

}  // namespace kst
