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

// The host's bar, theme and tab-group suppression states, taken at once and written back by Restore.
struct HostBarState {
  bool toolbarSuppressed = false;
  bool controlBarSuppressed = false;
  bool applicationBarSuppressed = false;
  bool hideDocumentTabs = false;
  uint32_t tabGroupSuppression = 0;

  static HostBarState Take();
  void Restore() const;
};

}  // namespace kst
