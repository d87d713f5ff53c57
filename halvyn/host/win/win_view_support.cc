// Window functions of the Windows browser view.
#include "win/win_view_support.h"

#include <dwmapi.h>
#include <wingdi.h>

#include <cmath>
#include <cstring>

#include "norvik/exception.h"
#include "norvik/system_interfaces.h"

namespace kst::cef {
namespace {

double Round(double value) { return norvik::RoundValue(value, norvik::roundHalfAwayFromZero); }

// Converting a NaN or an out-of-range double to int is undefined behaviour, so non-finite values
// become 0 and the rest are clamped first: 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
int Truncate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

CefRect TruncatedRect(const norvik::Rect<double>& r) {
  return CefRect(Truncate(r.origin.x), Truncate(r.origin.y), Truncate(r.size.width), Truncate(r.size.height));
}

// The right and bottom edges are widened to double before the subtraction, so the difference of
// two far-apart LONGs cannot overflow.
norvik::Rect<double> RectOf(const RECT& r) {
  return norvik::Rect<double>(r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
}

int32_t gWindowFromPointKind = 0;

}  // namespace

norvik::Point<double> ScalePointToDip(const norvik::Point<double>& pixels, double scale) {
  return norvik::Point<double>(Round(pixels.x / scale), Round(pixels.y / scale));
}

// Since the size is rounded apart from the origin, the far edge may differ from its own
// conversion. At scale 1.5, x 1 and width 1 become 1 and 1, an edge at 2, while pixel edge 2 alone
// would give 1.
norvik::Rect<double> ScaleRectToDip(const norvik::Rect<double>& pixels, double scale) {
  return norvik::Rect<double>(Round(pixels.origin.x / scale), Round(pixels.origin.y / scale),
                              Round(pixels.size.width / scale), Round(pixels.size.height / scale));
}

norvik::Point<double> ScalePointToPixels(const norvik::Point<double>& dip, double scale) {
  return norvik::Point<double>(Round(dip.x * scale), Round(dip.y * scale));
}

norvik::Size<double> ScaleSizeToPixels(const norvik::Size<double>& dip, double scale) {
  return norvik::Size<double>(Round(dip.width * scale), Round(dip.height * scale));
}

POINT PanelDipToScreen(const norvik::Point<double>& dip, double scale, POINT windowOrigin) {
  const norvik::Point<double> pixels = ScalePointToPixels(dip, scale);
  return POINT{windowOrigin.x + Truncate(pixels.x), windowOrigin.y + Truncate(pixels.y)};
}

// Undoes PanelDipToScreen up to rounding. With scale 1.25 and origin 100, DIP 11 goes to 13.75,
// rounded to 14, so screen 114; back, 14 / 1.25 = 11.2 gives 11. Below scale 1, neighbouring DIPs
// can share a pixel and do not all come back.
norvik::Point<double> PanelScreenToDip(POINT screen, double scale, POINT windowOrigin) {
  return ScalePointToDip(
      norvik::Point<double>(double(screen.x) - windowOrigin.x, double(screen.y) - windowOrigin.y), scale);
}

HWND CreateOffscreenHostWindow(HWND parent, int32_t kind, const norvik::Size<double>& pixels,
                               HINSTANCE module) {
  DWORD exStyle = 0, style = 0;
  if (kind == 1) {
    style = WS_CHILD;
  } else if (kind == 2) {
    // A popup is owned by a top-level window, so the root above the given parent is looked up
    // here.
    parent = GetAncestor(parent, GA_ROOT);
    exStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW;
    style = WS_POPUP;
  } else if (kind == 0) {
    // The application frame's panel: owned by the frame window, not its child, because the frame
    // proxy places it at the dock's bounds in screen pixels, as it does a lifted windowed panel.
    exStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW;
    style = WS_POPUP;
  } else {
    return nullptr;
  }
  const int width = Truncate(norvik::RoundValue(pixels.width, norvik::roundFloor));
  const int height = Truncate(norvik::RoundValue(pixels.height, norvik::roundFloor));
  HWND window = norvik::CreateWindowInActivationContext(exStyle, u"Static", u"", style, 0, 0, width, height,
                                                        parent, nullptr, module, nullptr);
  if (!window) return nullptr;
  // Margins of -1 extend the DWM frame over the whole client area, so that the alpha drawn there
  // takes part in composition.
  const MARGINS all{-1, -1, -1, -1};
  DwmExtendFrameIntoClientArea(window, &all);
  // A layered window stays invisible until its attributes are set, even once shown; 255 leaves the
  // window as a whole opaque.
  SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  // Windows sends double-click messages only to windows whose class has CS_DBLCLKS. The style
  // belongs to the class, so the change reaches every window of that class in this process.
  SetClassLongPtrW(window, GCL_STYLE,
                   static_cast<LONG_PTR>(GetClassLongPtrW(window, GCL_STYLE) | CS_DBLCLKS));
  return window;
}

bool GetScreenInfoForWindow(HWND window, double scale, CefScreenInfo& info) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (!monitor) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi{};
  // GetMonitorInfoW recognises the structure by cbSize, which must therefore be set before the
  // call.
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(monitor, &mi);
  // Both rectangles are rounded in DIP before truncation, so truncation only changes the type:
  // 3840 x 2160 pixels at scale 1.5 become 2560 x 1440.
  info.rect = TruncatedRect(ScaleRectToDip(RectOf(mi.rcMonitor), scale));
  info.available_rect = TruncatedRect(ScaleRectToDip(RectOf(mi.rcWork), scale));
  info.device_scale_factor = static_cast<float>(scale);
  return true;
}

bool GetViewRectForWindow(HWND window, CefRect& rect, double scale) {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  rect = CefRect(0, 0, Truncate(Round((client.right - client.left) / scale)),
                 Truncate(Round((client.bottom - client.top) / scale)));
  return true;
}

HWND WindowFromPointWithKind(double x, double y, int32_t kind) {
  // Stored before the call because WindowFromPoint can send WM_NCHITTEST to this thread's windows,
  // whose handlers can then read the kind. It stays set after the return until it is reset.
  gWindowFromPointKind = kind;
  return WindowFromPoint(POINT{Truncate(x), Truncate(y)});
}

int32_t GetWindowFromPointKind() { return gWindowFromPointKind; }

void ResetWindowFromPointKind() { gWindowFromPointKind = 0; }

WindowPropertyHolder::WindowPropertyHolder(HWND window, std::string name, const std::string& value)
    : window_(window), name_(std::move(name)), value_(new char[value.size() + 1]) {
  // A window property stores only the pointer, so the text must stay at a fixed address while the
  // property exists. The extra byte copies the terminating null.
  std::memcpy(value_.get(), value.c_str(), value.size() + 1);
  SetPropA(window_, name_.c_str(), value_.get());
}

WindowPropertyHolder::~WindowPropertyHolder() {
  // Comparing the pointer keeps a value that someone else has since set under the same name. The
  // buffer is freed only after this body, when the property no longer refers to it.
  if (IsWindow(window_) && GetPropA(window_, name_.c_str()) == value_.get())
    RemovePropA(window_, name_.c_str());
}

ScopedGLContext::ScopedGLContext(HDC dc, HGLRC context) {
  previousDc_ = wglGetCurrentDC();
  if (previousDc_) previousContext_ = wglGetCurrentContext();
  succeeded_ = wglMakeCurrent(dc, context) != FALSE;
}

ScopedGLContext::~ScopedGLContext() {
  // With no previous DC nothing is switched, and the pair made current here stays current after
  // the scope.
  if (succeeded_ && previousDc_) wglMakeCurrent(previousDc_, previousContext_);
}

std::unique_ptr<OffscreenContext> OffscreenContext::Create(HWND window, std::string* error) {
  HDC dc = ::GetDC(window);
  if (!dc) {
    *error = "GetDC";
    return nullptr;
  }
  // From here on `c` owns the DC, so every early return releases whatever has been made so far
  // through the destructor.
  std::unique_ptr<OffscreenContext> c(new OffscreenContext(window, dc));
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SUPPORT_COMPOSITION;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cAlphaBits = 8;
  pfd.cAccumBits = 24;
  pfd.cAccumRedBits = pfd.cAccumGreenBits = pfd.cAccumBlueBits = pfd.cAccumAlphaBits = 8;
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format <= 0) {
    *error = "ChoosePixelFormat";
    return nullptr;
  }
  // The format must be set before wglCreateContext, and a window accepts a pixel format only once.
  if (!SetPixelFormat(dc, format, &pfd)) {
    *error = "SetPixelFormat";
    return nullptr;
  }
  // Drawing only what changed relies on the back buffer keeping the last frame across a swap, which
  // only a copying swap promises; a format that cannot be described counts as one that does not.
  PIXELFORMATDESCRIPTOR chosen{};
  const bool preserved = DescribePixelFormat(dc, format, sizeof(chosen), &chosen) > 0 &&
                         (chosen.dwFlags & PFD_DOUBLEBUFFER) && (chosen.dwFlags & PFD_SWAP_COPY);
  c->context_ = wglCreateContext(dc);
  if (!c->context_) {
    *error = "wglCreateContext";
    return nullptr;
  }
  ScopedGLContext current(dc, c->context_);
  if (!current.IsCurrent()) {
    *error = "wglMakeCurrent";
    return nullptr;
  }
  // Declared after `current`, so on a failed Initialize the renderer is destroyed while its
  // context is still current.
  auto renderer = std::make_unique<OpenGlRenderer>(true);
  try {
    renderer->Initialize();
  } catch (const std::exception&) {
    *error = "glGenTextures";
    return nullptr;
  }
  renderer->SetFramePreserved(preserved);
  c->renderer_ = std::move(renderer);
  return c;
}

// The order matters: GL objects can be released only with their context current, the renderer goes
// before the context, and the DC goes last. If the context cannot be made current, Cleanup is
// skipped but the rest still goes.
OffscreenContext::~OffscreenContext() {
  if (renderer_ && context_) {
    ScopedGLContext current(dc_, context_);
    if (current.IsCurrent()) renderer_->Cleanup();
  }
  renderer_.reset();
  if (context_) {
    // The scope above leaves this context current when there was none before it, so it is detached
    // before being deleted.
    if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (IsWindow(window_)) ReleaseDC(window_, dc_);
}

namespace {
HHOOK gHook = nullptr;
int32_t gHookViewCount = 0;
HOOKPROC gHookProcedure = nullptr;

LRESULT CALLBACK PassOn(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(gHook, code, wParam, lParam);
}
}  // namespace

// Read only when the hook is installed; a hook already in place keeps the procedure it was
// installed with.
void SetPanelHookProcedure(HOOKPROC procedure) { gHookProcedure = procedure; }

// The count rises even if the installation fails; gHook then stays null and the next call tries
// again. The thread id limits the hook to the calling thread's messages.
void AcquirePanelMessageHook() {
  ++gHookViewCount;
  if (!gHook) {
    gHook = SetWindowsHookExW(WH_GETMESSAGE, gHookProcedure ? gHookProcedure : PassOn,
                              GetModuleHandleW(nullptr), GetCurrentThreadId());
  }
}

// After two acquires, the first release leaves the hook in place and the second removes it. A
// surplus release keeps the count at 0.
void ReleasePanelMessageHook() {
  if (gHookViewCount > 0) --gHookViewCount;
  if (gHookViewCount == 0 && gHook) {
    UnhookWindowsHookEx(gHook);
    gHook = nullptr;
  }
}

int32_t GetPanelHookViewCount() { return gHookViewCount; }

HHOOK GetPanelMessageHook() { return gHook; }

}  // namespace kst::cef
