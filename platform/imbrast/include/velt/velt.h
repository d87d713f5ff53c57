// VantrelVelt, the host's UI library: widgets, host-event targets with handler chains, the
// application container and dock, bar/theme/tab-group suppression, identify and workspace layout.
// Every call returns 0 on success. Main thread only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define VELT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VELTWidgetOpaque* VELTWidget;
typedef struct VELTHostEventTargetOpaque* VELTHostEventTarget;
typedef struct VELTDictionaryOpaque* VELTDictionary;
typedef struct VELTApplicationContainerOpaque* VELTApplicationContainer;
typedef struct VELTDockOpaque* VELTDock;
typedef struct VELTCallContextOpaque* VELTCallContext;

enum { kVELTNoErr = 0, kVELTErrParam = -50, kVELTErrNotFound = -1728 };
// What a handler answers for an event it leaves to the next one.
#define kVELTEventNotHandled (-9874)

typedef int32_t (*VELTHostEventProc)(uint32_t code, VELTCallContext context, void* reference,
                                     VELTDictionary dict);
typedef struct VELTHandlerRecord {
  void* reference;
  VELTHostEventProc callback;
} VELTHandlerRecord;

typedef struct VELTRect {
  int32_t x, y, width, height;
} VELTRect;

VELT_API int32_t VELTGetWorkspaceTarget(VELTWidget* workspace);
VELT_API int32_t VELTWidgetGetHostEventTarget(VELTWidget widget, VELTHostEventTarget* target);
VELT_API int32_t VELTHostEventInstallHandler(VELTHostEventTarget target, const VELTHandlerRecord* record,
                                             int32_t count, const uint32_t* codes);
VELT_API int32_t VELTHostEventAddEventsToHandler(VELTHostEventTarget target, const VELTHandlerRecord* record,
                                                 int32_t count, const uint32_t* codes);
VELT_API int32_t VELTHostEventRemoveEventsFromHandler(VELTHostEventTarget target,
                                                      const VELTHandlerRecord* record, int32_t count,
                                                      const uint32_t* codes);
VELT_API int32_t VELTHostEventRemoveHandler(VELTHostEventTarget target, const VELTHandlerRecord* record);
VELT_API int32_t VELTHostEventCallNextHandler(VELTCallContext context, uint32_t code, VELTDictionary dict);
VELT_API int32_t VELTDictionaryGetValue(VELTDictionary dict, uint32_t key, uint32_t type, uint32_t size,
                                        void* reserved, void* out);
VELT_API int32_t VELTGetApplicationContainer(VELTApplicationContainer* container);
VELT_API int32_t VELTApplicationContainerGetPartForGlobalPoint(VELTApplicationContainer container, int32_t x,
                                                               int32_t y, int32_t* part);
VELT_API int32_t VELTApplicationContainerGetDocumentDock(VELTApplicationContainer container, VELTDock* dock);
VELT_API int32_t VELTApplicationContainerGetGlobalBounds(VELTApplicationContainer container,
                                                         VELTRect* bounds);
VELT_API int32_t VELTDockGetGlobalBounds(VELTDock dock, int32_t* bounds4);
VELT_API int32_t VELTWidgetGetScaleFactor(VELTWidget widget, float* scale);
VELT_API int32_t VELTWidgetGetEffectiveVisibility(VELTWidget widget, bool* visible);
VELT_API bool VELTIsTrackingPopupMenu(void);
VELT_API int32_t VELTToolbarKindGetIsSuppressed(bool* suppressed);
VELT_API int32_t VELTToolbarKindChangeIsSuppressed(bool suppressed);
VELT_API int32_t VELTControlBarKindGetIsSuppressed(bool* suppressed);
VELT_API int32_t VELTControlBarKindChangeIsSuppressed(bool suppressed);
VELT_API int32_t VELTApplicationBarKindGetIsSuppressed(bool* suppressed);
VELT_API int32_t VELTApplicationBarKindChangeIsSuppressed(bool suppressed);
VELT_API int32_t VELTThemeGetBoolean(const char* key, bool* value);
VELT_API int32_t VELTThemeChangeBoolean(const char* key, bool value);
VELT_API int32_t VELTTabGroupKindGetSuppressionInfo(uint32_t* info);
VELT_API int32_t VELTTabGroupKindChangeSuppressionInfo(uint32_t info);
// options: 8 bytes, int32 at 0 and a byte at 4.
VELT_API int32_t VELTWorkspacePerformLayoutWithOptions(const void* options);
VELT_API int32_t VELTIdentifyGlobalArea(int32_t x, int32_t y, int32_t width, int32_t height);

#ifdef __cplusplus
}

#include <string>
#include <vector>

// Control of the library for tests and the simulated host.
namespace velt::sim {

VELT_API void Reset();
// A new widget (child of the workspace unless a parent is given), visible, scale 1.
VELT_API VELTWidget CreateWidget(VELTWidget parent = nullptr);
// A widget whose handle is the given one (a window, as the editor's widgets are); null when the
// handle is null or already a widget.
VELT_API VELTWidget AdoptWidget(void* handle, VELTWidget parent = nullptr);
VELT_API VELTWidget Workspace();
VELT_API void SetWidgetScale(VELTWidget widget, float scale);
// Changes the visibility and sends 'wevc' to the widget's target.
VELT_API void SetWidgetVisible(VELTWidget widget, bool visible);
// Changes the global bounds and sends 'wilo'.
VELT_API void SetWidgetBounds(VELTWidget widget, VELTRect bounds);
VELT_API VELTRect WidgetBounds(VELTWidget widget);
// Sends 'dlet' to the widget's target and deletes the widget and its handlers.
VELT_API void DeleteWidget(VELTWidget widget);
// Sends an event down the widget's handler chain; the dictionary may carry a host view under 'diro'.
// Returns the chain's answer (kVELTEventNotHandled when nobody handled it).
VELT_API int32_t SendEvent(VELTWidget widget, uint32_t code, void* view = nullptr);
VELT_API size_t HandlerCount(VELTWidget widget);
// The event codes of every handler of the widget, the newest handler first.
VELT_API std::vector<std::vector<uint32_t>> HandlerCodes(VELTWidget widget);
VELT_API void SetTrackingPopupMenu(bool tracking);
VELT_API void SetPartForPoint(int32_t part);
VELT_API void SetDocumentDock(bool present, VELTRect bounds);
struct State {
  bool toolbar = false, controlBar = false, applicationBar = false;
  uint32_t tabGroups = 0;
  std::vector<std::pair<std::string, bool>> theme;
  int layouts = 0;
  int changes = 0;  // bar, theme and tab-group change calls
  std::vector<VELTRect> identified;
};
VELT_API State& UI();

}  // namespace velt::sim
#endif
