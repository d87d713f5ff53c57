// The spine's part of a browser view: pending requests, notifier groups, notifications.
#include "browser_view.h"

#include <algorithm>

#include "cef_pump.h"
#include "checked_cef_values.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_events.h"
#include "host_session.h"
#include "norvik/exception.h"

namespace kst::cef {

BrowserView::~BrowserView() = default;

void BrowserView::AddPendingContext(const std::shared_ptr<ExecutionContext>& context) {
  if (context && std::find(pending_.begin(), pending_.end(), context) == pending_.end())
    pending_.push_back(context);
}

void BrowserView::RemovePendingContext(const ExecutionContext* context) {
  pending_.erase(
      std::remove_if(pending_.begin(), pending_.end(), [context](auto& c) { return c.get() == context; }),
      pending_.end());
}

void BrowserView::CancelPendingContexts() {
  std::vector<std::shared_ptr<ExecutionContext>> pending = std::move(pending_);
  pending_.clear();
  for (auto& context : pending) context->Cancel();
}

void BrowserView::SetNotifier(const std::string& group, bool subscribe) {
  if (subscribe) {
    groups_.insert(group);
  } else {
    groups_.erase(group);
  }
}

void BrowserView::SetNotifier(const std::string& group, const CheckedCefDictionary& options, bool enabled) {
  if (!enabled) {
    if (!IsSubscribed(group)) return;
    groups_.erase(group);
    if (group == "notifierGroupImbrast") hostEventKeys_.clear();
    if (group == "notifierGroupInteraction") interactionKinds_ = 0;
    return;
  }
  if (group == "notifierGroupImbrast") {
    std::set<HostEventKey> keys;
    if (!options.HasKey("events")) {
      keys.insert({kAllHostEvents, false});
    } else {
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
    }
    hostEventKeys_ = std::move(keys);
  } else if (group == "notifierGroupInteraction") {
    interactionKinds_ = options.HasKey("notificationKind") ? options.GetInt("notificationKind") & 31 : 0;
  }
  groups_.insert(group);
}

bool BrowserView::WantsHostEvent(uint32_t eventId, bool universal) const {
  return IsSubscribed("notifierGroupImbrast") &&
         (hostEventKeys_.count({eventId, universal}) || hostEventKeys_.count({kAllHostEvents, universal}));
}

bool BrowserView::WantsInteraction(int32_t kind) const {
  return IsSubscribed("notifierGroupInteraction") && (interactionKinds_ & kind) != 0;
}

void BrowserView::MarkClosed() {
  if (closed_) return;
  closed_ = true;
  UpdateHostInteractionCallbacks();
}

void BrowserView::Suspend(bool suspend) {
  int32_t before = suspendCount_;
  if (suspend) {
    ++suspendCount_;
  } else if (suspendCount_ > 0) {
    --suspendCount_;
  }
  // A suspended view hears no notices, so the host may show its own dialogs again.
  if ((before > 0) != (suspendCount_ > 0)) UpdateHostInteractionCallbacks();
}

ib::ActionDescriptorFacade BrowserView::SendDirectMessageToHost(
    IBKey messageId, const ib::ActionDescriptorFacade& descriptor) {
  if (!hostMessageHandler_) return ib::ActionDescriptorFacade();
  using Handler = IBErr (*)(IBKey, IBDescriptor, IBDescriptor*, void*, int32_t);
  IBDescriptor reply = nullptr;
  reinterpret_cast<Handler>(hostMessageHandler_)(messageId, descriptor.Get(), &reply, hostMessageData_, 0);
  return ib::ActionDescriptorFacade::FromHandle(reply);
}

void BrowserView::SetHostMessageHandler(HostMessageProc handler, void* data) {
  hostMessageHandler_ = handler;
  hostMessageData_ = data;
}

void BrowserView::SendNotification(const std::string& group, const std::string& eventName,
                                   CefRefPtr<CefValue> error, CefRefPtr<CefValue> information, bool pumpNow) {
  if (suspendCount_ > 0 || !IsSubscribed(group)) return;
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session || !session->IsActive()) return;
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
    PumpCef(1, 0);
  }
}

}  // namespace kst::cef
