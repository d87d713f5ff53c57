// Host events, direct messages, workspace events and interaction notices.
#include "host_events.h"

#include "action_facades.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "host_callbacks.h"
#include "host_glue.h"
#include "host_session.h"

namespace kst {
namespace {

// Turns host events and interaction notices into notifications for the browser views.
// DeliverHostEvent converts a descriptor and offers it to the subscribed views, while the OnHost
// functions build a small dictionary and pass it to SendInteractionNotice. Both need an active
// session and skip suspended or closed views. SetHostInteractionCallbacks counts the listeners and
// puts those same OnHost functions into the host's table or takes them out, so it has to run again
// whenever a view's listening changes.
CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dictionary) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dictionary);
  return value;
}

// An inactive session counts as none, so callers have a single pointer to test.
std::shared_ptr<cef::HostSession> ActiveSession() {
  std::shared_ptr<cef::HostSession> session = cef::GetCurrentSession();
  return session && session->IsActive() ? session : nullptr;
}

// Used both for sending and for counting listeners, so a suspended view neither gets notices nor
// keeps a host callback installed.
bool Listening(const cef::BrowserView& view) { return view.GetSuspendCount() == 0 && !view.IsClosed(); }

// The descriptor as the page receives it: its serialised form, or 1050 and an empty object.
struct EventInformation {
  int code = 0;
  CefRefPtr<CefDictionaryValue> information;
};
// Does not pass on a conversion failure, and its information is set on return, so callers copy it
// without a null test.
EventInformation Serialise(IBDescriptor descriptor) {
  EventInformation out;
  try {
    out.information = ib::SerializeDescriptor(ib::ActionDescriptorFacade::Wrap(descriptor));
  } catch (...) {
    out.code = kErrorConversionFailed;
    out.information = nullptr;
  }
  // Covers a null result as well as an exception; a null result without an exception keeps code 0.
  if (!out.information) out.information = CefDictionaryValue::Create();
  return out;
}

void SendInteractionNotice(int32_t kind, const char* eventName, CefRefPtr<CefDictionaryValue> information) {
  std::shared_ptr<cef::HostSession> session = ActiveSession();
  if (!session) return;
  session->ForEachBrowserView([&](cef::BrowserView& view) {
    // The first argument is an undefined value here, where host events carry their conversion
    // code.
    if (Listening(view) && view.WantsInteraction(kind))
      view.SendNotification("notifierGroupInteraction", eventName, AsValue(MakeUndefinedValue()),
                            AsValue(information->Copy(false)), true);
    return true;
  });
}

// For functions the host calls directly: an exception must not unwind into the host, so the notice
// is lost silently instead.
template <typename F>
void Swallowing(F f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

void DeliverHostEvent(IBKey eventId, IBDescriptor descriptor, bool universal) {
  // Comes before the session test, so it sees the event even when no view will receive it.
  cef::CloakOnHostEvent(eventId);
  std::shared_ptr<cef::HostSession> session = ActiveSession();
  if (!session) return;
  // Built once, for the first view that wants the event.
  std::string name;
  EventInformation notice;
  bool built = false;
  session->ForEachBrowserView([&](cef::BrowserView& view) {
    if (!Listening(view) || !view.WantsHostEvent(eventId, universal)) return true;
    // With five views of which two subscribe, the descriptor is converted once; with no subscriber
    // it is not converted at all.
    if (!built) {
      name = ib::IDToString(eventId);
      notice = Serialise(descriptor);
      built = true;
    }
    // CefValue::SetDictionary keeps a reference to the dictionary, so every receiving view gets
    // its own copy. Passing false to Copy keeps empty children.
    view.SendNotification("notifierGroupImbrast", name, AsValue(MakeErrorValue(notice.code)),
                          AsValue(notice.information->Copy(false)), true);
    return true;
  });
}

void SendHostEventToView(cef::BrowserView& view, const std::string& group, IBKey eventId,
                         IBDescriptor descriptor) {
  // Neither subscription nor suspension is checked on this path; choosing a view that should get
  // the event is up to the caller.
  cef::CloakOnHostEvent(eventId);
  if (!ActiveSession()) return;
  EventInformation notice = Serialise(descriptor);
  view.SendNotification(group, ib::IDToString(eventId), AsValue(MakeErrorValue(notice.code)),
                        AsValue(notice.information), true);
}

// Not wrapped in Swallowing, unlike the host's callbacks below: a failure reaches the caller.
void NotifyWorkspaceEvent(const std::string& name) {
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  information->SetString("name", name);
  SendInteractionNotice(cef::kInteractionUser, "user", information);
}

void OnHostProgress(const char* title, int32_t phase, int32_t completion) {
  Swallowing([&] {
    static const char* const kPhases[] = {"start", "update", "finish"};
    CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
    information->SetString("title", title ? title : "");
    // Guards the array index: 1 gives "update", while -1 or 3 sends an undefined value as the
    // phase.
    if (phase >= 0 && phase <= 2) {
      information->SetString("phase", kPhases[phase]);
    } else {
      information->SetDictionary("phase", MakeUndefinedValue());
    }
    // Only the low 16 bits are kept: 70000 arrives as 4464 and -1 as 65535.
    information->SetInt("completion", static_cast<uint16_t>(completion));
    SendInteractionNotice(cef::kInteractionProgress, "progress", information);
  });
}

void OnHostText(const char* text) {
  Swallowing([&] {
    CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
    information->SetString("text", text ? text : "");
    // The host's text callback feeds the "error" kind, and the error callback below feeds
    // "options". SetHostInteractionCallbacks counts by the same pairs, so both places must change
    // together.
    SendInteractionNotice(cef::kInteractionError, "error", information);
  });
}

void OnHostError(const char* message) {
  Swallowing([&] {
    CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
    information->SetString("message", message ? message : "");
    SendInteractionNotice(cef::kInteractionOptions, "options", information);
  });
}

void OnHostLocation(double x, double y) {
  Swallowing([&] {
    CefRefPtr<CefDictionaryValue> location = CefDictionaryValue::Create();
    location->SetDouble("x", x);
    location->SetDouble("y", y);
    CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
    // Adding a dictionary to another can transfer its data and invalidate the old reference, so x
    // and y are set beforehand.
    information->SetDictionary("location", location);
    SendInteractionNotice(cef::kInteractionContext, "context", information);
  });
}

void SetHostInteractionCallbacks() {
  std::shared_ptr<cef::HostSession> session = ActiveSession();
  if (!session) return;
  int progress = 0, error = 0, options = 0, context = 0;
  session->ForEachBrowserView([&](cef::BrowserView& view) {
    if (Listening(view)) {
      // Each test adds 0 or 1, giving the number of listening views per kind.
      progress += view.WantsInteraction(cef::kInteractionProgress);
      error += view.WantsInteraction(cef::kInteractionError);
      options += view.WantsInteraction(cef::kInteractionOptions);
      context += view.WantsInteraction(cef::kInteractionContext);
    }
    return true;
  });
  // Each setter rewrites the host's table on its own. If one throws, those after it are not
  // reached and their entries stay as they were.
  SetHostProgressCallback(progress > 0 ? reinterpret_cast<void*>(&OnHostProgress) : nullptr);
  SetHostTextCallback(error > 0 ? reinterpret_cast<void*>(&OnHostText) : nullptr);
  SetHostErrorCallback(options > 0 ? reinterpret_cast<void*>(&OnHostError) : nullptr);
  SetHostLocationCallback(context > 0 ? reinterpret_cast<void*>(&OnHostLocation) : nullptr);
}

void UpdateHostInteractionCallbacks() { Swallowing(SetHostInteractionCallbacks); }

}  // namespace kst
