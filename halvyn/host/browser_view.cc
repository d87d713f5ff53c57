// The spine's part of a browser view: pending requests, notifier groups, notifications.
#include "browser_view.h"

#include <algorithm>

#include "cef_pump.h"
#include "error_codes.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_session.h"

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

void BrowserView::Suspend(bool suspend) {
  if (suspend) {
    ++suspendCount_;
  } else if (suspendCount_ > 0) {
    --suspendCount_;
  }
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
