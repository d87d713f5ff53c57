// The provider suite "Imbrast HTML UI Provider Suite" version 2, through which other host components
// create and control panels. Each function answers 0, 'Parm' (bad argument, unknown panel) or
// 'fbar' (internal failure, suite not added, plug-in shut down). Host main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "browser_view_owner.h"
#include "imbrast/ib_suites.h"

namespace kst {

inline constexpr const char* kProviderSuiteName = "Imbrast HTML UI Provider Suite";
inline constexpr int32_t kProviderSuiteVersion = 2;

struct HtmlUiProviderSuite {
  int32_t (*CreatePanel)(const char* url, void* parent, double left, double top, double right, double bottom,
                         double scale, int32_t kind, void* unused, void* hostMessageCallback,
                         void* hostMessageData, uint8_t visible, uint8_t embeddedRendering,
                         uint8_t overlayRendering, const char* options,
                         int32_t* outId);                                                       // 0
  int32_t (*ClosePanel)(int32_t id);                                                            // 1
  int32_t (*GetPanelWindow)(int32_t id, void** window);                                         // 2
  int32_t (*NotifyPanel)(int32_t id, IBKey event, IBDescriptor descriptor);                     // 3
  int32_t (*GetPanelUrl)(int32_t id, char** url);                                               // 4
  int32_t (*LoadPanelUrl)(int32_t id, const char* url);                                         // 5
  int32_t (*GetPanelVisible)(int32_t id, int32_t* visible);                                     // 6
  int32_t (*ShowPanel)(int32_t id, int32_t show);                                               // 7
  int32_t (*SetPanelVisibilityHook)(int32_t id, void* hook);                                    // 8
  int32_t (*IsPanelSuspended)(int32_t id, int32_t* suspended);                                  // 9
  int32_t (*SuspendPanel)(int32_t id, int32_t suspend);                                         // 10
  int32_t (*GetPanelBounds)(int32_t id, float* left, float* top, float* right, float* bottom);  // 11
  int32_t (*SetPanelBounds)(int32_t id, float left, float top, float right, float bottom);      // 12
  int32_t (*ResizePanel)(int32_t id);                                                           // 13
  int32_t (*IsPanelFocused)(int32_t id, int32_t* focused);                                      // 14
  int32_t (*FocusPanel)(int32_t id);                                                            // 15
  int32_t (*DiscardPanelContent)(int32_t id);                                                   // 16
};

const HtmlUiProviderSuite& GetProviderSuiteTable();
// Adds the suite through the "KJ Suites Suite"; true when the host took it.
bool AddProviderSuite(IBPluginRef plugin, const IBBasicSuite* basic);
// Removes it again when it was added; the host's result.
IBErr RemoveProviderSuite(const IBBasicSuite* basic);
bool IsProviderSuiteAdded();

// What the host's own callbacks share with the provider functions.
int32_t ProviderNotifyPanelEntry(int32_t id, IBKey event, IBDescriptor descriptor);
int32_t ProviderShowPanelEntry(int32_t id, int32_t show);
int32_t ProviderDiscardPanelContentEntry(int32_t id);
// A new panel's view: pointer propagation mode 0, the host's message handler, the visibility.
void SetUpPanelView(const std::shared_ptr<cef::BrowserViewOwner>& owner, void* hostMessageCallback,
                    void* hostMessageData, bool visible);

}  // namespace kst
