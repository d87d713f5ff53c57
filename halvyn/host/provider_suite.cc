// The provider suite.
#include "provider_suite.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cef_pump.h"
#include "host_callbacks.h"
#include "host_events.h"
#include "host_session.h"
#include "json_value.h"
#include "panel_registry.h"
#include "plugin_state.h"

namespace kst {
namespace {

// Gives the host a table of functions that create, drive and close panels by integer id.
// AddProviderSuite registers the table and RemoveProviderSuite withdraws it, while ProviderState
// records whether it is registered. Each table function runs inside Guard, which turns exceptions
// and calls outside the plug-in's started life into kResultFbar, and then reaches the panel
// through PanelRegistry, often by way of WithView. CreatePanel and ClosePanel also keep the engine
// timer's panel count.
struct ProviderState {
  bool added = false;
  void* reference = nullptr;
};
ProviderState& P() {
  static ProviderState state;
  return state;
}

// Runs a provider function: 'fbar' before the suite was added (unless exempt), after shutdown and
// on any exception.
template <typename F>
int32_t Guard(bool needsSuite, F body) {
  if (!IsPluginStarted() || (needsSuite && !P().added)) return kResultFbar;
  try {
    return body();
  } catch (...) {
    return kResultFbar;
  }
}

// The panel's view: 'Parm' for an unknown id, |noView| for a panel without a view.
template <typename F>
int32_t WithView(int32_t id, int32_t noView, F body) {
  auto owner = PanelRegistry::Get().Find(id);
  if (!owner) return kResultParm;
  // This reference keeps the view alive while body runs, even if the panel is closed during the
  // call.
  CefRefPtr<cef::BrowserView> view = owner->GetView();
  if (!view) return noView;
  return body(*view);
}

int32_t CreatePanel(const char* url, void* parent, double left, double top, double right, double bottom,
                    double scale, int32_t kind, void*, void* hostMessageCallback, void* hostMessageData,
                    uint8_t visible, uint8_t embeddedRendering, uint8_t overlayRendering, const char* options,
                    int32_t* outId) {
  return Guard(true, [&]() -> int32_t {
    // Equal edges are accepted and give an empty panel. Nothing has been created yet when this
    // refuses.
    if (!outId || left > right || top > bottom || (kind != 0 && kind != 1)) return kResultParm;
    cef::PanelOwnerRequest request;
    request.kind = kind;
    request.url = url ? url : "";
    // Without a parent the panel goes into the view last stored by the workspace event handler.
    request.parent = parent ? parent : GetCurrentHostView();
    // Edges become origin and size: 10, 20, 110, 70 gives a panel at (10, 20) that is 100 wide and
    // 50 high.
    request.bounds = norvik::Rect<double>(left, top, right - left, bottom - top);
    request.scale = scale;
    request.visible = visible != 0;
    request.embeddedRendering = embeddedRendering != 0;
    request.overlayRendering = overlayRendering != 0;
    if (options && *options) {
      // Options that do not parse, are not a JSON object or make the parser throw are ignored, and
      // the panel is created without them.
      try {
        ib::json::JsonValue root;
        ib::json::JsonParseError error;
        std::istringstream in(options);
        if (ib::json::ParseJson(root, in, error, 500, 0) && root.GetKind() == ib::json::JsonKind::Object)
          request.options = root;
      } catch (...) {
      }
    }
    PanelRegistry::Created created = PanelRegistry::Get().Create(request, true);
    SetUpPanelView(created.owner, hostMessageCallback, hostMessageData, visible != 0);
    *outId = created.id;
    // Counted after creation and setup have succeeded, so an exception in either leaves the
    // timer's count unchanged.
    cef::CefTimer::PanelOpened();
    return 0;
  });
}

int32_t ClosePanel(int32_t id) {
  return Guard(true, [&]() -> int32_t {
    PanelRegistry::Closed closed = PanelRegistry::Get().Close(id, true);
    if (!closed.owner) return kResultParm;
    // The count drops only if the registry reports that the panel was still open, which keeps it
    // paired with CreatePanel.
    if (closed.wasOpen) cef::CefTimer::PanelClosed();
    return 0;
  });
}

// On failure the caller's window pointer is left as it was.
int32_t GetPanelWindow(int32_t id, void** window) {
  return Guard(true, [&]() -> int32_t {
    if (!window) return kResultParm;
    return WithView(id, kResultParm, [&](cef::BrowserView& view) {
      *window = view.GetWindowHandle();
      return 0;
    });
  });
}

int32_t NotifyPanel(int32_t id, IBKey event, IBDescriptor descriptor) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      // A queued event also returns 0, so success does not mean that the page has received it.
      if (view.IsQueueingDirectEvents()) {
        view.QueueDirectEvent(id, event, descriptor);
      } else {
        SendHostEventToView(view, "notifierGroupDirect", event, descriptor);
      }
      return 0;
    });
  });
}

int32_t GetPanelUrl(int32_t id, char** url) {
  return Guard(true, [&]() -> int32_t {
    if (!url) return kResultParm;
    *url = nullptr;
    // The output is already null here, so an unknown id, a missing view or a failed allocation
    // leaves the host nothing to free.
    return WithView(id, kResultParm, [&](cef::BrowserView& view) -> int32_t {
      std::string text = view.GetUrl();
      // The host frees the block with the C runtime.
      char* block = static_cast<char*>(std::malloc(text.size() + 2));
      if (!block) return kResultFbar;
      // The terminator is copied too: for "abc" the block has 5 bytes and 4 of them are written.
      std::memcpy(block, text.c_str(), text.size() + 1);
      *url = block;
      return 0;
    });
  });
}

int32_t LoadPanelUrl(int32_t id, const char* url) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultParm, [&](cef::BrowserView& view) {
      // A null address is loaded as an empty one and is not an error.
      view.LoadUrl(url ? url : "");
      return 0;
    });
  });
}

int32_t GetPanelVisible(int32_t id, int32_t* visible) {
  return Guard(true, [&]() -> int32_t {
    if (!visible) return kResultParm;
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      *visible = view.GetRequestedVisible() ? 1 : 0;
      return 0;
    });
  });
}

int32_t ShowPanel(int32_t id, int32_t show) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.SetVisible(show != 0);
      return 0;
    });
  });
}

int32_t SetPanelVisibilityHook(int32_t id, void* hook) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.SetVisibilityHook(hook);
      return 0;
    });
  });
}

// Reads a count, so a panel suspended more than once still reports 1.
int32_t IsPanelSuspended(int32_t id, int32_t* suspended) {
  return Guard(true, [&]() -> int32_t {
    if (!suspended) return kResultParm;
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      *suspended = view.GetSuspendCount() != 0 ? 1 : 0;
      return 0;
    });
  });
}

int32_t SuspendPanel(int32_t id, int32_t suspend) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.Suspend(suspend != 0);
      return 0;
    });
  });
}

int32_t GetPanelBounds(int32_t id, float* left, float* top, float* right, float* bottom) {
  return Guard(true, [&]() -> int32_t {
    if (!left || !top || !right || !bottom) return kResultParm;
    // Bounds belong to the owner, so a panel without a view can answer too; the same holds for
    // SetPanelBounds.
    auto owner = PanelRegistry::Get().Find(id);
    if (!owner) return kResultParm;
    // Origin and size are turned back into edges: (10, 20) with 100 by 50 gives 10, 20, 110, 70.
    norvik::Rect<double> b = owner->GetBounds();
    float x = static_cast<float>(b.origin.x), y = static_cast<float>(b.origin.y);
    float w = static_cast<float>(b.size.width), h = static_cast<float>(b.size.height);
    *left = x;
    *top = y;
    *right = x + w;
    *bottom = y + h;
    return 0;
  });
}

int32_t SetPanelBounds(int32_t id, float left, float top, float right, float bottom) {
  return Guard(true, [&]() -> int32_t {
    auto owner = PanelRegistry::Get().Find(id);
    if (!owner) return kResultParm;
    // Widened to double before subtracting, so the size is not rounded to float.
    owner->SetBounds(norvik::Rect<double>(left, top, double(right) - left, double(bottom) - top));
    return 0;
  });
}

int32_t ResizePanel(int32_t id) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.WasResized();
      return 0;
    });
  });
}

// This and FocusPanel pass false to Guard, so they need a started plug-in but not a registered
// suite.
int32_t IsPanelFocused(int32_t id, int32_t* focused) {
  return Guard(false, [&]() -> int32_t {
    if (!focused) return kResultParm;
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      *focused = view.IsFocused() ? 1 : 0;
      return 0;
    });
  });
}

int32_t FocusPanel(int32_t id) {
  return Guard(false, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.SetFocus(3);
      return 0;
    });
  });
}

int32_t DiscardPanelContent(int32_t id) {
  return Guard(true, [&]() -> int32_t {
    return WithView(id, kResultFbar, [&](cef::BrowserView& view) {
      view.DiscardRenderedContent();
      return 0;
    });
  });
}

// The entries are matched by position, so their order must follow the fields of
// HtmlUiProviderSuite. The host is given the address of this table, which therefore has to be
// static.
const HtmlUiProviderSuite kSuite = {
    CreatePanel,      ClosePanel,          GetPanelWindow,
    NotifyPanel,      GetPanelUrl,         LoadPanelUrl,
    GetPanelVisible,  ShowPanel,           SetPanelVisibilityHook,
    IsPanelSuspended, SuspendPanel,        GetPanelBounds,
    SetPanelBounds,   ResizePanel,         IsPanelFocused,
    FocusPanel,       DiscardPanelContent,
};

}  // namespace

const HtmlUiProviderSuite& GetProviderSuiteTable() { return kSuite; }

bool AddProviderSuite(IBPluginRef, const IBBasicSuite* basic) {
  const void* suite = nullptr;
  // Without the suites suite nothing is recorded, and functions that need the registration go on
  // answering kResultFbar.
  if (!basic || basic->AcquireSuite(kIBSuitesSuiteName, 2, &suite) != 0 || !suite) return false;
  auto* suites = static_cast<const IBSuitesSuite*>(suite);
  void* added = nullptr;
  IBErr error = suites->AddSuite(nullptr, nullptr, kProviderSuiteName, kProviderSuiteVersion,
                                 kProviderSuiteVersion, &kSuite, &added);
  // The suites suite is needed just for the registration call, so it is given back at once.
  basic->ReleaseSuite(kIBSuitesSuiteName, 2);
  P().added = true;
  P().reference = added;
  return error == 0 && added != nullptr;
}

// Removing a suite that was not added succeeds, so a shutdown after a failed start can call this
// too.
IBErr RemoveProviderSuite(const IBBasicSuite* basic) {
  if (!P().added) return 0;
  const void* suite = nullptr;
  IBErr error = basic ? basic->AcquireSuite(kIBSuitesSuiteName, 2, &suite) : kIBErrParam;
  // The state is kept on this path, so a later call can try the removal again.
  if (error != 0 || !suite) return error != 0 ? error : kIBErrSuiteNotFound;
  error = static_cast<const IBSuitesSuite*>(suite)->RemoveSuite(nullptr, nullptr, kProviderSuiteName,
                                                                kProviderSuiteVersion);
  basic->ReleaseSuite(kIBSuitesSuiteName, 2);
  P() = ProviderState{};
  return error;
}

bool IsProviderSuiteAdded() { return P().added; }

// This and the next two functions let the rest of the plug-in use table functions from the unnamed
// namespace, with the same checks and result codes as a call by the host.
int32_t ProviderNotifyPanelEntry(int32_t id, IBKey event, IBDescriptor descriptor) {
  return NotifyPanel(id, event, descriptor);
}
int32_t ProviderShowPanelEntry(int32_t id, int32_t show) { return ShowPanel(id, show); }
int32_t ProviderDiscardPanelContentEntry(int32_t id) { return DiscardPanelContent(id); }

// An owner without a view is left as it is, with no error to the caller.
void SetUpPanelView(const std::shared_ptr<cef::BrowserViewOwner>& owner, void* hostMessageCallback,
                    void* hostMessageData, bool visible) {
  if (!owner) return;
  CefRefPtr<cef::BrowserView> view = owner->GetView();
  if (!view) return;
  view->SetPointerPropagationMode(0);
  view->SetHostMessageHandler(hostMessageCallback, hostMessageData);
  // Visibility comes last, so the view already has its pointer mode and message handler when it is
  // shown.
  view->SetVisible(visible);
}

}  // namespace kst
