// The page's subscriptions, the host-event registrations they need, direct host messages waiting for
// the page, the operating-system notices and the private messages to the page.
#include <windows.h>


#include "browser_view.h"
#include "browser_view_owner.h"
#include "cef_pump.h"
#include "checked_cef_values.h"
#include "command_input.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_events.h"
#include "host_glue.h"
#include "host_session.h"
#include "jsonx_markers.h"
#include "norvik/exception.h"
#include "norvik/tooltip_manager.h"
#include "plugin_log.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

// Lets a page choose the groups of notices it receives and turns host events, input and panel
// changes into process messages for it. A subscription change updates the view's own state first;
// for host events, the keys of the open, unsuspended views are then merged and reconciled with one
// process-wide set of host registrations. Ordinary notices pass through SendNotification, which
// drops them when the view is suspended, the group is not subscribed or no session is active.
// Direct messages can wait in a per-view queue until the page subscribes to their group. Private
// messages bypass the subscription check.
constexpr const char* kGroupImbrast = "notifierGroupImbrast";
constexpr const char* kGroupOS = "notifierGroupOS";
constexpr const char* kGroupInteraction = "notifierGroupInteraction";
constexpr const char* kGroupTouch = "notifierGroupTouch";
constexpr const char* kGroupDirect = "notifierGroupDirect";

// Holds the keys the host has accepted, shared by all views. SyncHostEventNotifiers compares
// against it to find what to add or remove.
std::set<HostEventKey>& Registered() {
  static std::set<HostEventKey> keys;
  return keys;
}

// A session that exists but is inactive also comes back as null, so callers need a single test.
std::shared_ptr<HostSession> ActiveSession() {
  std::shared_ptr<HostSession> session = GetCurrentSession();
  return session && session->IsActive() ? session : nullptr;
}

// The host calls this through the pointer given in Register, so no exception may leave it and
// unwind into host code.
void OnHostEventNotice(IBKey eventId, IBDescriptor descriptor, void*) {
  try {
    // While the runtime's host-event callback is installed it delivers every plain event itself.
    if (AreRuntimeCallbacksInstalled()) return;
    DeliverHostEvent(eventId, descriptor, false);
  } catch (...) {
  }
}

// Unlike the plain callback, this one does not check for the runtime's callback, because that one
// takes over plain events and not universal ones.
void OnExtendedHostEventNotice(IBKey eventId, IBDescriptor descriptor, int32_t, void*) {
  try {
    DeliverHostEvent(eventId, descriptor, true);
  } catch (...) {
  }
}

// One registration change with the host; true when the host accepted it.
bool Register(const HostEventKey& key) {
  try {
    if (key.universal)
      return ib::AddExtendedHostNotifier(GetPluginRef(), key.eventId, OnExtendedHostEventNotice, nullptr) ==
             0;
    return ib::AddHostNotifier(GetPluginRef(), key.eventId, OnHostEventNotice, nullptr) == 0;
  } catch (...) {
    return false;
  }
}

// Plain and universal keys are removed through different host calls, and a status of 0 means
// success for both. A throw counts as a refusal, so the sync keeps the key on record.
bool Unregister(const HostEventKey& key) {
  try {
    if (key.universal) return ib::RemoveExtendedHostNotifier(GetPluginRef(), key.eventId) == 0;
    return ib::ActionControlSlot5(GetPluginRef(), key.eventId) == 0;
  } catch (...) {
    return false;
  }
}

// Turns the page's options into a set, so duplicates collapse. A list holding "a" and {event: "b",
// universal: true} yields a plain key for a and a universal key for b. An empty list yields no
// keys, which differs from a missing list.
std::set<HostEventKey> ReadEventKeys(const CheckedCefDictionary& options) {
  std::set<HostEventKey> keys;
  // Without a list the page gets every plain event, but no universal ones.
  if (!options.HasKey("events")) {
    keys.insert({kAllHostEvents, false});
    return keys;
  }
  norvik::require(options.Get()->GetType("events") == VTYPE_LIST);
  CheckedCefList events = options.GetList("events");
  for (size_t i = 0; i < events.Get()->GetSize(); ++i) {
    CefValueType type = events.GetType(i);
    if (type == VTYPE_STRING) {
      keys.insert({ib::StringToID(events.GetString(i).ToString()), false});
      continue;
    }
    norvik::require(type == VTYPE_DICTIONARY);
    CheckedCefDictionary event = events.GetDictionary(i);
    norvik::require(event.HasKey("event"));
    bool universal = event.HasKey("universal") && event.GetBool("universal");
    keys.insert({ib::StringToID(event.GetString("event").ToString()), universal});
  }
  return keys;
}

}  // namespace

// ---- subscriptions ----

bool BrowserView::IsSubscribed(const std::string& group) const { return subscribedGroups_.Contains(group); }

// Empty options have a meaning of their own: the Imbrast group then covers every plain host event,
// while the interaction group gets a mask of 0 and so matches no kind.
void BrowserView::SetNotifier(const std::string& group, bool subscribe) {
  SetNotifier(group, CheckedCefDictionary(CefDictionaryValue::Create()), subscribe);
}

void BrowserView::SetNotifier(const std::string& group, const CheckedCefDictionary& options, bool enabled) {
  if (!enabled) {
    // A group that was not subscribed ends here, so a repeated unsubscribe causes no host calls.
    if (!subscribedGroups_.Remove(group)) return;
    if (group == kGroupTouch) {
      touchSubscribed_ = false;
    } else if (group == kGroupImbrast) {
      if (!hostEventKeys_.empty()) {
        // The keys must go before the sync, which collects them from the views again and would
        // otherwise keep these registrations.
        hostEventKeys_.clear();
        SyncHostEventNotifiers();
      }
    } else if (group == kGroupInteraction) {
      interactionKinds_ = 0;
    }
    return;
  }
  // Options are checked before anything changes, so a malformed request leaves the view as it was.
  std::set<HostEventKey> keys;
  int32_t kinds = 0;
  if (group == kGroupImbrast) {
    keys = ReadEventKeys(options);
  } else if (group == kGroupInteraction) {
    int value = 0;
    if (options.HasKey("notificationKind")) {
      value = options.GetInt("notificationKind");
    }
    // Keeps the low five bits: 37 becomes 5, and 32 becomes 0, which matches nothing.
    kinds = value & 31;
  }
  // Subscribing again is not skipped: the new options replace the earlier keys or kinds instead of
  // adding to them.
  subscribedGroups_.Add(group);
  if (group == kGroupTouch) {
    touchSubscribed_ = true;
  } else if (group == kGroupImbrast) {
    if (keys != hostEventKeys_) {
      hostEventKeys_ = std::move(keys);
      SyncHostEventNotifiers();
    }
  } else if (group == kGroupInteraction) {
    interactionKinds_ = kinds;
  } else if (group == kGroupDirect) {
    FlushDirectEvents();
  }
}

bool BrowserView::WantsHostEvent(uint32_t eventId, bool universal) const {
  // The wildcard works within its own class: a view holding the plain wildcard still refuses a
  // universal event unless it has a universal key for it.
  return IsSubscribed(kGroupImbrast) &&
         (hostEventKeys_.count({eventId, universal}) || hostEventKeys_.count({kAllHostEvents, universal}));
}

bool BrowserView::WantsInteraction(int32_t kind) const {
  // One shared bit is enough. With a stored mask of 5, kinds 1 and 4 pass and kind 2 does not.
  return IsSubscribed(kGroupInteraction) && (interactionKinds_ & kind) != 0;
}

// ---- host-event registrations ----

void SyncHostEventNotifiers() {
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  std::set<HostEventKey> wanted;
  try {
    // Views may share a key, so the union gives one registration for all of them, and it stays
    // while at least one open, unsuspended view wants it.
    session->ForEachBrowserView([&](BrowserView& view) {
      if (!view.IsClosed() && !view.IsSuspended())
        wanted.insert(view.GetHostEventKeys().begin(), view.GetHostEventKeys().end());
      return true;
    });
  } catch (...) {
    // A union cut short would make the removal loop drop events that other views still want, so
    // the registrations stay as they are.
    return;
  }
  // With A and B registered and B and C wanted, C is added first and A removed after, leaving B
  // and C if the host accepts both.
  std::set<HostEventKey>& registered = Registered();
  // Each change is recorded as the host answered it, so a refusal is retried at the next sync and a
  // registration is never made twice.
  for (const HostEventKey& key : wanted) {
    if (!registered.count(key) && Register(key)) registered.insert(key);
  }
  for (auto it = registered.begin(); it != registered.end();) {
    if (!wanted.count(*it) && Unregister(*it)) {
      it = registered.erase(it);
    } else {
      ++it;
    }
  }
}

const std::set<HostEventKey>& GetRegisteredHostEventKeys() { return Registered(); }

// Unlike the sync, this ignores the host's answers and needs no session: the record ends up empty
// even if a removal is refused.
void UnregisterHostEventNotifiers() {
  std::set<HostEventKey>& registered = Registered();
  for (const HostEventKey& key : registered) Unregister(key);
  registered.clear();
}

// ---- direct host messages ----

void BrowserView::QueueDirectEvent(int32_t panelId, uint32_t eventId, void* descriptor) {
  // The entry owns a derived facade instead of the caller's raw pointer. It is made before the
  // queue is touched, so a throw here loses no waiting message.
  auto copy = std::make_shared<ib::ActionDescriptorFacade>(
      ib::ActionDescriptorFacade::Wrap(static_cast<IBDescriptor>(descriptor)).Derive(0, 0));
  if (directEventQueue_.size() >= kMaxQueuedDirectEvents) {
    // A page that never listens must not make the plug-in hold host descriptors without end.
    directEventQueue_.erase(directEventQueue_.begin());
    LogLine("a panel's page does not listen to direct host messages; the oldest waiting one is dropped");
  }
  directEventQueue_.push_back({panelId, eventId, std::move(copy)});
}

void BrowserView::FlushDirectEvents() {
  // The loop walks a local vector, so a message queued during sending cannot invalidate its
  // iterators.
  std::vector<DirectEvent> events = std::move(directEventQueue_);
  directEventQueue_.clear();
  for (const DirectEvent& event : events) {
    // The try sits inside the loop so that one failed message does not hold back the later ones;
    // the failed one is not retried.
    try {
      SendHostEventToView(*this, kGroupDirect, event.eventId,
                          event.descriptor ? event.descriptor->Get() : nullptr);
    } catch (...) {
    }
  }
  ClearDirectEvents();
}

// Also ends the queueing phase by resetting the flag, whether the messages were sent or discarded.
void BrowserView::ClearDirectEvents() {
  directEventQueue_.clear();
  queueDirectEvents_ = false;
}

// ---- notices ----

void BrowserView::SendNotification(const std::string& group, const std::string& eventName,
                                   CefRefPtr<CefValue> error, CefRefPtr<CefValue> information, bool pumpNow) {
  // A notice refused here is lost, not queued for when the view resumes or the page subscribes.
  if (suspendCount_ > 0 || !IsSubscribed(group)) return;
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  // Arguments go by position: group, error, event name, information. Missing information becomes
  // null, unlike a missing error.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("kstInvokeNotifier");
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, group);
  if (error) {
    list->SetValue(1, error);
  } else {
    list->SetDictionary(1, MakeUndefinedValue());  // the page reads "no error" only from the marker
  }
  list->SetString(2, eventName);
  if (information) {
    list->SetValue(3, information);
  } else {
    list->SetNull(3);
  }
  SendProcessMessage(message);
  if (pumpNow && !IsInWindowProcedure()) {
    // The page must see the notification before the host goes on, but no queued command may run
    // inside that pump.
    ExtensionManager::SuspendScope hold(session->GetRegistry());
    // Zero flags mean one engine round without window updates or queue processing. If a pump is
    // already running, PumpCef returns at once and the message waits for it.
    PumpCef(1, 0);
  }
}

void BrowserView::NotifyOS(const std::string& eventName, CefRefPtr<CefDictionaryValue> information,
                           bool pumpNow) {
  CefRefPtr<CefValue> error = CefValue::Create();
  error->SetDictionary(MakeUndefinedValue());
  CefRefPtr<CefValue> value = CefValue::Create();
  // Null information becomes an empty dictionary, so the page receives an object instead of the
  // null that SendNotification would put there.
  value->SetDictionary(information ? information : CefDictionaryValue::Create());
  SendNotification(kGroupOS, eventName, error, value, pumpNow);
}

void BrowserView::NotifyActivation(bool active) {
  if (IsSuspended()) return;
  norvik::TooltipManager::Get().Hide(true);
  // Losing activation cancels a pending one; gaining it leaves the flag alone.
  if (!active) pendingActivation_ = false;
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  information->SetBool("becameActive", active);
  NotifyOS("activationChanged", information, true);
}

void BrowserView::NotifyKeyboardFocusChanged(bool focused) {
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  information->SetBool("isActive", focused);
  NotifyOS("keyboardFocusChanged", information, true);
}

void BrowserView::NotifyExternalKeyEvent(int32_t kind, uint32_t modifiers, int32_t keyCode,
                                         const std::string& keyText) {
  // Drops repeats of kind 4 with unchanged modifiers: for modifiers 2, 2, 0 the second is skipped
  // and the third goes out. The memory belongs to the view, so each view filters for itself.
  if (kind == 4) {
    if (lastKeyFlagsKind_ == 4 && lastKeyFlagsModifiers_ == modifiers) return;
    lastKeyFlagsKind_ = 4;
    lastKeyFlagsModifiers_ = modifiers;
  }
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  information->SetInt("eventKind", ToWireEventKind(kind));
  information->SetInt("modifiers", ToWireModifiers(static_cast<int32_t>(modifiers)));
  if (kind == 2 || kind == 3) {
    // The page gets either a key code or a character, not both; a code of 0 means the text
    // identifies the key.
    if (keyCode != 0) {
      information->SetInt("keyCode", keyCode);
    } else {
      information->SetDictionary("keyChar", MakeJsonxLowercaseString(keyText));
    }
  }
  NotifyOS("externalKeyEvent", information, true);
}

void BrowserView::NotifyExternalMouseEvent(int32_t kind, uint32_t modifiers,
                                           const norvik::Point<double>& location, int32_t clickCount,
                                           CefRefPtr<CefDictionaryValue> information) {
  const char* name = nullptr;
  switch (kind) {
    case 1:
      name = "externalMouseDown";
      break;
    case 7:
      name = "externalRMouseDown";
      break;
    case 6:
      name = "externalMouseMove";
      break;
    case 5:
      name = "externalMouseWheel";
      break;
    default:
      // Other kinds leave before the caller's dictionary is touched.
      return;
  }
  // A dictionary passed in is filled in place, so callers must not share one between views.
  if (!information) information = CefDictionaryValue::Create();
  information->SetInt("eventKind", ToWireEventKind(kind));
  information->SetInt("modifiers", ToWireModifiers(static_cast<int32_t>(modifiers)));
  // Scaling is done on doubles and the cut to integers comes last, so no precision is lost before
  // the conversion.
  norvik::Point<int> dip = ToIntPoint(PointToDip(location));
  CefRefPtr<CefListValue> where = CefListValue::Create();
  where->SetInt(0, dip.x);
  where->SetInt(1, dip.y);
  information->SetList("location", where);
  if (kind == 1 || kind == 7) information->SetInt("clickCount", clickCount);
  NotifyOS(name, information, true);
}

void NotifyExternalMouseEventToAll(int32_t kind, uint32_t modifiers, const norvik::Point<int>& screenPoint,
                                   int32_t clickCount) {
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  session->ForEachBrowserView([&](BrowserView& view) {
    // ScreenToClient rewrites the point, so each view starts from a fresh copy. Screen point (500,
    // 300) becomes (100, 50) for a client area starting at (400, 250); a view without a window
    // keeps screen coordinates.
    POINT p{screenPoint.x, screenPoint.y};
    if (void* window = view.GetWindowHandle()) ScreenToClient(static_cast<HWND>(window), &p);
    view.NotifyExternalMouseEvent(kind, modifiers, norvik::Point<double>(p.x, p.y), clickCount,
                                  CefDictionaryValue::Create());
    return true;
  });
}

void NotifyExternalKeyEventToAll(int32_t kind, uint32_t modifiers, int32_t keyCode,
                                 const std::string& keyText) {
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  session->ForEachBrowserView([&](BrowserView& view) {
    view.NotifyExternalKeyEvent(kind, modifiers, keyCode, keyText);
    return true;
  });
}

void NotifyTouch(BrowserView& view, const std::string& eventName, CefRefPtr<CefDictionaryValue> information) {
  CefRefPtr<CefValue> error = CefValue::Create();
  error->SetDictionary(MakeUndefinedValue());
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(information ? information : CefDictionaryValue::Create());
  view.SendNotification(kGroupTouch, eventName, error, value, true);
}

// ---- private messages ----

void BrowserView::SendBoundsUpdate() {
  std::shared_ptr<BrowserViewOwner> owner = GetOwner();
  if (!owner) return;
  // With the owner's default GetWindowBounds the values arrive truncated, so a left edge of 10.7
  // is sent as 10.
  norvik::Rect<double> bounds = CefRectToRect(owner->GetWindowBounds());
  CheckedCefDictionary dictionary(CefDictionaryValue::Create());
  RectToCefDictionary(bounds, dictionary, "left", "top", "right", "bottom");
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("kstPrivateMessage");
  message->GetArgumentList()->SetString(0, "browserBoundsUpdated");
  message->GetArgumentList()->SetDictionary(1, dictionary.Get());
  SendProcessMessage(message);
}

void BrowserView::SendFeatureFlags() {
  // The flags pass through a descriptor so that they reach the page in the form
  // SerializeDescriptor gives to host descriptors.
  ib::ActionDescriptorFacade descriptor =
      ib::ActionDescriptorFacade::FromJsonValue(ib::json::JsonValue(featureFlags_));
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("kstPrivateMessage");
  message->GetArgumentList()->SetString(0, "featureFlags");
  message->GetArgumentList()->SetDictionary(1, ib::SerializeDescriptor(descriptor));
  SendProcessMessage(message);
}

}  // namespace kst::cef
