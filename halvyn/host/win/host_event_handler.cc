// Velt handler records that route a target's events to a handler object.
#include "win/host_event_handler.h"

#include <set>

#include "norvik/exception.h"
#include "plugin_state.h"

namespace kst {
namespace {

// Handlers alive now: a registration that the host kept after its handler went (the removal failed)
// must not reach freed memory.
struct LiveHandlersTag;
std::set<const HostEventHandler*>& LiveHandlers() {
  return PerPluginLife<LiveHandlersTag, std::set<const HostEventHandler*>>();
}

}  // namespace

// The entry goes in before the target is set, because the trampoline drops events whose handler is
// not in the set.
HostEventHandler::HostEventHandler(VELTHostEventTarget target) {
  LiveHandlers().insert(this);
  try {
    SetTarget(target);
  } catch (...) {
    // A throwing constructor never reaches the destructor, so the entry must go here; a
    // registration that Install already made is then turned away by IsLive.
    LiveHandlers().erase(this);
    throw;
  }
}

HostEventHandler::~HostEventHandler() {
  Remove();
  LiveHandlers().erase(this);
}

// Compares the address alone and never reads through it, so a pointer to a destroyed handler can
// be asked about.
bool HostEventHandler::IsLive(const void* reference) {
  return LiveHandlers().count(static_cast<const HostEventHandler*>(reference)) > 0;
}

void HostEventHandler::SetTarget(VELTHostEventTarget target) {
  if (target == target_) return;
  // Remove nulls target_, so if Install then throws the handler is left without a target rather
  // than pointing at the old one.
  Remove();
  if (!target) return;
  Install(target);
  AddEvents(&kTargetDeleted, 1);
}

void HostEventHandler::Install(VELTHostEventTarget target) {
  const VELTHandlerRecord record = Record();
  norvik::require(VELTHostEventInstallHandler(target, &record, 0, nullptr) == 0);
  // Set only once the host has accepted the record; AddEvents and Remove work on target_.
  target_ = target;
}

void HostEventHandler::AddEvents(const uint32_t* codes, int32_t count) {
  const VELTHandlerRecord record = Record();
  norvik::require(VELTHostEventAddEventsToHandler(target_, &record, count, codes) == 0);
}

void HostEventHandler::RemoveEvents(const uint32_t* codes, int32_t count) {
  const VELTHandlerRecord record = Record();
  norvik::require(VELTHostEventRemoveEventsFromHandler(target_, &record, count, codes) == 0);
}

void HostEventHandler::Remove() {
  if (!target_) return;
  const VELTHandlerRecord record = Record();
  removeFailed_ = VELTHostEventRemoveHandler(target_, &record) != 0;
  // Cleared even when the host refused, so a second Remove does nothing and removeFailed_ keeps
  // the answer of the last real attempt.
  target_ = nullptr;
}

VELTHandlerRecord HostEventHandler::Record() { return VELTHandlerRecord{this, &HostEventTrampoline}; }

int32_t HostEventTrampoline(uint32_t code, VELTCallContext context, void* reference, VELTDictionary dict) {
  if (!reference || !HostEventHandler::IsLive(reference)) return kVELTEventNotHandled;
  auto* handler = static_cast<HostEventHandler*>(reference);
  try {
    bool deleteAfter = false;
    if (code == HostEventHandler::kTargetDeleted) {
      // The answer is only kept here: HandleEvent still needs the object, so the delete waits
      // until its result is in a local.
      deleteAfter = handler->OnTargetDeleted();
      handler->target_ = nullptr;  // the target is gone: nothing to remove later
    }
    const int32_t result = handler->HandleEvent(code, context, dict);
    if (deleteAfter) delete handler;
    return result;
  } catch (...) {
    return 1;
  }
}

}  // namespace kst
