// kst::cef::BrowserView: what the spine needs of a panel's browser view (reply sending, pending
// asynchronous requests, suspension, notifier groups, the panel-facing state). The CEF-backed view
// derives from it and overrides the operations that reach the browser. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "action_facades.h"
#include "cef_base.h"
#include "cef_browser.h"
#include "cef_context_menu_handler.h"
#include "cef_process_message.h"
#include "cef_values.h"

class CheckedCefDictionary;

namespace kst::cef {

class ExecutionContext;

// One host-event subscription of a view in "notifierGroupImbrast"; the id 'All ' stands for every
// event of the same universal flag.
struct HostEventKey {
  uint32_t eventId = 0;
  bool universal = false;
  auto operator<=>(const HostEventKey&) const = default;
};
inline constexpr uint32_t kAllHostEvents = 0x416C6C20;  // 'All '

// Interaction notice kinds a view may listen to ("notificationKind" bits).
enum InteractionKind : int32_t {
  kInteractionProgress = 1,
  kInteractionError = 2,
  kInteractionOptions = 4,
  kInteractionContext = 8,
  kInteractionUser = 16,
};

class BrowserView : public virtual CefBase {
 public:
  // The host's handler of direct messages from the page and its data.
  using HostMessageProc = void*;
  using VisibilityHook = void*;

  // Sends a message to the renderer of the view's browser; false when it could not be sent.
  virtual bool SendProcessMessage(CefRefPtr<CefProcessMessage> message) = 0;
  virtual bool IsInWindowProcedure() const { return false; }

  // ---- requests of the page ----
  void AddPendingContext(const std::shared_ptr<ExecutionContext>& context);
  void RemovePendingContext(const ExecutionContext* context);
  // Cancels every pending request (the view is being detached).
  void CancelPendingContexts();
  size_t PendingContextCount() const { return pending_.size(); }
  bool IsClosed() const { return closed_; }
  void MarkClosed();

  // ---- notifications ----
  void SetNotifier(const std::string& group, bool subscribe);
  // The page's subscription with its options: "events" (strings, or {"event", "universal"}; absent
  // means every ordinary event) for "notifierGroupImbrast", "notificationKind" bits for
  // "notifierGroupInteraction". A malformed "events" list is a require failure.
  void SetNotifier(const std::string& group, const CheckedCefDictionary& options, bool enabled);
  // Subscribed to the event itself or to 'All ' with the same universal flag.
  bool WantsHostEvent(uint32_t eventId, bool universal) const;
  bool WantsInteraction(int32_t kind) const;
  const std::set<HostEventKey>& GetHostEventKeys() const { return hostEventKeys_; }
  bool IsSubscribed(const std::string& group) const { return groups_.count(group) > 0; }
  // Sends "kstInvokeNotifier" [group, error, name, information] when the view is not suspended,
  // subscribes the group and a host session is active; pumpNow pumps CEF once with commands held.
  void SendNotification(const std::string& group, const std::string& eventName, CefRefPtr<CefValue> error,
                        CefRefPtr<CefValue> information, bool pumpNow);

  // ---- suspension ----
  virtual void Suspend(bool suspend);
  int32_t GetSuspendCount() const { return suspendCount_; }

  // ---- what the host and the panel registry ask of the view ----
  virtual void SetPanelId(int32_t id) { panelId_ = id; }
  int32_t GetPanelId() const { return panelId_; }
  virtual void SetHostMessageHandler(HostMessageProc handler, void* data);
  HostMessageProc GetHostMessageHandler() const { return hostMessageHandler_; }
  // The answer of the host's message handler (owned), or an empty descriptor without a handler.
  ib::ActionDescriptorFacade SendDirectMessageToHost(IBKey messageId,
                                                     const ib::ActionDescriptorFacade& descriptor);
  virtual void SetVisible(bool visible) { visible_ = visible; }
  virtual bool GetRequestedVisible() const { return visible_; }
  virtual void SetVisibilityHook(VisibilityHook hook) { visibilityHook_ = hook; }
  virtual void SetPointerPropagationMode(int32_t mode) { pointerMode_ = mode; }
  int32_t GetPointerPropagationMode() const { return pointerMode_; }
  virtual void WasResized() {}
  virtual void SetFocus(int32_t how) {}
  virtual bool IsFocused() const { return false; }
  virtual void DiscardRenderedContent() {}
  virtual std::string GetUrl() const { return url_; }
  virtual void LoadUrl(const std::string& url) { url_ = url; }
  virtual void* GetWindowHandle() const { return nullptr; }
  virtual bool IsQueueingDirectEvents() const { return false; }
  virtual void QueueDirectEvent(int32_t panelId, uint32_t eventId, void* descriptor) {}
  virtual void RefreshScreenInfo() {}
  virtual void SendBoundsUpdate() {}

  // ---- the engine's callbacks for the view's browser, routed by the client handler ----
  virtual CefRefPtr<CefBrowser> GetBrowser() const { return nullptr; }
  virtual void OnLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) {}
  virtual void OnLoadStart(CefRefPtr<CefFrame> frame) {}
  virtual void OnLoadEnd(CefRefPtr<CefFrame> frame, int status) {}
  // Geometry for a windowless browser, in DIP; false leaves the engine's default.
  virtual bool GetViewRect(CefRect& rect) { return false; }
  virtual bool GetRootScreenRect(CefRect& rect) { return false; }
  virtual bool GetScreenInfo(CefScreenInfo& info) { return false; }
  virtual bool ViewToScreen(int viewX, int viewY, int& screenX, int& screenY) { return false; }
  virtual void OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                       int height) {}
  virtual void OnTooltip(const std::string& text) {}
  // The view's own context-menu preparation and commands; false leaves them to the client handler.
  virtual bool PrepareContextMenu(CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    return false;
  }
  virtual bool HandleContextMenuCommand(int commandId, CefRefPtr<CefContextMenuParams> params) {
    return false;
  }
  // The client handler closes: pending requests end and the browser closes.
  virtual void Detach() { CancelPendingContexts(); }

 protected:
  BrowserView() = default;
  ~BrowserView() override;

 private:
  std::vector<std::shared_ptr<ExecutionContext>> pending_;
  std::set<std::string> groups_;
  std::set<HostEventKey> hostEventKeys_;
  int32_t interactionKinds_ = 0;
  bool closed_ = false;
  int32_t suspendCount_ = 0;
  int32_t panelId_ = 0;
  HostMessageProc hostMessageHandler_ = nullptr;
  void* hostMessageData_ = nullptr;
  VisibilityHook visibilityHook_ = nullptr;
  bool visible_ = false;
  int32_t pointerMode_ = 0;
  std::string url_;
};

}  // namespace kst::cef
