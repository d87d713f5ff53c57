// The record of what the OpenGL driver of one display device can do, and the registries that
// find the manager of a display device or of a rendering context.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/VexaExport.h"
#include "vexa_ogl/extensionator/DisplayDeviceKey.h"
#include "vexa_ogl/extensionator/ExtensionLoaders.h"
#include "vexa_ogl/extensionator/FunctionTable.h"
#include "vexa_ogl/extensionator/OpenGLExtension.h"
#include "vexa_ogl/extensionator/WGLEntryPoints.h"
#include "vexa_ogl/ogl/Texture.h"

namespace Vexa::OGL {

class Context;
class OpenGLInterceptorDecorator;
class WGLInterceptorDecorator;

enum OpenGLProfile : std::int32_t {
  OPENGL_PROFILE_DEFAULT = 0,
};

// Queried once from the driver when built; afterwards the queries read the record and may run
// on any thread. initialize(identifier) writes and must not race with other users.
class VEXA_EXPORT ExtensionManager : public ExtensionLoaders {
 public:
  enum Vendor : std::uint32_t { OTHER = 0, AMD = 1, NVIDIA = 2, INTEL = 3 };

  // Host settings carried by every manager and context made while they are current; the
  // library does not interpret them.
  class VEXA_EXPORT InitOptions {
   public:
    InitOptions();
    InitOptions(const InitOptions& other);
    InitOptions& operator=(const InitOptions& other);
    ~InitOptions();

    bool throwOnNullContext() const { return throwOnNullContext_; }
    void setThrowOnNullContext(bool value) { throwOnNullContext_ = value; }
    bool flushOnMakeCurrentMacOnly() const { return flushOnMakeCurrentMacOnly_; }
    void setFlushOnMakeCurrentMacOnly(bool value) { flushOnMakeCurrentMacOnly_ = value; }
    OpenGLProfile openGLProfile() const { return openGLProfile_; }
    void setOpenGLProfile(OpenGLProfile value) { openGLProfile_ = value; }

   private:
    bool throwOnNullContext_ = true;
    bool flushOnMakeCurrentMacOnly_ = true;
    OpenGLProfile openGLProfile_ = OPENGL_PROFILE_DEFAULT;
  };

  // Installs options for its lifetime and puts the previous ones back when it ends.
  class VEXA_EXPORT ScopedInitOptions {
   public:
    explicit ScopedInitOptions(const InitOptions& options);
    ScopedInitOptions(const ScopedInitOptions& other);
    ScopedInitOptions& operator=(const ScopedInitOptions& other);
    ~ScopedInitOptions();

   private:
    InitOptions saved_;
  };

  ~ExtensionManager();
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;

  unsigned int majorVersion() const { return majorVersion_; }
  unsigned int minorVersion() const { return minorVersion_; }
  bool hasReleaseVersion() const { return releaseVersion_ != -1; }
  // Throws InternalException "releaseVersion_ != -1" when the version text had none.
  int releaseVersion() const;
  std::string additionalVersionInfo() const { return additionalVersionInfo_; }
  unsigned int glslMajorVersion() const { return glslMajorVersion_; }
  unsigned int glslMinorVersion() const { return glslMinorVersion_; }
  Vendor vendor() const { return vendor_; }
  std::string vendorString() const;
  bool isSupported(OpenGLExtension extension) const { return supportedExtensions_.count(extension) != 0; }
  const std::set<OpenGLExtension>& supportedExtensions() const { return supportedExtensions_; }
  const std::vector<std::string>& supportedExtensionNames() const { return supportedExtensionNames_; }
  const FunctionTable& table() const;
  const InitOptions& initOptions() const { return initOptions_; }
  const DisplayDeviceKey& displayDeviceKey() const { return displayDeviceKey_; }
  // The WGL extension entry points of this manager's driver.
  const WGLEntryPoints& wglEntryPoints() const { return wgl_; }

  // Makes one identifier usable on demand; true when it is (or already was).
  bool initialize(OpenGLExtension extension);

  bool supportsClampToEdge() const;
  bool supportsTexture3D() const;
  bool supportsMultiTexture() const;
  bool supportsDrawBuffers() const;
  bool supportsFloatingPointTextures() const;
  bool supports16BitFloat() const;
  bool supportsPixelBuffers() const;
  bool supportsRenderToTexture() const;
  bool supportsRenderToTextureRectangle() const;
  bool supportsNonPowerOfTwoTextures() const { return supportsNonPowerOfTwo_; }
  // Asked of the current context through the call chain on every call.
  unsigned int numberOfTextureUnits() const;
  // Whether linear filtering of 32-bit (16-bit) float textures works, tested once by rendering on
  // the current context's device; false while it cannot be tested. A failed test is not kept.
  bool supportsFloatFiltering();
  // Only with GL_EXT_gpu_shader4.
  bool supportsHalfFiltering();

  // Options copied into managers and contexts made from now on.
  static void SetInitOptions(const InitOptions& options);
  static const InitOptions& CurrentInitOptions();

  // The manager of a display device, built on a bootstrap context of the device when absent.
  static ExtensionManager* Instance(const DisplayDeviceKey& key);
  // The manager of a context's device; the null manager for a null context.
  static ExtensionManager* Instance(const Context* context);
  // The manager registered for a rendering context, else the null manager.
  static ExtensionManager* Instance(const HGLRC& context);
  // Instance for the calling thread's current rendering context.
  static ExtensionManager* Instance();
  // The entry points of the current rendering context's manager; a context that no library
  // context registered gets a manager of its own on first use. Throws InternalException when no
  // rendering context is current.
  static const FunctionTable& CurrentTable();
  // Maps a context's rendering context to its device's manager (a handle keeps its first one).
  static void RegisterContext(const Context& context);
  // Removes the mapping; throws InternalException "bFound" when there was none.
  static void UnRegisterContext(const Context& context);
  // Releases every device manager and the null manager.
  static void Terminate();

  // Act on the process-wide chains, not on this manager.
  void addInterceptor(OpenGLInterceptorDecorator* decorator);
  OpenGLInterceptorDecorator* popInterceptor();
  void addWGLInterceptor(WGLInterceptorDecorator* decorator);
  WGLInterceptorDecorator* popWGLInterceptor();

 private:
  friend class Context;
  friend struct ExtensionManagerAccess;

  explicit ExtensionManager(HGLRC context);
  explicit ExtensionManager(const Context* context);

  static ExtensionManager* Create(const DisplayDeviceKey& key);
  static ExtensionManager* Create(HGLRC context);
  static ExtensionManager* Find(const DisplayDeviceKey& key);
  // CurrentTable() past its per-thread answer, out of line so that the common call stays short.
  [[gnu::noinline]] static const FunctionTable& LookUpTable(HGLRC current);
  // The empty process-wide manager; throws InternalException while the OpenGL layer is not
  // initialised.
  static ExtensionManager* NullExtensionManager();

  PFNWGLCREATECONTEXTATTRIBSARBPROC getWglCreateContextAttribsPtr() const {
    return wglCreateContextAttribsPtr_;
  }

  void initialize();
  void readVendor();
  void runVersionCascade();
  std::string getExtensionsString() const;
  static void TokenizeExtensionString(const std::string& text, std::vector<std::string>& names);
  void tryInitializing(OpenGLExtension extension, bool required);
  // The filtering tests without the cache; they throw what the objects they use throw.
  bool testFloatFiltering();
  bool testHalfFiltering();
  bool testFiltering(Texture::InternalFormat format);

  PFNWGLCREATECONTEXTATTRIBSARBPROC wglCreateContextAttribsPtr_ = nullptr;
  std::set<OpenGLExtension> supportedExtensions_;
  unsigned int majorVersion_ = 0;
  unsigned int minorVersion_ = 0;
  int releaseVersion_ = -1;
  std::string additionalVersionInfo_;
  Vendor vendor_ = OTHER;
  bool supportsNonPowerOfTwo_ = false;
  bool halfFilteringTested_ = false;
  bool halfFilteringSupported_ = false;
  bool floatFilteringTested_ = false;
  bool floatFilteringSupported_ = false;
  std::shared_ptr<FunctionTable> tableExt_;
  DisplayDeviceKey displayDeviceKey_;
  std::vector<std::string> supportedExtensionNames_;
  InitOptions initOptions_;
  unsigned int glslMajorVersion_ = 0;
  unsigned int glslMinorVersion_ = 0;
  WGLEntryPoints wgl_;
};

VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const ExtensionManager& manager);

}  // namespace Vexa::OGL
