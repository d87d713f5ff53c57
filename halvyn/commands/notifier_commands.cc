// ksSetNotifier and ksSendNotification: a page's subscriptions and its notifications to other pages.
// Both act at once and return no command.
#include <algorithm>
#include <iterator>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_events.h"
#include "host_session.h"

namespace kst::cef {
namespace {

// Groups whose notices come only from the plug-in and the host.
constexpr const char* kReservedGroups[] = {"notifierGroupImbrast", "notifierGroupOS",
                                           "notifierGroupMenu",    "notifierGroupInteraction",
                                           "notifierGroupTouch",   "notifierGroupDirect"};

// The match is exact and case-sensitive: "notifierGroupOS" is reserved, while "notifiergroupos" or
// a name with a trailing space is not.
bool IsReservedGroup(const std::string& group) {
  return std::any_of(std::begin(kReservedGroups), std::end(kReservedGroups),
                     [&](const char* reserved) { return group == reserved; });
}

class SetNotifier : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "ksSetNotifier"; }
  std::shared_ptr<Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_STRING, VTYPE_BOOL};
    CheckArgumentTypes(arguments, kTypes, 3);
    // The name sits at index 1 here, behind the dictionary, whereas ksSendNotification takes it at
    // index 0.
    std::string group = arguments.GetString(1).ToString();
    if (group.empty()) ThrowError("Empty group name in setNotifier", kErrorIncorrectArguments);
    view.SetNotifier(group, arguments.GetDictionary(0), arguments.GetBool(2));
    // Reached on each request that passes the checks above, whatever the group and whatever the
    // flag, and only after the view has been given its new subscription.
    SetHostInteractionCallbacks();
    return nullptr;
  }
};

class SendNotification : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "ksSendNotification"; }
  std::shared_ptr<Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_STRING, VTYPE_STRING, VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 4);
    std::string group = arguments.GetString(0).ToString();
    // A page must not pose as the host or the plug-in towards other pages.
    if (IsReservedGroup(group))
      ThrowError("The notifier group " + group + " is reserved and cannot be sent to",
                 kErrorIncorrectArguments);
    std::string eventName = arguments.GetString(1).ToString();
    CefRefPtr<CefDictionaryValue> information = arguments.GetDictionary(2).Get();
    // The arguments are checked before the session, so a malformed request throws even when
    // nothing could be delivered. A well-formed one without an active session is dropped silently,
    // and the sender is not told.
    std::shared_ptr<HostSession> session = GetCurrentSession();
    if (!session || !session->IsActive()) return nullptr;
    session->ForEachBrowserView([&](BrowserView& target) {
      // The sending view is not left out, so a page subscribed to its own group is a target too. A
      // view with a non-zero suspend count is skipped and nothing is queued for it here, so it
      // misses this notification.
      if (target.GetSuspendCount() == 0 && target.IsSubscribed(group)) {
        // The subscriber gets an error value and a data value. A page's notification carries no
        // error, so the first is filled with the undefined value.
        CefRefPtr<CefValue> error = CefValue::Create();
        error->SetDictionary(MakeUndefinedValue());
        CefRefPtr<CefValue> copy = CefValue::Create();
        // Each target gets its own copy, so no two deliveries share one dictionary. Passing false
        // keeps empty nested dictionaries and lists, which Copy(true) would strip.
        copy->SetDictionary(information->Copy(false));
        target.SendNotification(group, eventName, error, copy, false);
      }
      return true;
    });
    return nullptr;
  }
};

}  // namespace

// SetNotifier and SendNotification live in the unnamed namespace, so other source files can reach
// them only through these two factories.
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetNotifierHandler() {
  return MakeHandler<SetNotifier>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSendNotificationHandler() {
  return MakeHandler<SendNotification>();
}

}  // namespace kst::cef
