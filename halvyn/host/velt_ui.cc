// Velt wrappers.
#include "velt_ui.h"

#include "norvik/exception.h"

namespace kst {

// Turns the Velt library's status-and-out-value calls into functions that return their result
// directly, with norvik::require checking each status. The workspace's event target takes two
// steps: the workspace widget is fetched first, then passed to the same function that serves other
// widgets. HostBarState works as a pair, with Take reading the host's settings and Restore writing
// them back later.
VELTHostEventTarget GetWidgetHostEventTarget(VELTWidget widget) {
  VELTHostEventTarget target = nullptr;
  norvik::require(VELTWidgetGetHostEventTarget(widget, &target) == 0 && target);
  return target;
}

VELTHostEventTarget GetWorkspaceHostEventTarget() {
  VELTWidget workspace = nullptr;
  norvik::require(VELTGetWorkspaceTarget(&workspace) == 0 && workspace);
  return GetWidgetHostEventTarget(workspace);
}

VELTApplicationContainer GetApplicationContainer() {
  VELTApplicationContainer container = nullptr;
  norvik::require(VELTGetApplicationContainer(&container) == 0 && container);
  return container;
}

// A null widget is answered before the library is called. Otherwise only the status is checked,
// not the scale itself.
double GetWidgetScaleFactor(VELTWidget widget) {
  if (!widget) return 1.0;
  float scale = 1.0f;
  norvik::require(VELTWidgetGetScaleFactor(widget, &scale) == 0);
  return scale;
}

namespace {
constexpr const char* kHideDocumentTabs = "bool:hide.document.tabs";
}

// Only reads, so it has to run before the caller changes any of these settings.
HostBarState HostBarState::Take() {
  HostBarState state;
  norvik::require(VELTToolbarKindGetIsSuppressed(&state.toolbarSuppressed) == 0);
  norvik::require(VELTControlBarKindGetIsSuppressed(&state.controlBarSuppressed) == 0);
  norvik::require(VELTApplicationBarKindGetIsSuppressed(&state.applicationBarSuppressed) == 0);
  norvik::require(VELTThemeGetBoolean(kHideDocumentTabs, &state.hideDocumentTabs) == 0);
  norvik::require(VELTTabGroupKindGetSuppressionInfo(&state.tabGroupSuppression) == 0);
  return state;
}

// Writes all five values whether or not they changed since Take; a default-constructed state would
// write false and 0 to the host.
void HostBarState::Restore() const {
  norvik::require(VELTToolbarKindChangeIsSuppressed(toolbarSuppressed) == 0);
  norvik::require(VELTControlBarKindChangeIsSuppressed(controlBarSuppressed) == 0);
  norvik::require(VELTApplicationBarKindChangeIsSuppressed(applicationBarSuppressed) == 0);
  norvik::require(VELTThemeChangeBoolean(kHideDocumentTabs, hideDocumentTabs) == 0);
  norvik::require(VELTTabGroupKindChangeSuppressionInfo(tabGroupSuppression) == 0);
}

}  // namespace kst
