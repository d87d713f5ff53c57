// The plug-in's wrappers of the host's Velt UI library: every non-zero answer or empty out value
// is a require failure.
#pragma once

#include "velt/velt.h"

namespace kst {

VELTHostEventTarget GetWorkspaceHostEventTarget();
VELTHostEventTarget GetWidgetHostEventTarget(VELTWidget widget);
VELTApplicationContainer GetApplicationContainer();
// 1.0 for no widget.
double GetWidgetScaleFactor(VELTWidget widget);

}  // namespace kst
