// The menu bar a page installed for the whole plug-in, empty while none is installed. The browser
// view reads it when it routes keys. Host main thread only.
#pragma once

#include <memory>

#include "norvik/menu.h"

namespace kst::cef {

std::shared_ptr<norvik::Submenu>& GetInstalledMenuContext();

}  // namespace kst::cef
