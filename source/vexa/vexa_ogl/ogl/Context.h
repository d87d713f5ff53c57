// A WGL rendering context on one display device: its device context, pixel format, display
// device and share group. The base of the windowed, offscreen, wrapped and bootstrap kinds.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <cstddef>
#include <string>

#include "core/Vector.h"
#include "core/VexaExport.h"
#include "vexa_ogl/extensionator/DisplayDeviceKey.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/ogl/BufferFormat.h"

namespace Vexa::OGL {

// Contexts are made, destroyed and queried on one thread at a time; making one leaves the
// calling thread's current context as it found it. Failures throw InternalException.
class VEXA_EXPORT Context {
 public:
  enum Buffering : int { BUFFERING_SINGLE = 0, BUFFERING_DOUBLE = 1 };
  // Samples per pixel; a value above 1 asks for that many.
  enum Multisampling : int { MULTISAMPLING_NONE = 1 };
  enum Windowing : int { WINDOWING_PBUFFER = 0, WINDOWING_WINDOW = 1 };

  virtual ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes this context current on the calling thread.
  virtual void makeCurrent() const;

  HGLRC renderContext() const { return renderContext_; }
  HDC deviceContext() const { return deviceContext_; }
  const DisplayDeviceKey& displayDeviceKey() const { return displayDeviceKey_; }
  OpenGLProfile openGLProfile() const { return initOptions_.openGLProfile(); }
  // The bit depths of the pixel format set on the device context.
  void getBitDepths(int* red, int* green, int* blue, int* alpha, int* stencil, int* depth) const;

  // The calling thread's current rendering context (null when none), asked through the WGL chain.
  static HGLRC CurrentContext();
  // Whether the current context's driver offers swap-interval control.
  static bool SupportsVerticalRetraceControl();
  // The number of adapters with an output on the desktop; 0 on any failure.
  static std::size_t NumDisplayDevice();
  // The key of an adapter's first output on the desktop; false (key untouched) on any failure.
  static bool DisplayDevice(std::size_t adapterIndex, DisplayDeviceKey& key);
  // Whether this context and the current one stand in one share group; false when either is in
  // no group or nothing is current.
  bool isSharingWithCurrentContext() const;

 protected:
  explicit Context(HGLRC context);
  explicit Context(const DisplayDeviceKey& key);

  const ExtensionManager::InitOptions& initOptions() const { return initOptions_; }

  void initialize(HDC dc, const BufferFormat& format, Buffering buffering, Multisampling multisampling,
                  const Context* share);
  HGLRC setupRenderingContext(HDC dc, const BufferFormat& format, bool doubleBuffered, const Context* share);
  HGLRC createRenderingContext(HDC dc, const Context* share);
  void setPixelFormat(HDC dc, int format);
  static int ChoosePixelFormat(HDC dc, const BufferFormat& format, bool doubleBuffered);
  static int ChoosePixelFormat(HDC dc, const BufferFormat& format, Buffering buffering,
                               Multisampling multisampling, Windowing windowing);
  void shareLists(HGLRC other);
  // Deletes the rendering context (once: the handle is null afterwards) and leaves another
  // context that was current current.
  void destroyContext();
  // Leaves the share group and, when registered, the device's manager, then deletes the rendering
  // context. Errors are swallowed: this runs in destructors and on failed construction.
  void releaseQuietly(bool registered) noexcept;
  void registerWithExtensionMgr();
  void unregisterWithExtensionMgr();
  void registerSharedContext(const Context* sibling);
  void unregisterSharedContext();

  static DisplayDeviceKey DisplayDeviceFromWindow(const HWND& window);
  static const DisplayDeviceKey& PrimaryDisplayDevice();
  static Vexa::int2 DisplayOrigin(const std::string& adapterDescription, bool defaultToZeroOnFailure);

  void addShareContext(const Context* sibling) const;
  static void RegisterContextWrapped(const Context* wrapped);
  static void UnregisterShareContext(const Context* context);
  static bool ContextsShareLists(const Context* a, const Context* b);

  DisplayDeviceKey displayDeviceKey_;
  ExtensionManager::InitOptions initOptions_;
  HDC deviceContext_ = nullptr;
  HGLRC renderContext_ = nullptr;
  int pixelFormat_ = 0;
};

// glGetString of the current context, called directly; empty when the driver answers null.
VEXA_EXPORT std::string GetGLString(unsigned int name);

}  // namespace Vexa::OGL
