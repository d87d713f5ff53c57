// kst::HostEventHandler: attaches an object to a Velt host-event target so that the host's UI events
// for a widget reach it. The host's main thread only.
#pragma once

#include <cstdint>

#include "velt/velt.h"

namespace kst {

class HostEventHandler {
 public:
  explicit HostEventHandler(VELTHostEventTarget target);
  virtual ~HostEventHandler();
  HostEventHandler(const HostEventHandler&) = delete;
  HostEventHandler& operator=(const HostEventHandler&) = delete;

  // Whether the handler deletes itself when its target is deleted ('dlet').
  virtual bool OnTargetDeleted() { return false; }
  // kVELTEventNotHandled leaves the event to the next handler.
  virtual int32_t HandleEvent(uint32_t code, VELTCallContext context, VELTDictionary dictionary) = 0;

  // Moves the handler to another target ('dlet' subscribed); nothing for the current one.
  void SetTarget(VELTHostEventTarget target);
  // A failed Velt call is a require failure.
  void Install(VELTHostEventTarget target);
  void AddEvents(const uint32_t* codes, int32_t count);
  void RemoveEvents(const uint32_t* codes, int32_t count);
  // Leaves the target; never throws.
  void Remove();
  bool HasTarget() const { return target_ != nullptr; }
  VELTHostEventTarget GetTarget() const { return target_; }
  // The host refused the last removal: its registration may still call in (and is then refused).
  bool RemoveFailed() const { return removeFailed_; }
  // Whether a handler record's reference names a handler that still exists.
  static bool IsLive(const void* reference);

  static constexpr uint32_t kTargetDeleted = 0x646C6574;  // 'dlet'

 private:
  friend int32_t HostEventTrampoline(uint32_t, VELTCallContext, void*, VELTDictionary);
  VELTHandlerRecord Record();

  VELTHostEventTarget target_ = nullptr;
  bool removeFailed_ = false;
};

// The callback of every handler record: routes to the live handler named by the reference ('dlet'
// forgets the target first); an exception answers 1.
int32_t HostEventTrampoline(uint32_t code, VELTCallContext context, void* reference, VELTDictionary dict);

}  // namespace kst
