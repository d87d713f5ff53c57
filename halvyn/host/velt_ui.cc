// Velt wrappers.
#include "velt_ui.h"

#include "norvik/exception.h"

namespace kst {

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

double GetWidgetScaleFactor(VELTWidget widget) {
  if (!widget) return 1.0;
  float scale = 1.0f;
  norvik::require(VELTWidgetGetScaleFactor(widget, &scale) == 0);
  return scale;
}

}  // namespace kst
