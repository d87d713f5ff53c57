// The platform-independent browser view: creation, loading, suspension, focus, painting, screen
// information, visibility, cloaking and its end.
#include "browser_view.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "browser_view_owner.h"
#include "cef_pump.h"
#include "cef_runtime.h"
#include "client_handler.h"
#include "descriptor_json.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_events.h"
#include "host_glue.h"
#include "host_session.h"
#include "imbrast/ib_suites.h"
#include "norvik/exception.h"
#include "norvik/strings.h"
#include "norvik/tooltip_manager.h"
#include "plugin_log.h"
#include "plugin_state.h"
#include "settings.h"
#include "visibility_manager.h"

namespace kst::cef {
namespace {

// The queued load of the latest URL asked for while a load ran.
class DeferredLoadUrlCommand : public Command {
 public:
  // Created by LoadUrlNow when a load is already running, and queued by OnLoadingStateChange once
  // that load has ended.
  explicit DeferredLoadUrlCommand(std::string url) : Command(kSynchronous), url_(std::move(url)) {}
  bool IsReady() override { return true; }
  bool CanExecuteWhileModal() override { return true; }
  void Execute(BrowserView& view, CefArgumentList&) override {
    // A view suspended meanwhile shows the default page; the URL it keeps loads on resume.
    if (view.IsSuspended() && url_ != GetDefaultPageUrl()) return;
    view.LoadUrlNow(url_);
  }
  // Retargets the one waiting command. If B and then C are asked for while A loads, only C is
  // loaded afterwards.
  void SetUrl(std::string url) { url_ = std::move(url); }
  const std::string& GetUrl() const { return url_; }

 private:
  std::string url_;
};

// Null for a missing session as well as an inactive one, so callers need a single test.
std::shared_ptr<HostSession> ActiveSession() {
  std::shared_ptr<HostSession> session = GetCurrentSession();
  return session && session->IsActive() ? session : nullptr;
}

template <typename F>
void Quietly(F f) {
  try {
    f();
  } catch (...) {
  }
}

BrowserViewMaker& Maker() {
  static BrowserViewMaker maker;
  return maker;
}

// One list for the process, not one per view: the latest SetCloakEventIds call decides for all
// main panels.
std::vector<uint32_t>& CloakEventIds() {
  static std::vector<uint32_t> ids;
  return ids;
}

bool SameScreenInfo(const CefScreenInfo& a, const CefScreenInfo& b) {
  return a.device_scale_factor == b.device_scale_factor && a.depth == b.depth &&
         a.depth_per_component == b.depth_per_component && a.is_monochrome == b.is_monochrome &&
         a.rect == b.rect && a.available_rect == b.available_rect;
}

}  // namespace

// ---- conversions ----

norvik::Point<double> BrowserViewScaler::PointToDip(const norvik::Point<double>& pixels) const {
  // A scale that is zero, negative, infinite or not a number counts as 1, which keeps the division
  // below from producing useless coordinates. At scale 1.5, pixel 150 becomes 100.
  double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
  return norvik::Point<double>(pixels.x / s, pixels.y / s);
}

norvik::Point<double> BrowserViewScaler::PointToPixels(const norvik::Point<double>& dip) const {
  double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
  return norvik::Point<double>(dip.x * s, dip.y * s);
}

norvik::Rect<double> CefRectToRect(const CefRect& rect) {
  return norvik::Rect<double>(rect.x, rect.y, rect.width, rect.height);
}

namespace {
// Converting an out-of-range double to int is undefined in C++, so NaN becomes 0 and values beyond
// either end are held at the limit. In between the fraction is dropped: 7.9 gives 7 and -7.9 gives
// -7.
int TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
}  // namespace

norvik::Point<int> ToIntPoint(const norvik::Point<double>& point) {
  return norvik::Point<int>(TruncateToInt(point.x), TruncateToInt(point.y));
}

norvik::Size<int> ToIntSize(const norvik::Size<double>& size) {
  return norvik::Size<int>(TruncateToInt(size.width), TruncateToInt(size.height));
}

// The low 32 bits hold x and the high 32 bits y. Each half goes through uint32_t to int32_t so
// that negative coordinates keep their sign: 0xFFFFFFFF00000005 gives x = 5 and y = -1.
norvik::Point<int> UnpackPoint(int64_t packed) {
  uint64_t bits = static_cast<uint64_t>(packed);
  return norvik::Point<int>(static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu)),
                            static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

void SetBrowserViewMaker(BrowserViewMaker maker) { Maker() = std::move(maker); }
const BrowserViewMaker& GetBrowserViewMaker() { return Maker(); }

// ---- creation and access ----

BrowserView::BrowserView() = default;

BrowserView::BrowserView(CefRefPtr<CefBrowser> browser, std::weak_ptr<BrowserViewOwner> owner, int32_t kind,
                         std::string url, double scale)
    : BrowserViewScaler(scale), owner_(std::move(owner)), url_(std::move(url)), kind_(kind) {
  AdoptBrowser(browser);
}

void BrowserView::AdoptBrowser(CefRefPtr<CefBrowser> browser) {
  browser_ = browser;
  CefRefPtr<CefBrowserHost> host = browser_ ? browser_->GetHost() : nullptr;
  // A browser without a host counts as off-screen. Only windowed browsers get a hit-test mask, and
  // OnSharedPaint and HitTest both give up at once when there is none.
  offscreen_ = !host || host->IsWindowRenderingDisabled();
  if (!offscreen_ && !hitTestMask_) hitTestMask_ = std::make_unique<HitTestMask>();
}

BrowserView::~BrowserView() {
  // Each clean-up step has its own Quietly, so one that throws does not keep the others from
  // running.
  Quietly([&] { VisibilityManager::Instance().CancelOwner(this); });
  Quietly([&] {
    if (CefRefPtr<ClientHandler> handler = GetClientHandler()) handler->RemoveBrowserView(this);
  });
  Quietly([&] { CancelPendingContexts(); });
  Quietly([&] { ClearDirectEvents(); });
  if (!hostEventKeys_.empty()) {
    // The view is no longer listed, so its keys drop out; the session may be tearing down its own list
    // right now, so the registrations follow a little later.
    hostEventKeys_.clear();
    Quietly([] {
      if (IsPluginStarted()) PostIdleTask([] { Quietly(SyncHostEventNotifiers); });
    });
  }
}

// Once the view is closed this returns null although browser_ is still held. Most calls to the
// browser go through here or GetBrowserHost, and so turn into no-ops after closing.
CefRefPtr<CefBrowser> BrowserView::GetBrowser() const { return closed_ ? nullptr : browser_; }

CefRefPtr<CefBrowserHost> BrowserView::GetBrowserHost() const {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  return browser ? browser->GetHost() : nullptr;
}

bool BrowserView::IsBrowser(CefRefPtr<CefBrowser> browser) const {
  // Compares browser_ itself and not GetBrowser(), so a closed view can still be matched to its
  // browser. Two null browsers count as the same.
  if (!browser || !browser_) return !browser && !browser_;
  return browser_->IsSame(browser);
}

// Asks the live host, unlike offscreen_, which was fixed when the browser was adopted. Without a
// host the answer is true.
bool BrowserView::IsWindowRenderingDisabled() const {
  CefRefPtr<CefBrowserHost> host = GetBrowserHost();
  return !host || host->IsWindowRenderingDisabled();
}

bool BrowserView::SendProcessMessage(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  return browser && message && browser->SendProcessMessage(PID_RENDERER, message);
}

void BrowserView::WasResized() {
  if (CefRefPtr<CefBrowserHost> host = GetBrowserHost()) host->WasResized();
}

intptr_t BrowserView::CallHostViewHook(intptr_t a, intptr_t b, intptr_t c) {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  // A host that lacks the suite or this hook gives 0, the same as a hook that returns 0.
  if (!ui || !ui->ViewHook) return 0;
  return ui->ViewHook(this, static_cast<int32_t>(a), b, c);
}

// ---- loading ----

void BrowserView::LoadUrl(const std::string& url) {
  // url_ is the page the view is meant to show, even while it is suspended on the default page.
  // Asking for the same page again does nothing and is no reload.
  if (url == url_) return;
  url_ = url;
  ClearDirectEvents();
  queueDirectEvents_ = true;
  // While suspended the URL is only remembered; OnSuspendChanged loads it on resume.
  if (!IsSuspended()) LoadUrlNow(url_);
}

std::string BrowserView::GetDeferredUrl() const {
  return deferredLoad_ ? static_cast<DeferredLoadUrlCommand&>(*deferredLoad_).GetUrl() : std::string();
}

void BrowserView::LoadUrlNow(const std::string& url) {
  // A request during a running load is parked instead of interrupting it. Either the existing
  // command gets the new URL or one is created, so at most one load is waiting.
  if (loading_) {
    if (deferredLoad_) {
      static_cast<DeferredLoadUrlCommand&>(*deferredLoad_).SetUrl(url);
    } else {
      deferredLoad_ = std::make_shared<DeferredLoadUrlCommand>(url);
    }
    return;
  }
  deferredLoad_.reset();
  deferredLoadQueued_ = false;
  CefRefPtr<CefBrowser> browser = GetBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame) return;
  // This test must come before loading_ is set: nothing would start, so no callback would clear
  // the flag and later requests would be parked for good.
  if (std::string(frame->GetURL()) == url) return;
  loading_ = true;
  // The flag is true only during the LoadURL call, so CheckSetFocus can tell focus requests caused
  // by it. The old value is put back on both the normal and the throwing path.
  bool previous = programmaticLoad_;
  programmaticLoad_ = true;
  try {
    frame->LoadURL(url);
  } catch (...) {
    programmaticLoad_ = previous;
    loading_ = false;  // the load never started
    throw;
  }
  programmaticLoad_ = previous;
}

void BrowserView::ResetPageState() {
  // A new page must not inherit the previous page's modes, rules or default actions.
  propagation_.ResetForNewPage();
  subscribedGroups_.Clear();
  touchSubscribed_ = false;
  interactionKinds_ = 0;
  hostEventKeys_.clear();
  cloakingRects_.clear();
  keepCloakOnPaint_ = 1;
  cloaked_ = false;
  // Every new page (reload, crash reload, the page's own navigation) must subscribe before direct
  // host messages reach it.
  queueDirectEvents_ = true;
  for (auto& listener : pageResetListeners_) Quietly([&] { listener(*this); });
}

void BrowserView::AddPageResetListener(std::function<void(BrowserView&)> listener) {
  if (listener) pageResetListeners_.push_back(std::move(listener));
}

// Only the main frame starts a new page; a frame inside the page must not wipe its subscriptions.
// The reset comes first, then the new page is sent the bounds and feature flags.
void BrowserView::OnLoadStart(CefRefPtr<CefFrame> frame) {
  if (!frame || !frame->IsMain()) return;
  // Must be read before ResetPageState, which sets interactionKinds_ to 0. The host callbacks need
  // an update only if the old page had asked for some.
  bool hadInteraction = interactionKinds_ != 0;
  ResetPageState();
  Quietly([&] { SendBoundsUpdate(); });
  Quietly([&] { SendFeatureFlags(); });
  // The reset emptied this view's event keys, so the registrations are brought in line with what
  // is left.
  Quietly(SyncHostEventNotifiers);
  if (hadInteraction) UpdateHostInteractionCallbacks();
}

void BrowserView::OnLoadingStateChange(bool loading, bool, bool) {
  if (loading) return;
  loading_ = false;
  // deferredLoadQueued_ stops a second end-of-load notice from queueing the same command twice.
  // The load goes through the command queue and is not started from inside this browser callback.
  if (!deferredLoad_ || deferredLoadQueued_) return;
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session) return;
  std::shared_ptr<ExtensionManager> registry = session->GetRegistry();
  if (!registry) return;
  deferredLoadQueued_ = true;
  registry->QueueCommand(this, deferredLoad_);
}

// A failed main-frame load has to clear the flag too, or the next LoadUrlNow would wait for a load
// that is over. Errors in inner frames leave it alone.
void BrowserView::OnLoadError(CefRefPtr<CefFrame> frame, int) {
  if (frame && frame->IsMain()) loading_ = false;
}

// A dead renderer will not report the end of its load, so the flag is cleared here.
void BrowserView::OnRenderProcessTerminated() { loading_ = false; }

// ---- suspension ----

void BrowserView::Suspend(bool suspend) {
  int32_t before = suspendCount_;
  if (suspend) {
    ++suspendCount_;
  } else if (suspendCount_ > 0) {
    --suspendCount_;
  } else {
    LogLine("a panel was resumed more often than it was suspended; ignored");
  }
  if ((before > 0) != (suspendCount_ > 0)) OnSuspendChanged(suspendCount_ > 0, before > 0);
}

void BrowserView::OnSuspendChanged(bool suspended, bool) {
  if (suspended) {
    // The running load is stopped and the view hidden before the default page is asked for. If the
    // old load has not ended by then, the default page waits as the deferred load.
    if (CefRefPtr<CefBrowser> browser = GetBrowser()) Quietly([&] { browser->StopLoad(); });
    ApplyVisibility();
    if (hostedInWidget_ == 0) Quietly(InstallHostCallbacks);
    Quietly([&] { LoadUrlNow(GetDefaultPageUrl()); });
  } else {
    // The kept page is requested before the view is shown again. ApplyVisibility shows it only if
    // it was wanted visible, so resuming a panel hidden by request leaves it hidden.
    Quietly([&] { LoadUrlNow(url_); });
    ApplyVisibility();
  }
  // A suspended view hears no notices, so the host may show its own dialogs again.
  UpdateHostInteractionCallbacks();
  Quietly(SyncHostEventNotifiers);
}

// ---- host hooks ----

void BrowserView::SetPanelId(int32_t id) {
  panelId_ = id;
  if (id == 0) {
    hostMessageHandler_ = nullptr;
    hostMessageData_ = nullptr;
    // The hook belongs to the client that opened the panel; a reopened panel must not call it.
    visibilityHook_ = nullptr;
  }
}

void BrowserView::SetHostMessageHandler(HostMessageProc handler, void* data) {
  hostMessageHandler_ = handler;
  hostMessageData_ = data;
}

ib::ActionDescriptorFacade BrowserView::SendDirectMessageToHost(
    IBKey messageId, const ib::ActionDescriptorFacade& descriptor) {
  if (!hostMessageHandler_) return ib::ActionDescriptorFacade();
  using Handler = IBErr (*)(IBKey, IBDescriptor, IBDescriptor*, void*, int32_t);
  // The host writes its answer through this pointer. Without a handler the caller gets an empty
  // facade and no error.
  IBDescriptor reply = nullptr;
  reinterpret_cast<Handler>(hostMessageHandler_)(messageId, descriptor.Get(), &reply, hostMessageData_, 0);
  return ib::ActionDescriptorFacade::FromHandle(reply);
}

// ---- requests in flight ----

void BrowserView::AddPendingContext(const std::shared_ptr<ExecutionContext>& context) {
  // Nulls and duplicates are left out, so a single RemovePendingContext is enough to take a
  // context off.
  if (context && std::find(pending_.begin(), pending_.end(), context) == pending_.end())
    pending_.push_back(context);
}

void BrowserView::RemovePendingContext(const ExecutionContext* context) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [context](auto& c) { return c.get() == context; });
  if (it != pending_.end()) pending_.erase(it);
}

void BrowserView::CancelPendingContexts() {
  // The list is moved to a local first, so that a change to pending_ during Cancel cannot disturb
  // the loop. The local shared pointers keep the contexts alive until it ends. The clear is there
  // because a moved-from deque has no specified contents.
  std::deque<std::shared_ptr<ExecutionContext>> pending = std::move(pending_);
  pending_.clear();
  for (auto& context : pending) {
    if (context) context->Cancel();
  }
}

// ---- focus ----

void BrowserView::SetFocused(bool focused) {
  if (focused == focused_) return;
  // Recorded before the host test, so the state is right even without a browser, and set before
  // the calls below so that a nested call with the same value returns early.
  focused_ = focused;
  CefRefPtr<CefBrowserHost> host = GetBrowserHost();
  if (!host) return;
  // A panel hosted in a widget tells its client by direct message, both on gaining and losing
  // focus. Other panels tell the host's interface suite, and only on gaining it.
  if (hostedInWidget_ == 1) {
    static const IBKey acquired = ib::StringToID("focusAcquired");
    static const IBKey released = ib::StringToID("focusReleased");
    Quietly([&] { SendDirectMessageToHost(focused ? acquired : released, ib::ActionDescriptorFacade()); });
  } else if (focused) {
    // The host learns that its main panel took the keyboard focus.
    const IBExternalUISuite* ui = ib::gHostExternalUISuite;
    if (ui && ui->PanelFocused) Quietly([&] { ui->PanelFocused(GetWindowHandle()); });
  }
  host->SendFocusEvent(focused);
  NotifyKeyboardFocusChanged(focused);
}

void BrowserView::SetKeyboardFocusState(const KeyboardFocusState& state) {
  if (state == keyboardFocusState_) return;
  KeyboardFocusState old = keyboardFocusState_;
  keyboardFocusState_ = state;
  OnKeyboardFocusStateChanged(old);
}

void BrowserView::OnKeyboardFocusStateChanged(const KeyboardFocusState&) {
  // Focus moving to an editable field makes the view take the focus, so that typing reaches the
  // field.
  if (keyboardFocusState_.isFocused && keyboardFocusState_.isEditable) SetFocus(0);
}

bool BrowserView::CheckSetFocus(int source) {
  // In CEF's focus handler true cancels the change. A page loaded by LoadUrlNow therefore does not
  // pull the focus to the panel merely by navigating.
  if (source == FOCUS_SOURCE_NAVIGATION && programmaticLoad_) return true;
  return OnSetFocus(source);
}

// ---- painting, hit testing, screen ----

void BrowserView::OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* buffer,
                          int width, int height) {
  needsRedraw_ = true;
  RenderOffscreen(elementType, dirtyRects, buffer, norvik::Size<int>(width, height));
}

void BrowserView::OnSharedPaint(int elementType, const std::vector<CefRect>&, const void* pixels, int width,
                                int height) {
  if (elementType != PET_VIEW || !hitTestMask_) return;
  HitTestMask& mask = *hitTestMask_;
  size_t count = 0;
  // The size comes from outside: a frame buffer is addressed with an int, so a size whose bytes do
  // not fit one (or a negative size) is no frame and leaves an empty mask.
  constexpr size_t kMaxPixels = static_cast<size_t>(std::numeric_limits<int32_t>::max()) / sizeof(uint32_t);
  // Dividing the limit avoids an overflowing product. The limit is 2147483647 / 4 = 536870911
  // pixels: for 40000 x 20000 the quotient is 26843, the width is larger, and count stays 0.
  if (width > 0 && height > 0) {
    size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (w <= kMaxPixels / h) count = w * h;
  }
  if (count == 0 || !pixels) {
    mask.size = norvik::Size<double>(0, 0);
    mask.pixels.clear();
  } else {
    mask.size = norvik::Size<double>(width, height);
    mask.pixels.resize(count);
    // Reads width x height x 4 bytes, so the caller's buffer must be at least that long and
    // without padding between rows.
    std::memcpy(mask.pixels.data(), pixels, count * sizeof(uint32_t));
  }
  if (GetBrowserHost()) {
    if (void* window = GetWindowHandle()) VisibilityManager::Instance().DelayHide(window);
  }
}

bool BrowserView::HitTest(const norvik::Point<double>& pixels) const {
  if (!hitTestMask_ || hitTestMask_->pixels.empty()) return false;
  const HitTestMask& mask = *hitTestMask_;
  if (!norvik::Rect<double>(mask.origin, mask.size).Contains(pixels)) return false;
  norvik::Point<int> p = ToIntPoint(pixels);
  // Rows lie one after another: with a mask 100 wide, the point (5, 2) is index 205. The bounds
  // test before this keeps points outside the mask from reaching the array.
  size_t index = static_cast<size_t>(p.y) * static_cast<size_t>(mask.size.width) + static_cast<size_t>(p.x);
  if (index >= mask.pixels.size()) return false;
  // True when the top byte, the alpha of CEF's BGRA pixels, is not zero. 0x01000000 is a hit,
  // while 0x00FFFFFF is fully transparent and a miss.
  return mask.pixels[index] > 0xFFFFFFu;
}

bool BrowserView::RedrawIfDue() {
  // Limits drawing to about 60 times a second. A call 10 ms after the last draw returns false and
  // leaves needsRedraw_ set for a later one; after 20 ms it draws. A time of 0 means nothing was
  // drawn yet, so the first call goes through.
  if (lastRedrawTime_ > 0 && norvik::MonotonicSeconds() - lastRedrawTime_ < 1.0 / 60.0) return false;
  UpdateWindow();
  MarkRedrawn();
  return true;
}

void BrowserView::MarkRedrawn() {
  needsRedraw_ = false;
  lastRedrawTime_ = norvik::MonotonicSeconds();
}

void BrowserView::InvalidateBrowser(int elementType) {
  if (!effectiveVisible_) return;
  if (CefRefPtr<CefBrowserHost> host = GetBrowserHost())
    host->Invalidate(static_cast<CefBrowserHost::PaintElementType>(elementType));
}

bool BrowserView::OnScreenInfoRequested(CefScreenInfo& info) {
  bool result = GetScreenInfo(info);
  // The values are stored before the page is told, so asking again with the same values sends no
  // second notice.
  if (!SameScreenInfo(info, screenInfo_)) {
    screenInfo_ = info;
    NotifyOS("displayConfigurationChanged", CefDictionaryValue::Create(), false);
  }
  return result;
}

void BrowserView::RefreshScreenInfo() {
  if (IsSuspended()) return;
  CefRefPtr<CefBrowserHost> host = GetBrowserHost();
  if (!host) return;
  CefScreenInfo info{};
  // Only prompts the browser to ask again and does not store the new values: if they went into
  // screenInfo_ here, OnScreenInfoRequested would see no difference and the page would hear
  // nothing.
  if (GetScreenInfo(info) && !SameScreenInfo(info, screenInfo_) && offscreen_)
    host->NotifyScreenInfoChanged();
}

namespace {
// Shared by all views, in the browser's unscaled coordinates. SendMouseMove writes it and
// ShowTooltip places the tip by it.
norvik::Point<int> gLastMouse;
}  // namespace

void BrowserView::SendMouseMove(const CefMouseEvent& event, bool leaving) {
  if (leaving) norvik::TooltipManager::Get().Hide(true);
  gLastMouse = norvik::Point<int>(event.x, event.y);
  if (CefRefPtr<CefBrowserHost> host = GetBrowserHost()) host->SendMouseMoveEvent(event, leaving);
}

void BrowserView::ShowTooltip(const std::string& text) {
  // The offset is added before scaling, so the gap to the pointer grows with the display scale. A
  // mouse at (100, 50) with scale 1.5 gives (162, 99), which is then moved from window to screen
  // coordinates.
  POINT p{TruncateToInt((gLastMouse.x + 8) * scale), TruncateToInt((gLastMouse.y + 16) * scale)};
  if (void* window = GetWindowHandle()) ClientToScreen(static_cast<HWND>(window), &p);
  norvik::TooltipManager::Get().ShowTooltip(text, norvik::Point<int>(p.x, p.y));
}

// ---- visibility and cloaking ----

void BrowserView::SetVisible(bool visible) {
  // A closed view can still be hidden but not shown again. requestedVisible_ keeps the wish, and
  // ApplyVisibility works out what follows from it.
  if (closed_ && visible) return;
  requestedVisible_ = visible;
  ApplyVisibility();
}

bool BrowserView::RequestVisible(bool visible) {
  if (visibilityHook_) {
    using Hook = void (*)(int32_t, int32_t, int32_t*);
    // The answer starts out as the wish, so a hook that leaves it untouched agrees. The value
    // returned is the wish after the hook, and a suspended view can return true while it stays
    // hidden.
    int32_t answer = visible ? 1 : 0;
    reinterpret_cast<Hook>(visibilityHook_)(panelId_, visible ? 1 : 0, &answer);
    visible = answer != 0;
  }
  SetVisible(visible);
  return visible;
}

void BrowserView::ApplyVisibility() {
  // A view is shown only if it is wanted, open and not suspended. Any code that changes one of the
  // three has to call this afterwards.
  bool effective = requestedVisible_ && !closed_ && suspendCount_ == 0;
  if (effective == effectiveVisible_) return;
  // Stored before ShowOrHide, which may pump messages, so a nested call finds the new state and
  // does not repeat the change.
  effectiveVisible_ = effective;
  ShowOrHide(effective);
}

void BrowserView::ShowOrHide(bool visible) {
  std::shared_ptr<BrowserViewOwner> owner = GetOwner();
  if (visible) {
    // The page hears the news first when being shown, so it can get ready before its window
    // appears. When hiding, the window goes first and the page is told afterwards.
    OnVisibilityChanged(true);
    if (owner) owner->SetVisible(true);
  } else {
    if (owner) owner->SetVisible(false);
    OnVisibilityChanged(false);
  }
}

void BrowserView::OnVisibilityChanged(bool visible) {
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  information->SetBool("becameVisible", visible);
  NotifyOS("visibilityChanged", information, true);
  // Only a page that heard the notice has anything to do before the host goes on.
  if (IsSubscribed("notifierGroupOS") && !IsSuspended() && !IsInWindowProcedure())
    Quietly([] { PumpCef(50, 2); });
}

// Takes the caller's rects and leaves that vector empty. An empty list also lifts a cloak that is
// on, since there is nothing left to cover.
void BrowserView::SetCloakingRects(std::vector<norvik::Rect<double>>& rects) {
  cloakingRects_ = std::move(rects);
  rects.clear();
  if (cloakingRects_.empty() && cloaked_) Uncloak();
}

void BrowserView::Cloak() {
  // Without rects the view must not count as cloaked, so this leaves both the flag and the picture
  // alone.
  if (cloakingRects_.empty()) return;
  cloaked_ = true;
  Invalidate();
}

void BrowserView::Uncloak() {
  if (!cloaked_) return;
  cloaked_ = false;
  Invalidate();
}

const std::vector<norvik::Rect<double>>& BrowserView::GetActiveCloakingRects() const {
  // Static because the function returns a reference, which must outlive the call even when no
  // cloak is on.
  static const std::vector<norvik::Rect<double>> empty;
  return cloaked_ ? cloakingRects_ : empty;
}

void SetCloakEventIds(std::vector<uint32_t>& ids) {
  CloakEventIds() = std::move(ids);
  ids.clear();
}

void CloakOnHostEvent(uint32_t eventId) {
  const std::vector<uint32_t>& ids = CloakEventIds();
  // Tested first, so that events no page named cost only this search and do not touch the session.
  if (std::find(ids.begin(), ids.end(), eventId) == ids.end()) return;
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  session->ForEachBrowserView([](BrowserView& view) {
    // Panels hosted in widgets are passed over. A main panel that has no rects ignores the call
    // inside Cloak.
    if (view.GetHostedInWidget() == 0) view.Cloak();
    return true;
  });
}

void UncloakAfterPaint() {
  std::shared_ptr<HostSession> session = ActiveSession();
  if (!session) return;
  session->ForEachBrowserView([](BrowserView& view) {
    // Lifts only cloaks whose page chose "afterPaint". Others keep the default of 1 and stay until
    // Uncloak is called or their rects are emptied.
    if (view.GetHostedInWidget() == 0 && view.GetKeepCloakOnPaint() == 0) view.Uncloak();
    return true;
  });
}

// ---- end ----

void BrowserView::Detach() {
  if (closed_) return;
  requestedVisible_ = false;
  // Hiding happens while the view is still open, so the page and the owner are told in the usual
  // way.
  ApplyVisibility();
  CancelPendingContexts();
  // A closing view loads nothing more.
  loading_ = false;
  deferredLoad_.reset();
  deferredLoadQueued_ = false;
  if (CefRefPtr<CefBrowserHost> host = GetBrowserHost()) {
    Quietly([&] { host->CloseDevTools(); });
    host->CloseBrowser(true);
  }
  // Set after the host calls, because GetBrowserHost returns null for a closed view and
  // CloseBrowser would not be reached.
  closed_ = true;
  ClearDirectEvents();
}

void BrowserView::OnBeforeClose() { MarkClosed(); }

// Handles a browser that ended without Detach; after a Detach it returns at once. closed_ is set
// before ApplyVisibility, which therefore hides the view whatever was requested.
void BrowserView::MarkClosed() {
  if (closed_) return;
  closed_ = true;
  loading_ = false;
  deferredLoad_.reset();
  ApplyVisibility();
  UpdateHostInteractionCallbacks();
  if (!hostEventKeys_.empty()) Quietly(SyncHostEventNotifiers);
}

}  // namespace kst::cef
