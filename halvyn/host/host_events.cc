// Host events and workspace notices.
#include "host_events.h"

#include "action_facades.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "host_glue.h"
#include "host_session.h"

namespace kst {
namespace {

CefRefPtr<CefValue> AsValue(CefRefPtr<CefDictionaryValue> dictionary) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dictionary);
  return value;
}

}  // namespace

void DeliverHostEvent(IBKey, IBDescriptor, bool) {}

void SendHostEventToView(cef::BrowserView& view, const std::string& group, IBKey eventId,
                         IBDescriptor descriptor) {
  std::shared_ptr<cef::HostSession> session = cef::GetCurrentSession();
  if (!session || !session->IsActive()) return;
  std::string name = ib::IDToString(eventId);
  int code = 0;
  CefRefPtr<CefDictionaryValue> information;
  try {
    information = ib::SerializeDescriptor(ib::ActionDescriptorFacade::Wrap(descriptor));
  } catch (...) {
    code = kErrorConversionFailed;
  }
  if (!information) information = CefDictionaryValue::Create();
  view.SendNotification(group, name, AsValue(MakeErrorValue(code)), AsValue(information), true);
}

void NotifyWorkspaceEvent(const std::string& name) {
  std::shared_ptr<cef::HostSession> session = cef::GetCurrentSession();
  if (!session || !session->IsActive()) return;
  session->ForEachBrowserView([&](cef::BrowserView& view) {
    if (view.GetSuspendCount() == 0) {
      CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
      information->SetString("name", name);
      view.SendNotification("notifierGroupInteraction", "user", AsValue(MakeUndefinedValue()),
                            AsValue(information), true);
    }
    return true;
  });
}

}  // namespace kst
