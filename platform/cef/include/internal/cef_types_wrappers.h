// The records the browser interfaces pass by value: geometry, screen information, input events, the
// runtime and browser settings, window information and the process's main arguments.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "internal/cef_string.h"
#include "internal/cef_types.h"

// These records carry browser data and settings as plain values, with defaults so that a fresh one
// is never uninitialised. The geometry types add constructors and helpers to the C structs but no
// data, so they can be used wherever the base struct is expected. Handles and raw pointers are
// only stored: no record here frees them, and copying a record copies just the pointer. A caller
// fills in a record, for a window through one of the SetAs methods, and then hands it to the
// runtime.
typedef HWND CefWindowHandle;
typedef HCURSOR CefCursorHandle;
typedef MSG* CefEventHandle;

struct CefRect : cef_rect_t {
  CefRect() : cef_rect_t{0, 0, 0, 0} {}
  CefRect(int x, int y, int width, int height) : cef_rect_t{x, y, width, height} {}
  // One side without extent is enough: 100 by 0 is empty, and so is a negative width.
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int nx, int ny, int nw, int nh) { *this = CefRect(nx, ny, nw, nh); }
  // Compares the fields exactly, so two empty rectangles at different positions are not equal.
  friend bool operator==(const CefRect& a, const CefRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

struct CefPoint : cef_point_t {
  CefPoint() : cef_point_t{0, 0} {}
  CefPoint(int x, int y) : cef_point_t{x, y} {}
  friend bool operator==(const CefPoint& a, const CefPoint& b) { return a.x == b.x && a.y == b.y; }
};

struct CefSize : cef_size_t {
  CefSize() : cef_size_t{0, 0} {}
  CefSize(int width, int height) : cef_size_t{width, height} {}
};

struct CefRange : cef_range_t {
  CefRange() : cef_range_t{0, 0} {}
  CefRange(int from, int to) : cef_range_t{from, to} {}
};

struct CefScreenInfo {
  // Zero means not filled in; an unscaled screen has the factor 1.
  float device_scale_factor = 0;
  int depth = 0;
  int depth_per_component = 0;
  int is_monochrome = 0;
  CefRect rect;
  CefRect available_rect;
};

struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  // A combination of EVENTFLAG bits.
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  // One UTF-16 unit, so a character above U+FFFF does not fit in one event and takes a surrogate
  // pair.
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

struct CefMouseEvent {
  int x = 0;
  int y = 0;
  uint32_t modifiers = 0;
};

struct CefPopupFeatures {
  // Each Set field tells whether its neighbour was given: x = 0 with xSet = 1 asks for the left
  // edge, while xSet = 0 leaves the position open.
  int x = 0, xSet = 0, y = 0, ySet = 0;
  int width = 0, widthSet = 0, height = 0, heightSet = 0;
  int menuBarVisible = 1, statusBarVisible = 1, toolBarVisible = 1, locationBarVisible = 1;
  int scrollbarsVisible = 1, resizable = 1, fullscreen = 0, dialog = 0;
};

struct CefCursorInfo {
  CefPoint hotspot;
  float image_scale_factor = 0;
  // Borrowed pixels; their extent is in size, and the record does not keep them alive.
  void* buffer = nullptr;
  CefSize size;
};

struct CefDraggableRegion {
  CefRect bounds;
  int draggable = 0;
};

// Settings of the whole runtime, given to CefInitialize. Strings are UTF-8 here.
struct CefSettings {
  size_t size = 0;
  int single_process = 0;
  int no_sandbox = 0;
  // The executable started for every render process; CefInitialize fails without a usable one.
  CefString browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  CefString cache_path;
  CefString user_data_path;
  int persist_session_cookies = 0;
  int persist_user_preferences = 0;
  CefString user_agent;
  CefString product_version;
  CefString locale;
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  CefString javascript_flags;
  CefString resources_dir_path;
  CefString locales_dir_path;
  int pack_loading_disabled = 0;
  // Above 0: the developer-tools server listens on this loopback port.
  int remote_debugging_port = 0;
  // Above 0: render processes report uncaught exceptions with this many stack frames.
  int uncaught_exception_stack_size = 0;
  int context_safety_implementation = 0;
  int ignore_certificate_errors = 0;
  int enable_net_security_expiration = 0;
  uint32_t background_color = 0;
  CefString accept_language_list;
};

// Settings of one browser.
struct CefBrowserSettings {
  size_t size = 0;
  // Frames per second for a browser painted through the render handler; it plays no part for a
  // windowed one.
  int windowless_frame_rate = 30;
  CefString standard_font_family;
  CefString fixed_font_family;
  CefString serif_font_family;
  CefString sans_serif_font_family;
  CefString cursive_font_family;
  CefString fantasy_font_family;
  int default_font_size = 0;
  int default_fixed_font_size = 0;
  int minimum_font_size = 0;
  int minimum_logical_font_size = 0;
  CefString default_encoding;
  // The switches from here on start undecided. Turning a feature off takes STATE_DISABLED, since 0
  // is STATE_DEFAULT.
  cef_state_t remote_fonts = STATE_DEFAULT;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t javascript_open_windows = STATE_DEFAULT;
  cef_state_t javascript_close_windows = STATE_DEFAULT;
  cef_state_t javascript_access_clipboard = STATE_DEFAULT;
  cef_state_t javascript_dom_paste = STATE_DEFAULT;
  cef_state_t plugins = STATE_DEFAULT;
  cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
  cef_state_t file_access_from_file_urls = STATE_DEFAULT;
  cef_state_t web_security = STATE_DEFAULT;
  cef_state_t image_loading = STATE_DEFAULT;
  cef_state_t image_shrink_standalone_to_fit = STATE_DEFAULT;
  cef_state_t text_area_resize = STATE_DEFAULT;
  cef_state_t tab_to_links = STATE_DEFAULT;
  cef_state_t local_storage = STATE_DEFAULT;
  cef_state_t databases = STATE_DEFAULT;
  cef_state_t application_cache = STATE_DEFAULT;
  cef_state_t webgl = STATE_DEFAULT;
  // ARGB; 0 leaves the runtime's background colour.
  uint32_t background_color = 0;
  CefString accept_language_list;
};

// Where and how a browser shows: a child window, a popup, or windowless (painted through the render
// handler).
struct CefWindowInfo {
  DWORD ex_style = 0;
  CefString window_name;
  DWORD style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefWindowHandle parent_window = nullptr;
  HMENU menu = nullptr;
  int windowless_rendering_enabled = 0;
  int transparent_painting_enabled = 0;
  // The browser's own window, filled in by the runtime.
  CefWindowHandle window = nullptr;

  // Turns the rectangle's edges into a position and a size: left 10 and right 110 give x 10 and
  // width 100. The style is replaced, not added to, so extra style bits must be set after this
  // call.
  void SetAsChild(CefWindowHandle parent, RECT windowRect) {
    // The two clip styles keep the parent, child and sibling windows from painting over one
    // another.
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    x = windowRect.left;
    y = windowRect.top;
    width = windowRect.right - windowRect.left;
    height = windowRect.bottom - windowRect.top;
  }
  void SetAsPopup(CefWindowHandle parent, const CefString& windowName) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    // Windows picks the position and size itself. It honours CW_USEDEFAULT only for overlapped
    // windows, so this goes together with the WS_OVERLAPPEDWINDOW style above.
    x = y = width = height = CW_USEDEFAULT;
    window_name = windowName;
  }
  // Leaves the style, position and size as they were. The other two SetAs methods do not reset
  // windowless_rendering_enabled, so begin with a fresh record when choosing another kind of
  // window.
  void SetAsWindowless(CefWindowHandle parent, bool transparent) {
    windowless_rendering_enabled = 1;
    parent_window = parent;
    transparent_painting_enabled = transparent ? 1 : 0;
  }
};

// The process's arguments. The module-instance form reads the process's own command line.
class CefMainArgs {
 public:
  CefMainArgs() = default;
  // Leaves argc at 0 and argv null, so code that reads the arguments must handle this form
  // separately.
  explicit CefMainArgs(HINSTANCE instance) : instance_(instance) {}
  CefMainArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}
  HINSTANCE instance() const { return instance_; }
  int argc() const { return argc_; }
  char** argv() const { return argv_; }

 private:
  HINSTANCE instance_ = nullptr;
  int argc_ = 0;
  // Borrowed from the caller, usually main, and must stay valid as long as this object or a copy
  // of it is used.
  char** argv_ = nullptr;
};
