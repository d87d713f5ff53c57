// WGL_ARB_pbuffer and WGL_ARB_render_texture: off-screen drawables with their own device contexts,
// bound to textures by copying their colour buffer into the texture the current context has bound.
#include <algorithm>
#include <map>
#include <memory>

#include "state.h"

namespace vxgl {
namespace {

// Keeps pbuffers in a map from invented handles to owned records, whose drawables are reached
// through a registered device context. Creation validates its input, obtains a surface and then
// registers; destruction undoes this and parks a record that is still current somewhere in the
// retired list. Binding copies the pixels during the call itself, so the bound flag merely blocks
// a second bind until release. The exported functions take Lock() first, which protects the state
// shared through All().
struct Pbuffer {
  Drawable drawable;
  HDC dc = nullptr;
  int textureFormat = WGL_NO_TEXTURE_ARB;
  int textureTarget = WGL_NO_TEXTURE_ARB;
  bool mipmap = false;
  int mipmapLevel = 0;
  int cubeFace = WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB;
  bool bound = false;
};

struct Pbuffers {
  // The unique_ptr keeps a Pbuffer at one address while ownership moves; RegisterPbufferDC is
  // given a pointer to the drawable inside it.
  std::map<HPBUFFERARB, std::unique_ptr<Pbuffer>> live;
  std::vector<std::unique_ptr<Pbuffer>> retired;  // destroyed while current on another thread
  uintptr_t next = 0x70000000;
};

Pbuffers& All() {
  static Pbuffers* pbuffers = new Pbuffers();
  return *pbuffers;
}

// Returns false so that a BOOL function can return the call directly; those returning handles use
// the comma operator to give null instead.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

Pbuffer* Find(HPBUFFERARB handle) {
  auto it = All().live.find(handle);
  return it == All().live.end() ? nullptr : it->second.get();
}

constexpr int kMaxSize = 16384;
constexpr DWORD kNoSystemResources = 1450;

// Stores a value only once it is accepted. False, for an unknown attribute or value, makes the
// creation fail with ERROR_INVALID_DATA.
bool ReadTextureAttribute(Pbuffer& pb, int attribute, int value) {
  switch (attribute) {
    case WGL_TEXTURE_FORMAT_ARB:
      if (value != WGL_TEXTURE_RGB_ARB && value != WGL_TEXTURE_RGBA_ARB && value != WGL_NO_TEXTURE_ARB)
        return false;
      pb.textureFormat = value;
      return true;
    case WGL_TEXTURE_TARGET_ARB:
      if (value != WGL_TEXTURE_1D_ARB && value != WGL_TEXTURE_2D_ARB && value != WGL_TEXTURE_CUBE_MAP_ARB &&
          value != WGL_NO_TEXTURE_ARB) {
        return false;
      }
      pb.textureTarget = value;
      return true;
    case WGL_MIPMAP_TEXTURE_ARB:
      pb.mipmap = value != 0;
      return true;
    default:
      return false;
  }
}

}  // namespace
}  // namespace vxgl

using namespace vxgl;

HPBUFFERARB WINAPI wglCreatePbufferARB(HDC dc, int index, int width, int height, const int* attribList) {
  auto lock = Lock();
  if (InjectedFailure("wglCreatePbufferARB")) return nullptr;
  if (!FindDrawable(dc)) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (!FormatAt(index)) return Fail(ERROR_INVALID_PIXEL_FORMAT), nullptr;
  if (width <= 0 || height <= 0) return Fail(ERROR_INVALID_DATA), nullptr;
  auto pb = std::make_unique<Pbuffer>();
  bool largest = false;
  // The list holds attribute and value pairs up to a 0 attribute; a null list counts as empty.
  for (const int* p = attribList; p && p[0] != 0; p += 2) {
    if (p[0] == WGL_PBUFFER_LARGEST_ARB) {
      largest = p[1] != 0;
    } else if (!ReadTextureAttribute(*pb, p[0], p[1])) {
      return Fail(ERROR_INVALID_DATA), nullptr;
    }
  }
  // Format and target must be both set or both absent: an RGBA format without a target compares
  // false with true and is refused.
  if ((pb->textureFormat == WGL_NO_TEXTURE_ARB) != (pb->textureTarget == WGL_NO_TEXTURE_ARB)) {
    return Fail(ERROR_INVALID_DATA), nullptr;
  }
  // An oversized request fails unless the largest possible pbuffer was allowed. Then each side is
  // limited separately: 20000 x 512 becomes 16384 x 512.
  if (width > kMaxSize || height > kMaxSize) {
    if (!largest) return Fail(kNoSystemResources), nullptr;
    width = std::min(width, kMaxSize);
    height = std::min(height, kMaxSize);
  }
  pb->drawable.pixelFormat = index;
  pb->drawable.width = width;
  pb->drawable.height = height;
  EGLint eglError = EGL_SUCCESS;
  // The surface comes before the handle and the registration, so a failure here leaves nothing
  // registered and the unique_ptr frees the record.
  if (!EnsureSurface(pb->drawable, &eglError)) return Fail(ErrorFromEgl(eglError)), nullptr;
  Pbuffers& all = All();
  // One step supplies two values: the first pbuffer gets handle 0x70000000 and device context
  // 0x70000008, the next 0x70000010 and 0x70000018. Destroying a pbuffer does not give its numbers
  // back.
  auto handle = reinterpret_cast<HPBUFFERARB>(all.next);
  pb->dc = reinterpret_cast<HDC>(all.next + 8);
  all.next += 0x10;
  // Must come before the move below, which leaves pb null.
  RegisterPbufferDC(pb->dc, &pb->drawable);
  all.live.emplace(handle, std::move(pb));
  return handle;
}

HDC WINAPI wglGetPbufferDCARB(HPBUFFERARB handle) {
  auto lock = Lock();
  if (InjectedFailure("wglGetPbufferDCARB")) return nullptr;
  Pbuffer* pb = Find(handle);
  if (!pb) return Fail(ERROR_INVALID_HANDLE), nullptr;
  // Registers again because wglReleasePbufferDCARB may have removed the entry; the pbuffer keeps
  // the same device context throughout its life.
  RegisterPbufferDC(pb->dc, &pb->drawable);
  return pb->dc;
}

int WINAPI wglReleasePbufferDCARB(HPBUFFERARB handle, HDC dc) {
  auto lock = Lock();
  Pbuffer* pb = Find(handle);
  if (!pb || pb->dc != dc) return Fail(ERROR_INVALID_HANDLE), 0;
  UnregisterPbufferDC(dc);
  return 1;
}

BOOL WINAPI wglDestroyPbufferARB(HPBUFFERARB handle) {
  auto lock = Lock();
  EGLDisplay display = Display();
  Pbuffers& all = All();
  auto it = all.live.find(handle);
  if (it == all.live.end()) return Fail(ERROR_INVALID_HANDLE);
  // Ownership leaves the map first, so the handle is already unknown while the drawable stays
  // alive for the steps below.
  std::unique_ptr<Pbuffer> pb = std::move(it->second);
  all.live.erase(it);
  UnregisterPbufferDC(pb->dc);
  if (Current().drawable == &pb->drawable) ReleaseCurrent(display);
  DestroySurface(pb->drawable);  // EGL keeps it while another thread still draws into it
  // A count above zero means the drawable is still in use, so its record must outlive this call;
  // otherwise it is freed on return.
  if (pb->drawable.currentCount > 0) all.retired.push_back(std::move(pb));
  return TRUE;
}

BOOL WINAPI wglQueryPbufferARB(HPBUFFERARB handle, int attribute, int* value) {
  auto lock = Lock();
  Pbuffer* pb = Find(handle);
  if (!pb) return Fail(ERROR_INVALID_HANDLE);
  if (!value) return Fail(ERROR_INVALID_DATA);
  switch (attribute) {
    case WGL_PBUFFER_WIDTH_ARB:
      *value = pb->drawable.width;
      return TRUE;
    case WGL_PBUFFER_HEIGHT_ARB:
      *value = pb->drawable.height;
      return TRUE;
    case WGL_PBUFFER_LOST_ARB:
      *value = FALSE;
      return TRUE;
    case WGL_TEXTURE_FORMAT_ARB:
      *value = pb->textureFormat;
      return TRUE;
    case WGL_TEXTURE_TARGET_ARB:
      *value = pb->textureTarget;
      return TRUE;
    case WGL_MIPMAP_TEXTURE_ARB:
      *value = pb->mipmap;
      return TRUE;
    default:
      return Fail(ERROR_INVALID_DATA);
  }
}

BOOL WINAPI wglBindTexImageARB(HPBUFFERARB handle, int buffer) {
  auto lock = Lock();
  EGLDisplay display = Display();
  Pbuffer* pb = Find(handle);
  if (!pb) return Fail(ERROR_INVALID_HANDLE);
  if (buffer != WGL_FRONT_LEFT_ARB && buffer != WGL_BACK_LEFT_ARB) return Fail(ERROR_INVALID_DATA);
  CurrentPair& current = Current();
  Context* context = FindContext(current.context);
  // Binding needs a texture format chosen at creation, no earlier bind still in force, and a
  // current context whose texture receives the copy.
  if (pb->textureFormat == WGL_NO_TEXTURE_ARB || pb->bound || !context) return Fail(ERROR_INVALID_OPERATION);
  // Read from the pbuffer while the current context keeps drawing where it drew.
  if (!eglMakeCurrent(display, current.drawable->surface, pb->drawable.surface, context->egl)) {
    return Fail(ERROR_INVALID_OPERATION);
  }
  static const unsigned kTargets[] = {0x0DE0 /* GL_TEXTURE_1D */, 0x0DE1 /* GL_TEXTURE_2D */,
                                      0x8513 /* GL_TEXTURE_CUBE_MAP */};
  unsigned target = pb->textureTarget == WGL_TEXTURE_1D_ARB   ? kTargets[0]
                    : pb->textureTarget == WGL_TEXTURE_2D_ARB ? kTargets[1]
                                                              : kTargets[2];
  // Both APIs number the six faces consecutively in the same order, so the offset carries over:
  // two past the WGL positive X face gives 0x8517, positive Y.
  unsigned face = 0x8515 + static_cast<unsigned>(pb->cubeFace - WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB);
  bool copied =
      CopyReadSurfaceToTexture(target, face, pb->mipmapLevel, pb->textureFormat == WGL_TEXTURE_RGBA_ARB,
                               pb->drawable.width, pb->drawable.height);
  // Reading returns to the context's own drawable before the result is checked, so a refused copy
  // restores it too.
  eglMakeCurrent(display, current.drawable->surface, current.drawable->surface, context->egl);
  if (!copied) return Fail(ERROR_INVALID_OPERATION);
  pb->bound = true;
  return TRUE;
}

BOOL WINAPI wglReleaseTexImageARB(HPBUFFERARB handle, int buffer) {
  auto lock = Lock();
  Pbuffer* pb = Find(handle);
  if (!pb) return Fail(ERROR_INVALID_HANDLE);
  if (buffer != WGL_FRONT_LEFT_ARB && buffer != WGL_BACK_LEFT_ARB) return Fail(ERROR_INVALID_DATA);
  if (!pb->bound) return Fail(ERROR_INVALID_OPERATION);
  // Only the flag changes; the texture keeps the pixels copied when it was bound.
  pb->bound = false;
  return TRUE;
}

BOOL WINAPI wglSetPbufferAttribARB(HPBUFFERARB handle, const int* attribList) {
  auto lock = Lock();
  Pbuffer* pb = Find(handle);
  if (!pb) return Fail(ERROR_INVALID_HANDLE);
  // Pairs take effect one by one, so those before an invalid pair stay set. The next
  // wglBindTexImageARB uses the level and face.
  for (const int* p = attribList; p && p[0] != 0; p += 2) {
    if (p[0] == WGL_MIPMAP_LEVEL_ARB) {
      pb->mipmapLevel = p[1];
    } else if (p[0] == WGL_CUBE_MAP_FACE_ARB && p[1] >= WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB &&
               p[1] <= WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB) {
      pb->cubeFace = p[1];
    } else {
      return Fail(ERROR_INVALID_DATA);
    }
  }
  return TRUE;
}
