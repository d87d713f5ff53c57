// The panel registry.
#include "panel_registry.h"

#include <algorithm>

#include "settings.h"

namespace kst {

// Hands out panels by id and keeps some closed ones for reuse. Create looks for a parked entry
// that fits and has the owner factory make a panel when there is none, Close either parks the
// entry or destroys it, and Find returns the owner for an id. The open and parked counts are kept
// by hand beside the list, so a change to an entry's state must change them in the same call.
// Nothing here locks, so calls have to stay on one thread.
PanelRegistry& PanelRegistry::Get() {
  static PanelRegistry registry;
  return registry;
}

PanelRegistry::Created PanelRegistry::Create(const cef::PanelOwnerRequest& input, bool forceNew) {
  cef::PanelOwnerRequest request = input;
  if (request.url.empty()) request.url = GetDefaultPageUrl();
  Created result;
  if (!forceNew) {
    auto reusable = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.parked && e.owner && e.owner->GetView() && e.parent == request.parent;
    });
    if (reusable != entries_.end()) {
      --parkedCount_;
      reusable->parked = false;
      result.id = reusable->id;
      result.owner = reusable->owner;
      result.owner->Reopen(request.url, request.bounds);
    }
  }
  if (!result.owner) {
    result.owner = cef::GetPanelOwnerFactory().CreatePanel(request);
    result.id = nextId_++;
    entries_.push_back({result.id, result.owner, request.parent, false});
  }
  if (result.owner) {
    if (auto view = result.owner->GetView()) view->SetPanelId(result.id);
  }
  ++openCount_;
  return result;
}

PanelRegistry::Closed PanelRegistry::Close(int32_t id, bool force) {
  Closed result;
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return result;
  // A copy, because erase ends the life of the entry that the iterator points to.
  Entry entry = *it;
  result.owner = entry.owner;
  result.wasOpen = !entry.parked;
  if (entry.parked && !force) return result;
  // Without force, 0 or 1 parked panels become 1 or 2 as this one joins them; with 2 parked it is
  // destroyed.
  bool destroy = force || parkedCount_ > 1;
  if (destroy) entries_.erase(it);
  if (entry.parked) {
    --parkedCount_;
  } else {
    --openCount_;
    if (entry.owner) {
      if (auto view = entry.owner->GetView()) {
        view->SetHostMessageHandler(nullptr, nullptr);
        view->SetPanelId(0);
      }
    }
  }
  if (destroy) {
    if (entry.owner) entry.owner->Close();
    return result;
  }
  // Parked panels go to the end of the list.
  entry.parked = true;
  entries_.erase(it);
  entries_.push_back(entry);
  ++parkedCount_;
  if (entry.owner) entry.owner->Park();
  return result;
}

std::shared_ptr<cef::BrowserViewOwner> PanelRegistry::Find(int32_t id) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  return it == entries_.end() ? nullptr : it->owner;
}

void PanelRegistry::CloseAll() {
  // The list is emptied before the owners close, so a call back into the registry during Close
  // finds no entries.
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  openCount_ = 0;
  parkedCount_ = 0;
  for (auto& e : entries) {
    try {
      if (e.owner) e.owner->Close();
    } catch (...) {
    }
  }
}

}  // namespace kst
