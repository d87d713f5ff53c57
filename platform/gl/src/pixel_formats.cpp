// GDI pixel-format calls and WGL_ARB_pixel_format over the formats listed from the EGL configs.
#include <algorithm>
#include <climits>
#include <cstring>

#include "state.h"

namespace vxgl {
namespace {

// Answers GDI's and WGL's pixel-format questions from the list that PixelFormats() returns, where
// an index is a position plus one and 0 means no format. QueryAttribute is the single source of
// attribute values: wglGetPixelFormatAttribivARB reads it directly, while wglChoosePixelFormatARB
// parses its lists with ReadRequests and ranks the formats with Excess. ChoosePixelFormat ranks by
// GdiDistance instead, and passes over formats that GDI cannot describe. SetPixelFormat is the
// call here that changes state: it stores the index in the drawable and gives it a surface, both
// under Lock(). Failing calls leave their reason in the thread's last error.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Counts the formats flagged for windows, which is the number DescribePixelFormat returns; the
// pbuffer-only ones show up only in WGL_NUMBER_PIXEL_FORMATS_ARB.
int WindowFormatCount() {
  const auto& formats = PixelFormats();
  return static_cast<int>(
      std::count_if(formats.begin(), formats.end(), [](const PixelFormat& f) { return f.window; }));
}

// kExact rejects a format whose value differs, kMinimum accepts an equal or larger value and adds
// the surplus to the score, and kIgnore lets a request for the attribute pass without any effect.
enum class Match { kExact, kMinimum, kIgnore };

struct Attribute {
  int value;
  Match match;
};

// The value of one WGL attribute for a format and how wglChoosePixelFormatARB compares it. Colour
// bits count alpha, as the common display drivers report them.
bool QueryAttribute(const PixelFormat& f, int attribute, Attribute* out) {
  // Channels are packed with blue lowest, then green, red and alpha. With 8 bits each the shifts
  // are blue 0, green 8, red 16 and alpha 24.
  const int blueShift = 0, greenShift = f.blue, redShift = f.blue + f.green,
            alphaShift = f.red + f.green + f.blue;
  // Binding to a texture is offered for single-sampled formats only, so a request for it drops
  // every multisampled format.
  const bool bindable = f.samples == 0;
  switch (attribute) {
    // The answer is the same for every format and covers the whole list, pbuffer-only formats
    // included.
    case WGL_NUMBER_PIXEL_FORMATS_ARB:
      *out = {static_cast<int>(PixelFormats().size()), Match::kIgnore};
      return true;
    case WGL_DRAW_TO_WINDOW_ARB:
      *out = {f.window, Match::kExact};
      return true;
    case WGL_DRAW_TO_BITMAP_ARB:
      *out = {FALSE, Match::kExact};
      return true;
    case WGL_ACCELERATION_ARB:
      *out = {WGL_FULL_ACCELERATION_ARB, Match::kExact};
      return true;
    // Features that no format has. As exact matches they accept a request for FALSE and turn down
    // a request for TRUE.
    case WGL_NEED_PALETTE_ARB:
    case WGL_NEED_SYSTEM_PALETTE_ARB:
    case WGL_SWAP_LAYER_BUFFERS_ARB:
    case WGL_SHARE_DEPTH_ARB:
    case WGL_SHARE_STENCIL_ARB:
    case WGL_SHARE_ACCUM_ARB:
    case WGL_SUPPORT_GDI_ARB:
    case WGL_STEREO_ARB:
    case WGL_TRANSPARENT_ARB:
      *out = {FALSE, Match::kExact};
      return true;
    case WGL_SWAP_METHOD_ARB:
      // A window draws into one surface that SwapBuffers presents as it is: the back buffer keeps
      // the presented frame, which is what a copying swap promises.
      *out = {f.doubleBuffer ? WGL_SWAP_COPY_ARB : WGL_SWAP_UNDEFINED_ARB, Match::kExact};
      return true;
    // Reported as 0 with a minimum match: asking for 0 accumulation bits passes, asking for 16
    // rejects every format.
    case WGL_NUMBER_OVERLAYS_ARB:
    case WGL_NUMBER_UNDERLAYS_ARB:
    case WGL_ACCUM_BITS_ARB:
    case WGL_ACCUM_RED_BITS_ARB:
    case WGL_ACCUM_GREEN_BITS_ARB:
    case WGL_ACCUM_BLUE_BITS_ARB:
    case WGL_ACCUM_ALPHA_BITS_ARB:
    case WGL_AUX_BUFFERS_ARB:
      *out = {0, Match::kMinimum};
      return true;
    case WGL_TRANSPARENT_RED_VALUE_ARB:
    case WGL_TRANSPARENT_GREEN_VALUE_ARB:
    case WGL_TRANSPARENT_BLUE_VALUE_ARB:
    case WGL_TRANSPARENT_ALPHA_VALUE_ARB:
    case WGL_TRANSPARENT_INDEX_VALUE_ARB:
      *out = {0, Match::kIgnore};
      return true;
    case WGL_SUPPORT_OPENGL_ARB:
      *out = {TRUE, Match::kExact};
      return true;
    case WGL_DOUBLE_BUFFER_ARB:
      *out = {f.doubleBuffer, Match::kExact};
      return true;
    case WGL_PIXEL_TYPE_ARB:
      *out = {f.isFloat ? WGL_TYPE_RGBA_FLOAT_ARB : WGL_TYPE_RGBA_ARB, Match::kExact};
      return true;
    case WGL_COLOR_BITS_ARB:
      *out = {f.colorBits(), Match::kMinimum};
      return true;
    case WGL_RED_BITS_ARB:
      *out = {f.red, Match::kMinimum};
      return true;
    case WGL_GREEN_BITS_ARB:
      *out = {f.green, Match::kMinimum};
      return true;
    case WGL_BLUE_BITS_ARB:
      *out = {f.blue, Match::kMinimum};
      return true;
    case WGL_ALPHA_BITS_ARB:
      *out = {f.alpha, Match::kMinimum};
      return true;
    case WGL_RED_SHIFT_ARB:
      *out = {redShift, Match::kIgnore};
      return true;
    case WGL_GREEN_SHIFT_ARB:
      *out = {greenShift, Match::kIgnore};
      return true;
    case WGL_BLUE_SHIFT_ARB:
      *out = {blueShift, Match::kIgnore};
      return true;
    case WGL_ALPHA_SHIFT_ARB:
      *out = {alphaShift, Match::kIgnore};
      return true;
    case WGL_DEPTH_BITS_ARB:
      *out = {f.depth, Match::kMinimum};
      return true;
    case WGL_STENCIL_BITS_ARB:
      *out = {f.stencil, Match::kMinimum};
      return true;
    case WGL_DRAW_TO_PBUFFER_ARB:
      *out = {TRUE, Match::kExact};
      return true;
    case WGL_MAX_PBUFFER_PIXELS_ARB:
      *out = {16384 * 16384, Match::kMinimum};
      return true;
    case WGL_MAX_PBUFFER_WIDTH_ARB:
    case WGL_MAX_PBUFFER_HEIGHT_ARB:
      *out = {16384, Match::kMinimum};
      return true;
    // The boolean becomes 0 or 1 and is compared as a minimum, so a request for 0 sample buffers
    // still admits multisampled formats, at a surplus of 1 plus whatever WGL_SAMPLES_ARB adds.
    case WGL_SAMPLE_BUFFERS_ARB:
      *out = {f.samples > 0, Match::kMinimum};
      return true;
    case WGL_SAMPLES_ARB:
      *out = {f.samples, Match::kMinimum};
      return true;
    case WGL_BIND_TO_TEXTURE_RGB_ARB:
    case WGL_BIND_TO_TEXTURE_RGBA_ARB:
      *out = {bindable, Match::kExact};
      return true;
    // Whether an attribute is known depends on its name alone, not on the format. ReadRequests
    // relies on this when it probes a single format.
    default:
      return false;
  }
}

struct Request {
  int attribute;
  int value;
};

// Flattens both zero-terminated lists of attribute and value pairs into one vector, integers
// first. A null list counts as empty. The format list must not be empty, because the check below
// uses its first entry; wglChoosePixelFormatARB tests that before calling.
bool ReadRequests(const int* ints, const FLOAT* floats, std::vector<Request>* requests) {
  for (const int* p = ints; p && p[0] != 0; p += 2) requests->push_back({p[0], p[1]});
  for (const FLOAT* p = floats; p && p[0] != 0; p += 2) {
    // Fractions are cut off, so 24.0 and 24.9 both ask for 24.
    requests->push_back({static_cast<int>(p[0]), static_cast<int>(p[1])});
  }
  Attribute probe;
  for (const Request& r : *requests) {
    // An unknown attribute makes the whole call fail, rather than succeed with no matches.
    if (!QueryAttribute(PixelFormats().front(), r.attribute, &probe)) return false;
  }
  return true;
}

// How far a format lies above the request (0 is an exact fit); -1 when it does not satisfy it.
long long Excess(const PixelFormat& f, const std::vector<Request>& requests) {
  // Surpluses add up over all requests. Asking for 24 colour and 24 depth bits, a format with 32
  // and 24 scores 8, one with 32 and 32 scores 16, and one with 16 depth bits is out with -1.
  long long excess = 0;
  for (const Request& r : requests) {
    Attribute a{};
    if (!QueryAttribute(f, r.attribute, &a)) return -1;
    if (a.match == Match::kExact) {
      // These three hold enumerated constants and must be equal. The other exact attributes are
      // booleans and are compared by truth, so a request for 5 matches a value of 1.
      bool enumerated = r.attribute == WGL_ACCELERATION_ARB || r.attribute == WGL_SWAP_METHOD_ARB ||
                        r.attribute == WGL_PIXEL_TYPE_ARB;
      if (enumerated ? a.value != r.value : (a.value != 0) != (r.value != 0)) return -1;
    }
    if (a.match == Match::kMinimum) {
      if (a.value < r.value) return -1;
      excess += a.value - r.value;
    }
  }
  return excess;
}

// Fills the descriptor for a window format; the caller has to check that, since PFD_DRAW_TO_WINDOW
// is set unconditionally. Fields not assigned below, such as the accumulation and auxiliary buffer
// counts, stay zero from the memset.
void Describe(const PixelFormat& f, PIXELFORMATDESCRIPTOR* d) {
  std::memset(d, 0, sizeof(*d));
  d->nSize = sizeof(PIXELFORMATDESCRIPTOR);
  d->nVersion = 1;
  d->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_COMPOSITION |
               (f.doubleBuffer ? PFD_DOUBLEBUFFER | PFD_SWAP_COPY : 0);
  d->iPixelType = PFD_TYPE_RGBA;
  d->cColorBits = static_cast<BYTE>(f.colorBits());
  d->cRedBits = static_cast<BYTE>(f.red);
  d->cRedShift = static_cast<BYTE>(f.blue + f.green);
  d->cGreenBits = static_cast<BYTE>(f.green);
  d->cGreenShift = static_cast<BYTE>(f.blue);
  d->cBlueBits = static_cast<BYTE>(f.blue);
  d->cBlueShift = 0;
  d->cAlphaBits = static_cast<BYTE>(f.alpha);
  // Without alpha bits the shift is reported as 0, not as the position after red.
  d->cAlphaShift = static_cast<BYTE>(f.alpha ? f.red + f.green + f.blue : 0);
  d->cDepthBits = static_cast<BYTE>(f.depth);
  d->cStencilBits = static_cast<BYTE>(f.stencil);
  d->iLayerType = PFD_MAIN_PLANE;
}

// GDI's choice: the closest window format, never one GDI cannot describe (floating point or
// multisampled); colour, alpha, depth and stencil below the request count far more than above it.
long long GdiDistance(const PixelFormat& f, const PIXELFORMATDESCRIPTOR& want) {
  if (!f.window || f.isFloat || f.samples) return -1;
  // Double buffering must agree with the request unless the caller sets the don't-care flag; it is
  // a condition, not part of the distance.
  if (!(want.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) &&
      f.doubleBuffer != ((want.dwFlags & PFD_DOUBLEBUFFER) != 0)) {
    return -1;
  }
  // Each missing bit costs 1000 and each extra bit 1. Wanting 24 depth bits, a format with 32
  // costs 8 and one with 16 costs 8000, so a generous format wins over a deficient one.
  auto cost = [](int wanted, int have) { return have < wanted ? 1000LL * (wanted - have) : have - wanted; };
  long long distance = cost(want.cColorBits, f.colorBits()) + cost(want.cAlphaBits, f.alpha) +
                       cost(want.cStencilBits, f.stencil);
  if (!(want.dwFlags & PFD_DEPTH_DONTCARE)) distance += cost(want.cDepthBits, f.depth);
  return distance;
}

}  // namespace
}  // namespace vxgl

using namespace vxgl;

// Returns the 1-based index of the nearest format, or 0 with the last error set. A format that
// falls short of the request can still be chosen, since a shortage only raises its distance.
int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* want) {
  auto lock = Lock();
  if (InjectedFailure("ChoosePixelFormat")) return 0;
  // Fail returns false, so the comma expression sets the error and then yields the 0 this function
  // has to return.
  if (!FindDrawable(dc)) return Fail(ERROR_INVALID_HANDLE), 0;
  if (!want || want->iPixelType != PFD_TYPE_RGBA) return Fail(ERROR_INVALID_PARAMETER), 0;
  const auto& formats = PixelFormats();
  int best = 0;
  long long bestDistance = LLONG_MAX;
  for (size_t i = 0; i < formats.size(); ++i) {
    long long distance = GdiDistance(formats[i], *want);
    // The strict comparison keeps the lowest index among equally distant formats, which makes the
    // list order the tie-breaker.
    if (distance >= 0 && distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i) + 1;
    }
  }
  if (best == 0) Fail(ERROR_INVALID_PIXEL_FORMAT);
  return best;
}

BOOL WINAPI SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR*) {
  auto lock = Lock();
  if (InjectedFailure("SetPixelFormat")) return FALSE;
  Drawable* drawable = FindDrawable(dc);
  if (!drawable) return Fail(ERROR_INVALID_HANDLE);
  const PixelFormat* format = FormatAt(index);
  // A pbuffer drawable has a null window and may take any listed format; a window may take only
  // one flagged for windows.
  if (!format || (drawable->window && !format->window)) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  // A window's pixel format is set once; setting the same one again succeeds.
  if (drawable->pixelFormat != 0)
    return drawable->pixelFormat == index ? TRUE : Fail(ERROR_INVALID_PIXEL_FORMAT);
  // The index has to be stored before EnsureSurface, which looks up the EGL config through it. If
  // no surface can be made it goes back to 0, so a later call may still choose a format.
  drawable->pixelFormat = index;
  EGLint eglError = EGL_SUCCESS;
  if (!EnsureSurface(*drawable, &eglError)) {
    drawable->pixelFormat = 0;
    return Fail(ErrorFromEgl(eglError));
  }
  return TRUE;
}

int WINAPI GetPixelFormat(HDC dc) {
  auto lock = Lock();
  Drawable* drawable = FindDrawable(dc);
  if (!drawable) return Fail(ERROR_INVALID_HANDLE), 0;
  if (drawable->pixelFormat == 0) return Fail(ERROR_INVALID_PIXEL_FORMAT), 0;
  return drawable->pixelFormat;
}

int WINAPI DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor) {
  auto lock = Lock();
  if (InjectedFailure("DescribePixelFormat")) return 0;
  if (!FindDrawable(dc)) return Fail(ERROR_INVALID_HANDLE), 0;
  int count = WindowFormatCount();
  // A null descriptor is the way to ask for the count alone, so the index is not checked in that
  // case.
  if (!descriptor) return count;
  const PixelFormat* format = FormatAt(index);
  if (!format || !format->window) return Fail(ERROR_INVALID_PARAMETER), 0;
  // Built in full locally and then copied up to the caller's size: a smaller buffer receives just
  // the leading fields, and a larger one is untouched past the structure.
  PIXELFORMATDESCRIPTOR full;
  Describe(*format, &full);
  std::memcpy(descriptor, &full, std::min<size_t>(bytes, sizeof(full)));
  return count;
}

BOOL WINAPI wglGetPixelFormatAttribivARB(HDC dc, int index, int layerPlane, UINT count, const int* attributes,
                                         int* values) {
  auto lock = Lock();
  if (!FindDrawable(dc)) return Fail(ERROR_INVALID_HANDLE);
  if (layerPlane != 0 || (count && (!attributes || !values))) return Fail(ERROR_INVALID_PARAMETER);
  const PixelFormat* format = FormatAt(index);
  for (UINT i = 0; i < count; ++i) {
    // The format count can be asked for with any index, even an invalid one. That is why the index
    // is checked inside the loop, for the other attributes, and not up front.
    if (attributes[i] == WGL_NUMBER_PIXEL_FORMATS_ARB) {
      values[i] = static_cast<int>(PixelFormats().size());
      continue;
    }
    Attribute a;
    if (!format) return Fail(ERROR_INVALID_PARAMETER);
    if (!QueryAttribute(*format, attributes[i], &a)) return Fail(ERROR_INVALID_PARAMETER);
    values[i] = a.value;
  }
  return TRUE;
}

// Runs the integer query into a temporary and converts the results, so on failure nothing is
// written to the caller's array.
BOOL WINAPI wglGetPixelFormatAttribfvARB(HDC dc, int index, int layerPlane, UINT count, const int* attributes,
                                         FLOAT* values) {
  std::vector<int> ints(count);
  if (!wglGetPixelFormatAttribivARB(dc, index, layerPlane, count, attributes, ints.data())) return FALSE;
  for (UINT i = 0; i < count; ++i) values[i] = static_cast<FLOAT>(ints[i]);
  return TRUE;
}

BOOL WINAPI wglChoosePixelFormatARB(HDC dc, const int* intAttribs, const FLOAT* floatAttribs, UINT maxFormats,
                                    int* formats, UINT* formatCount) {
  auto lock = Lock();
  if (InjectedFailure("wglChoosePixelFormatARB")) return FALSE;
  if (!FindDrawable(dc)) return Fail(ERROR_INVALID_HANDLE);
  if (!formatCount || (maxFormats && !formats)) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<Request> requests;
  if (PixelFormats().empty() || !ReadRequests(intAttribs, floatAttribs, &requests)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Pairs of surplus and 1-based index. Ordering them compares the surplus first and then the
  // index, so equally good formats come out in list order.
  std::vector<std::pair<long long, int>> matches;
  const auto& all = PixelFormats();
  for (size_t i = 0; i < all.size(); ++i) {
    long long excess = Excess(all[i], requests);
    if (excess >= 0) matches.emplace_back(excess, static_cast<int>(i) + 1);
  }
  std::stable_sort(matches.begin(), matches.end());
  // The count reported is the number written, capped by maxFormats. No match at all is still a
  // success, with a count of 0.
  UINT n = std::min<UINT>(maxFormats, static_cast<UINT>(matches.size()));
  for (UINT i = 0; i < n; ++i) formats[i] = matches[i].second;
  *formatCount = n;
  return TRUE;
}
