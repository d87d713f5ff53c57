// Factories of the small CEF objects the runtime hands to handlers.
#pragma once

#include <string>

#include "cef_context_menu_handler.h"
#include "cef_cookie.h"
#include "cef_drag_handler.h"
#include "cef_request.h"
#include "cef_request_context.h"

namespace cef_impl {

CefRefPtr<CefRequest> MakeRequest(const std::string& url, cef_resource_type_t type,
                                  cef_transition_type_t transition);
void SetRequestReadOnly(CefRefPtr<CefRequest> request, bool read_only);
CefRefPtr<CefContextMenuParams> MakeContextMenuParams(int x, int y, int type_flags,
                                                      const std::string& page_url);
CefRefPtr<CefMenuModel> MakeMenuModel();

}  // namespace cef_impl
