// kst::cef::BrowserView: one hosted panel. It holds the panel's browser, URL, scale, visibility,
// suspension, owner, the page's subscriptions, cloaking state and the requests in flight. Platform
// work (window, focus, painting, hit testing) is left to the platform's form through the virtual
// operations below; the base keeps every rule that does not depend on a window. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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
#include "input_propagation.h"
#include "json_value.h"
#include "norvik/geometry.h"
#include "subscribed_groups.h"

class CheckedCefDictionary;

namespace kst::cef {

class BrowserViewOwner;
class ClientHandler;
class Command;
class ExecutionContext;
struct BrowserViewRequest;

// One host-event subscription of a view in "notifierGroupImbrast"; the id 'All ' stands for every
// event of the same universal (extended) flag.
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

// Direct host messages kept until the page listens; older ones are dropped beyond this.
inline constexpr size_t kMaxQueuedDirectEvents = 256;

// The DIP-to-pixel factor of a view.
class BrowserViewScaler {
 public:
  explicit BrowserViewScaler(double s = 1.0) : scale(s) {}
  norvik::Point<double> PointToDip(const norvik::Point<double>& pixels) const;
  norvik::Point<double> PointToPixels(const norvik::Point<double>& dip) const;
  double scale;
};

// The last frame of a windowed view, one 32-bit BGRA value per pixel, row by row.
struct HitTestMask {
  norvik::Point<double> origin;
  norvik::Size<double> size;
  std::vector<uint32_t> pixels;
};

struct KeyboardFocusState {
  bool isFocused = false;
  bool isEditable = false;
  bool operator==(const KeyboardFocusState&) const = default;
};

// One direct host message waiting for the page.
struct DirectEvent {
  int32_t panelId = 0;
  uint32_t eventId = 0;
  std::shared_ptr<ib::ActionDescriptorFacade> descriptor;
};

class BrowserView : public virtual CefBase, public BrowserViewScaler {
 public:
  class VisibilityManager;

  // The host's handler of direct messages from the page: (message id, descriptor, reply out, user
  // data, 0); and its visibility hook: (panel id, requested 0 or 1, in-out answer).
  using HostMessageProc = void*;
  using VisibilityHook = void*;

  // ---- access ----
  // Empty once closed.
  virtual CefRefPtr<CefBrowser> GetBrowser() const;
  CefRefPtr<CefBrowserHost> GetBrowserHost() const;
  bool IsBrowser(CefRefPtr<CefBrowser> browser) const;
  bool IsWindowRenderingDisabled() const;
  bool IsOffscreen() const { return offscreen_; }
  // Sends a message to the renderer of the view's browser; false when it could not be sent.
  virtual bool SendProcessMessage(CefRefPtr<CefProcessMessage> message);
  std::shared_ptr<BrowserViewOwner> GetOwner() const { return owner_.lock(); }
  void SetOwner(std::weak_ptr<BrowserViewOwner> owner) { owner_ = std::move(owner); }
  virtual std::string GetUrl() const { return url_; }
  void SetFeatureFlags(ib::json::JsonValue::Object flags) { featureFlags_ = std::move(flags); }
  const ib::json::JsonValue::Object& GetFeatureFlags() const { return featureFlags_; }
  // 0: the application frame's panel; 1: a panel in a host widget.
  void SetHostedInWidget(int32_t value) { hostedInWidget_ = value; }
  int32_t GetHostedInWidget() const { return hostedInWidget_; }
  int32_t GetKind() const { return kind_; }

  // ---- the platform's operations ----
  virtual void DiscardRenderedContent() {}
  virtual void Invalidate() {}
  virtual void WasResized();
  // Hides the view, cancels its requests and closes its browser; once only.
  virtual void Detach();
  virtual void SynthesizeMouseDown(const norvik::Point<double>& point, uint32_t flags) {}
  // The point is in client pixels of the panel window.
  virtual bool HitTest(const norvik::Point<double>& pixels) const;
  virtual void RenderOffscreen(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
                               const norvik::Size<int>& size) {}
  // The panel window's rectangle on the screen, in pixels.
  virtual norvik::Rect<int> GetWindowBounds() const { return norvik::Rect<int>(); }
  virtual bool ViewToScreen(int viewX, int viewY, int& screenX, int& screenY) { return false; }
  virtual void* GetWindowHandle() const { return nullptr; }
  // how: 0 page asked, 3 host asked; the platform gives the panel window the keyboard focus.
  virtual void SetFocus(int32_t how) {}
  // The External UI suite's view hook with this view.
  virtual intptr_t CallHostViewHook(intptr_t a, intptr_t b, intptr_t c);
  virtual bool HasFocus() const { return focused_; }
  virtual void SetKeyboardFocusState(const KeyboardFocusState& state);
  virtual void OnKeyboardFocusStateChanged(const KeyboardFocusState& old);
  virtual bool IsInWindowProcedure() const { return false; }
  virtual bool IsNotSlateMode() const { return true; }
  virtual void OnSharedPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
                             int width, int height);
  virtual void OnLoadEnd(CefRefPtr<CefFrame> frame, int status) {}
  virtual void OnLoadStart(CefRefPtr<CefFrame> frame);
  virtual void OnLoadingStateChange(bool loading, bool canGoBack, bool canGoForward);
  virtual void OnTakeFocus(bool next) {}
  virtual void OnGotFocus() {}
  virtual bool OnSetFocus(int source) { return false; }
  virtual void OnBeforeClose();
  // Geometry for a windowless browser, in DIP; false leaves the engine's default.
  virtual bool GetRootScreenRect(CefRect& rect) { return false; }
  virtual bool GetViewRect(CefRect& rect) { return false; }
  virtual bool GetScreenInfo(CefScreenInfo& info) { return false; }
  virtual void OnPopupShow(bool show) {}
  virtual void OnPopupSize(const CefRect& rect) {}
  virtual void OnCursorChange(void* cursor) {}
  virtual bool StartDragging(void* dragData, int allowedOperations, int x, int y) { return false; }
  virtual void UpdateDragCursor(int operation) {}
  virtual void OnClientNotice() {}
  virtual void OnWindowCreated() {}
  virtual void OnSuspendChanged(bool suspended, bool wasSuspended);
  virtual void OnVisibilityChanged(bool visible);
  virtual void UpdateWindow() {}

  // ---- loading ----
  // Same URL: nothing. A new URL re-arms direct-event queueing and loads unless suspended.
  virtual void LoadUrl(const std::string& url);
  // While a load runs only the latest URL waits; it is queued as a command once loading stops.
  void LoadUrlNow(const std::string& url);
  bool IsLoading() const { return loading_; }
  bool HasDeferredLoad() const { return deferredLoad_ != nullptr; }
  std::string GetDeferredUrl() const;
  // A main-frame load failed: it will not finish.
  virtual void OnLoadError(CefRefPtr<CefFrame> frame, int errorCode);
  // The renderer ended: a load in progress will not finish.
  void OnRenderProcessTerminated();

  // ---- suspension (clamped at 0: an unbalanced resume is ignored) ----
  virtual void Suspend(bool suspend);
  int32_t GetSuspendCount() const { return suspendCount_; }
  bool IsSuspended() const { return suspendCount_ > 0; }

  // ---- host hooks ----
  virtual void SetPanelId(int32_t id);
  int32_t GetPanelId() const { return panelId_; }
  virtual void SetHostMessageHandler(HostMessageProc handler, void* data);
  HostMessageProc GetHostMessageHandler() const { return hostMessageHandler_; }
  // The answer of the host's message handler (owned), or an empty descriptor without a handler.
  ib::ActionDescriptorFacade SendDirectMessageToHost(IBKey messageId,
                                                     const ib::ActionDescriptorFacade& descriptor);
  virtual void SetVisibilityHook(VisibilityHook hook) { visibilityHook_ = hook; }
  VisibilityHook GetVisibilityHook() const { return visibilityHook_; }

  // ---- requests in flight ----
  void AddPendingContext(const std::shared_ptr<ExecutionContext>& context);
  void RemovePendingContext(const ExecutionContext* context);
  void CancelPendingContexts();
  size_t PendingContextCount() const { return pending_.size(); }

  // ---- focus ----
  void SetFocused(bool focused);
  virtual bool IsFocused() const { return focused_; }
  bool CheckSetFocus(int source);
  const KeyboardFocusState& GetKeyboardFocusState() const { return keyboardFocusState_; }
  void MarkPendingActivation() { pendingActivation_ = true; }
  void ClearPendingActivation() { pendingActivation_ = false; }
  bool HasPendingActivation() const { return pendingActivation_; }
  bool IsProgrammaticLoad() const { return programmaticLoad_; }

  // ---- context menu ----
  // The view's own context-menu preparation and commands; false leaves them to the client handler.
  virtual bool PrepareContextMenu(CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
    return false;
  }
  virtual bool HandleContextMenuCommand(int commandId, CefRefPtr<CefContextMenuParams> params) {
    return false;
  }

  // ---- painting, screen, pointer ----
  virtual void OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                       int height);
  bool RedrawIfDue();
  void MarkRedrawn();
  bool NeedsRedraw() const { return needsRedraw_; }
  void InvalidateBrowser(int elementType);
  bool OnScreenInfoRequested(CefScreenInfo& info);
  virtual void RefreshScreenInfo();
  const HitTestMask* GetHitTestMask() const { return hitTestMask_.get(); }
  // The engine's tooltip text: shown below and right of the last pointer position.
  virtual void OnTooltip(const std::string& text) { ShowTooltip(text); }
  void ShowTooltip(const std::string& text);
  // Leaving hides the tooltip; the position is remembered for the next tooltip either way.
  void SendMouseMove(const CefMouseEvent& event, bool leaving);
  bool IsPaintingPopup() const { return paintingPopup_; }
  void SetPaintingPopup(bool painting) { paintingPopup_ = painting; }
  int32_t& SynthesizingMouseDown() { return synthesizingMouseDown_; }
  int32_t GetSynthesizingMouseDown() const { return synthesizingMouseDown_; }

  // ---- visibility and cloaking ----
  virtual void SetVisible(bool visible);
  // The visibility hook may refuse or force the request; answers the visibility after the hook.
  bool RequestVisible(bool visible);
  virtual bool GetRequestedVisible() const { return requestedVisible_; }
  bool IsEffectivelyVisible() const { return effectiveVisible_; }
  void ApplyVisibility();
  void SetCloakingRects(std::vector<norvik::Rect<double>>& rects);
  void Cloak();
  void Uncloak();
  bool IsCloaked() const { return cloaked_; }
  const std::vector<norvik::Rect<double>>& GetActiveCloakingRects() const;
  void SetKeepCloakOnPaint(int32_t keep) { keepCloakOnPaint_ = keep; }
  // Cloaked areas drawn visibly (opaque red) instead of transparent, for the page's developer.
  void SetCloakingDebug(bool debug) { cloakDebug_ = debug; }
  bool GetCloakingDebug() const { return cloakDebug_; }
  int32_t GetKeepCloakOnPaint() const { return keepCloakOnPaint_; }

  // ---- input propagation: the page's modes and rule lists ----
  virtual void SetPointerPropagationMode(int32_t mode) { propagation_.SetPointerPropagationMode(mode); }
  int32_t GetPointerPropagationMode() const { return propagation_.GetPointerPropagationMode(); }
  virtual void SetKeyboardPropagationMode(int32_t mode) { propagation_.SetKeyboardPropagationMode(mode); }
  int32_t GetKeyboardPropagationMode() const { return propagation_.GetKeyboardPropagationMode(); }
  int32_t GetPointerDefaultAction() const { return propagation_.GetPointerPolicy().defaultAction; }
  int32_t GetKeyboardDefaultAction() const { return propagation_.GetKeyboardPolicy().defaultAction; }
  // The view takes the rules; the caller's vector receives the old ones.
  void SetPointerEventPropagationPolicy(std::vector<PointerPolicyRule>& rules) {
    propagation_.SetPointerEventPropagationPolicy(rules);
  }
  void SetKeyboardEventPropagationPolicy(std::vector<KeyboardPolicyRule>& rules) {
    propagation_.SetKeyboardEventPropagationPolicy(rules);
  }
  const InputPropagation& GetInputPropagation() const { return propagation_; }
  // Listeners told at every main-frame load start, so page-owned input rules go with the page.
  void AddPageResetListener(std::function<void(BrowserView&)> listener);

  // ---- notifications ----
  void SetNotifier(const std::string& group, bool subscribe);
  // The page's subscription with its options: "events" (strings, or {"event", "universal"}; absent
  // means every ordinary event) for "notifierGroupImbrast", "notificationKind" bits for
  // "notifierGroupInteraction". A malformed option is a require failure that changes nothing.
  void SetNotifier(const std::string& group, const CheckedCefDictionary& options, bool enabled);
  // Subscribed to the event itself or to 'All ' with the same universal flag.
  bool WantsHostEvent(uint32_t eventId, bool universal) const;
  bool WantsInteraction(int32_t kind) const;
  const std::set<HostEventKey>& GetHostEventKeys() const { return hostEventKeys_; }
  bool IsSubscribed(const std::string& group) const;
  // In the order the page subscribed them.
  std::vector<std::string> GetSubscribedGroups() const { return subscribedGroups_.InOrder(); }
  const SubscribedGroups& GetSubscriptions() const { return subscribedGroups_; }
  bool IsTouchSubscribed() const { return touchSubscribed_; }
  // Sends "kstInvokeNotifier" [group, error, name, information] when the view is not suspended,
  // subscribes the group and a host session is active; pumpNow pumps CEF once with commands held.
  void SendNotification(const std::string& group, const std::string& eventName, CefRefPtr<CefValue> error,
                        CefRefPtr<CefValue> information, bool pumpNow);
  void NotifyOS(const std::string& eventName, CefRefPtr<CefDictionaryValue> information, bool pumpNow);
  void NotifyActivation(bool active);
  void NotifyKeyboardFocusChanged(bool focused);
  // Flags-changed notices (kind 4) with unchanged modifiers are sent once.
  void NotifyExternalKeyEvent(int32_t kind, uint32_t modifiers, int32_t keyCode, const std::string& keyText);
  // kind: 1 down, 7 right down, 6 move, 5 wheel; location in panel-window pixels.
  void NotifyExternalMouseEvent(int32_t kind, uint32_t modifiers, const norvik::Point<double>& location,
                                int32_t clickCount, CefRefPtr<CefDictionaryValue> information);
  virtual bool IsQueueingDirectEvents() const { return queueDirectEvents_; }
  virtual void QueueDirectEvent(int32_t panelId, uint32_t eventId, void* descriptor);
  void FlushDirectEvents();
  void ClearDirectEvents();
  size_t QueuedDirectEventCount() const { return directEventQueue_.size(); }
  // "browserBoundsUpdated" with the owner's window bounds; nothing without an owner.
  virtual void SendBoundsUpdate();
  void SendFeatureFlags();

  bool IsClosed() const { return closed_; }
  // The browser closed: the view counts as closed from now on.
  void MarkClosed();

 protected:
  BrowserView();
  BrowserView(CefRefPtr<CefBrowser> browser, std::weak_ptr<BrowserViewOwner> owner, int32_t kind,
              std::string url, double scale);
  ~BrowserView() override;
  // For forms that make their browser after the view.
  void AdoptBrowser(CefRefPtr<CefBrowser> browser);
  void SetUrlOnly(const std::string& url) { url_ = url; }
  void ShowOrHide(bool visible);

 private:
  friend class BrowserViewTestAccess;
  void ResetPageState();

  std::vector<DirectEvent> directEventQueue_;
  CefRefPtr<CefBrowser> browser_;
  std::weak_ptr<BrowserViewOwner> owner_;
  std::string url_;
  bool offscreen_ = true;
  ib::json::JsonValue::Object featureFlags_;
  CefScreenInfo screenInfo_{};
  int32_t hostedInWidget_ = 1;
  int32_t kind_ = 0;
  bool paintingPopup_ = false;
  bool needsRedraw_ = false;
  double lastRedrawTime_ = -1.0;
  bool requestedVisible_ = false;
  bool closed_ = false;
  int32_t suspendCount_ = 0;
  bool effectiveVisible_ = false;
  InputPropagation propagation_;
  int32_t synthesizingMouseDown_ = 0;
  KeyboardFocusState keyboardFocusState_;
  int32_t lastKeyFlagsKind_ = 0;
  uint32_t lastKeyFlagsModifiers_ = 0;
  bool pendingActivation_ = false;
  SubscribedGroups subscribedGroups_;
  bool touchSubscribed_ = false;
  int32_t interactionKinds_ = 0;
  std::set<HostEventKey> hostEventKeys_;
  bool queueDirectEvents_ = true;
  HostMessageProc hostMessageHandler_ = nullptr;
  void* hostMessageData_ = nullptr;
  int32_t panelId_ = 0;
  VisibilityHook visibilityHook_ = nullptr;
  std::vector<norvik::Rect<double>> cloakingRects_;
  int32_t keepCloakOnPaint_ = 1;
  bool cloaked_ = false;
  bool cloakDebug_ = false;
  std::deque<std::shared_ptr<ExecutionContext>> pending_;
  bool loading_ = false;
  bool programmaticLoad_ = false;
  std::shared_ptr<Command> deferredLoad_;
  bool deferredLoadQueued_ = false;
  std::unique_ptr<HitTestMask> hitTestMask_;
  bool focused_ = false;
  std::vector<std::function<void(BrowserView&)>> pageResetListeners_;
};

// Makes the platform's view for a request; the client handler uses it when one is installed.
using BrowserViewMaker = std::function<CefRefPtr<BrowserView>(CefRefPtr<ClientHandler> handler,
                                                              const BrowserViewRequest& request)>;
void SetBrowserViewMaker(BrowserViewMaker maker);
const BrowserViewMaker& GetBrowserViewMaker();

// Registers with the host exactly the union of the host-event keys of the open, unsuspended views,
// and records exactly what the host accepted. Nothing without an active session.
void SyncHostEventNotifiers();
// What is registered with the host now.
const std::set<HostEventKey>& GetRegisteredHostEventKeys();
// Plug-in shutdown: every registration is removed.
void UnregisterHostEventNotifiers();

// Input outside the panels, told to every open, unsuspended view of the session (nothing without
// one). The screen point is converted to each view's panel-window client pixels.
void NotifyExternalMouseEventToAll(int32_t kind, uint32_t modifiers, const norvik::Point<int>& screenPoint,
                                   int32_t clickCount);
void NotifyExternalKeyEventToAll(int32_t kind, uint32_t modifiers, int32_t keyCode,
                                 const std::string& keyText);
// A touch notice in "notifierGroupTouch", pumped at once.
void NotifyTouch(BrowserView& view, const std::string& eventName, CefRefPtr<CefDictionaryValue> information);

// Cloaking of the application frame's panel while listed host events run.
void SetCloakEventIds(std::vector<uint32_t>& ids);
void CloakOnHostEvent(uint32_t eventId);
void UncloakAfterPaint();

// The runtime's own conversions.
norvik::Rect<double> CefRectToRect(const CefRect& rect);
norvik::Point<int> ToIntPoint(const norvik::Point<double>& point);
norvik::Size<int> ToIntSize(const norvik::Size<double>& size);
norvik::Point<int> UnpackPoint(int64_t packed);

}  // namespace kst::cef
