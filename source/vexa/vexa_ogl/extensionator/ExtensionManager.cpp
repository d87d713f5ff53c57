// The extension manager: what the driver of one display device reports (vendor, versions,
// extensions, WGL extensions) and its entry points, read once when the manager is built.
#include "vexa_ogl/extensionator/ExtensionManager.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <ostream>

#include "core/InternalCheck.h"
#include "core/VersionString.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/DriverBindings.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/ogl/Context.h"

// Reads what a driver can do from the context current on the calling thread and keeps it as a set
// of identifiers, a list of names and a table of entry points. initialize() works in a fixed
// order: vendor and versions, the version cascade, the OpenGL extensions, then the WGL ones,
// because later steps use what earlier ones stored. The support queries then test the set, which
// holds version identifiers beside extensions, so a feature can be found by either. Only the
// number of texture units is asked of the driver again.
extern "C" unsigned int glGetError(void);

namespace Vexa::OGL {

namespace {

// Fixed line numbers handed on with VEXA_SOURCE_FILE by allocations, checks and chained calls;
// unlike __LINE__ they stay the same when the code moves.
constexpr int kTableLine = 60;
constexpr int kReleaseVersionLine = 70;
constexpr int kTableCheckLine = 80;
constexpr int kVersionLine = 110;
constexpr int kExtensionNameLine = 120;
constexpr int kStringiLine = 125;
constexpr int kRequiredLine = 130;
constexpr int kChainLine = 140;

// Entry of glGetStringi in the table.
constexpr unsigned int kGetStringiEntry = 270;

// Asks the driver table directly, past the call chain. A refused name and an empty text both come
// back as an empty string, so callers need only test for empty.
std::string GLString(unsigned int name) {
  const unsigned char* text = internal::Driver().getString(name);
  if (text != nullptr) return std::string(reinterpret_cast<const char*>(text));
  // A refused name leaves an error behind, which the host's next chained call would report as its own.
  glGetError();
  return std::string();
}

// The vendor names, in the order they decide; each must stand as a whole word, so that
// "Corporation" or "Emulation" is no ATI.
struct VendorWord {
  const char* word;
  ExtensionManager::Vendor vendor;
};
constexpr VendorWord kVendorWords[] = {{"NVIDIA", ExtensionManager::NVIDIA},
                                       {"INTEL", ExtensionManager::INTEL},
                                       {"AMD", ExtensionManager::AMD},
                                       {"ATI", ExtensionManager::AMD}};

// Splits at every character that is not a letter or digit: "ATI Technologies Inc." gives ATI,
// TECHNOLOGIES and INC. The cast to unsigned char is needed because the character functions are
// undefined for negative values, which a driver's non-ASCII text could produce.
std::vector<std::string> UpperWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // The last word has no separator after it when the text ends in a letter or digit.
  if (!word.empty()) words.push_back(word);
  return words;
}

// One level of the version cascade: its version, its identifier and the extensions it took
// into its core.
struct Level {
  unsigned int major, minor;
  OpenGLExtension identifier;
  std::vector<OpenGLExtension> absorbed;
  bool lastOptional;  // the last absorbed identifier is not required
};

// The order must stay from the highest version to the lowest, since the cascade takes every level
// after the first one that fits. The numbers are OpenGLExtension values, so renumbering that
// enumeration would change which extensions a level takes in. The list is built on the first call,
// and the language makes that safe between threads.
const std::vector<Level>& Levels() {
  static const std::vector<Level> levels = {
      {4,
       1,
       GL_VERSION_4_1,
       {static_cast<OpenGLExtension>(25), static_cast<OpenGLExtension>(30), static_cast<OpenGLExtension>(42),
        static_cast<OpenGLExtension>(45), static_cast<OpenGLExtension>(67), static_cast<OpenGLExtension>(72)},
       false},
      {4,
       0,
       GL_VERSION_4_0,
       {static_cast<OpenGLExtension>(57), static_cast<OpenGLExtension>(24), static_cast<OpenGLExtension>(31),
        static_cast<OpenGLExtension>(32), static_cast<OpenGLExtension>(46), static_cast<OpenGLExtension>(49),
        static_cast<OpenGLExtension>(51), static_cast<OpenGLExtension>(52), static_cast<OpenGLExtension>(54),
        static_cast<OpenGLExtension>(63), static_cast<OpenGLExtension>(64)},
       false},
      {3,
       3,
       GL_VERSION_3_3,
       {static_cast<OpenGLExtension>(20), static_cast<OpenGLExtension>(41), static_cast<OpenGLExtension>(26),
        static_cast<OpenGLExtension>(38), static_cast<OpenGLExtension>(43), static_cast<OpenGLExtension>(60),
        static_cast<OpenGLExtension>(61), static_cast<OpenGLExtension>(62), static_cast<OpenGLExtension>(71)},
       false},
      {3,
       2,
       GL_VERSION_3_2,
       {static_cast<OpenGLExtension>(23), static_cast<OpenGLExtension>(40), static_cast<OpenGLExtension>(48),
        static_cast<OpenGLExtension>(55)},
       false},
      {3, 1, GL_VERSION_3_1, {static_cast<OpenGLExtension>(21), static_cast<OpenGLExtension>(65)}, false},
      {3,
       0,
       GL_VERSION_3_0,
       {static_cast<OpenGLExtension>(29), static_cast<OpenGLExtension>(35), static_cast<OpenGLExtension>(66)},
       true},
      {2, 1, GL_VERSION_2_1, {}, false},
      {2, 0, GL_VERSION_2_0, {}, false},
      {1, 5, GL_VERSION_1_5, {}, false},
      {1, 4, GL_VERSION_1_4, {}, false},
      {1, 3, GL_VERSION_1_3, {}, false},
      {1, 2, GL_VERSION_1_2, {}, false},
  };
  return levels;
}

}  // namespace

// ---- options ----------------------------------------------------------------------------------

ExtensionManager::InitOptions::InitOptions() = default;
ExtensionManager::InitOptions::InitOptions(const InitOptions& other) = default;
ExtensionManager::InitOptions& ExtensionManager::InitOptions::operator=(const InitOptions& other) = default;
ExtensionManager::InitOptions::~InitOptions() = default;

// ---- construction -----------------------------------------------------------------------------

ExtensionManager::ExtensionManager(HGLRC context)
    : ExtensionLoaders(nullptr, &wgl_), initOptions_(CurrentInitOptions()) {
  // The base was built with a null table because none existed yet; setLoaderTable() supplies it
  // below, before any loader can run. The shared pointer owns the table and gives it back through
  // the library's deleter.
  FunctionTable* table = Vexa_private::NewObject<FunctionTable>(VEXA_SOURCE_FILE, kTableLine);
  if (table == nullptr) throw std::bad_alloc();
  tableExt_ = std::shared_ptr<FunctionTable>(table, VexaDeleter());
  setLoaderTable(table);
  // The handle only decides whether to query; it is not made current here, so the caller must have
  // done that. A null handle leaves an empty manager with version 0.0, vendor OTHER and nothing
  // supported.
  if (context != nullptr) initialize();
}

// Delegates with a null handle to get the options and the table without querying the driver, then
// makes the context current and queries it. The context must not be null, and it is still current
// when the constructor returns.
ExtensionManager::ExtensionManager(const Context* context) : ExtensionManager(static_cast<HGLRC>(nullptr)) {
  displayDeviceKey_ = context->displayDeviceKey();
  context->makeCurrent();
  initialize();
}

ExtensionManager::~ExtensionManager() = default;

void ExtensionManager::initialize() {
  readVendor();

  // An empty text here usually means that no context is current, and nothing after this point
  // could work without a version.
  const std::string version = GLString(GL_VERSION);
  VEXA_CHECK_TEXT(!version.empty(), kVersionLine, "!sVersionLong.empty()");
  TokenizeVersionString(version, majorVersion_, minorVersion_, releaseVersion_, additionalVersionInfo_);

  std::string glsl = GLString(GL_SHADING_LANGUAGE_VERSION);
  // A driver without shading language reports no text; "0.0" gives the parser something to read.
  // The release number and the rest of the text are parsed into locals and dropped.
  if (glsl.empty()) glsl = "0.0";
  int glslRelease = -1;
  std::string glslRest;
  TokenizeVersionString(glsl, glslMajorVersion_, glslMinorVersion_, glslRelease, glslRest);

  // Must run before the extension list is read: from version 3 on, that list comes through
  // glGetStringi, whose table entry only the cascade's loaders can have filled by then.
  runVersionCascade();

  // OpenGL extensions, in the driver's order.
  TokenizeExtensionString(getExtensionsString(), supportedExtensionNames_);
  // Every reported name stays in the list, known or not, while the set takes only identifiers
  // whose loader succeeds. An extension the cascade already took in is loaded again here, and the
  // set ignores the duplicate.
  for (const std::string& name : supportedExtensionNames_) {
    const OpenGLExtension id = nameToEnumGL(name.c_str());
    if (id != UNKNOWN_OPENGL_EXTENSION && initializeGL(id)) supportedExtensions_.insert(id);
  }

  // WGL extensions: only the recognised ones whose loaders succeed are kept.
  if (initializeWGL(WGL_ARB_EXTENSIONS_STRING) && wgl_.getExtensionsStringARB != nullptr) {
    const HDC dc = WGLInterceptor::Instance()->wcgmGetCurrentDC(VEXA_SOURCE_FILE, kChainLine);
    const char* text = wgl_.getExtensionsStringARB(dc);
    // Kept apart from supportedExtensionNames_, which receives only the names that pass the test
    // below.
    std::vector<std::string> names;
    if (text != nullptr) TokenizeExtensionString(text, names);
    for (const std::string& name : names) {
      const OpenGLExtension id = nameToEnumWGL(name.c_str());
      if (id != UNKNOWN_OPENGL_EXTENSION && initializeWGL(id)) {
        supportedExtensions_.insert(id);
        supportedExtensionNames_.push_back(name);
      }
    }
  }

  // The context-creation entry point, decided on the WGL extension string alone.
  WGLInterceptor* wgl = WGLInterceptor::Instance();
  const PROC getExtensions =
      wgl->wcgmGetProcAddress(VEXA_SOURCE_FILE, kChainLine, "wglGetExtensionsStringARB");
  if (getExtensions != nullptr) {
    // The step through a plain void function pointer avoids the compiler's warning about casting
    // between unlike function types.
    auto get =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(reinterpret_cast<void (*)()>(getExtensions));
    const char* text = get(wgl->wcgmGetCurrentDC(VEXA_SOURCE_FILE, kChainLine));
    // When the string is null or lacks this name the pointer stays null, which is what
    // getWglCreateContextAttribsPtr() then returns.
    if (text != nullptr && std::string(text).find("WGL_ARB_create_context") != std::string::npos) {
      const PROC create = wgl->wcgmGetProcAddress(VEXA_SOURCE_FILE, kChainLine, "wglCreateContextAttribsARB");
      wglCreateContextAttribsPtr_ =
          reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(reinterpret_cast<void (*)()>(create));
    }
  }

  // Needs both the vendor and the finished set. With version 2.0 in the set but not the extension,
  // an NVIDIA driver gets false and any other vendor gets true.
  const bool npot = isSupported(GL_ARB_TEXTURE_NON_POWER_OF_TWO);
  supportsNonPowerOfTwo_ = vendor_ == NVIDIA ? npot : (npot || isSupported(GL_VERSION_2_0));
}

void ExtensionManager::readVendor() {
  const std::vector<std::string> words = UpperWords(GLString(GL_VENDOR));
  vendor_ = OTHER;
  // The table's order decides, not the order of words in the text: a text naming both Intel and
  // NVIDIA counts as NVIDIA. Without a match the vendor stays OTHER.
  for (const VendorWord& v : kVendorWords) {
    if (std::find(words.begin(), words.end(), v.word) != words.end()) {
      vendor_ = v.vendor;
      return;
    }
  }
}

// Every level from the highest one not above the driver's version down to 1.2 runs its loader;
// a version between two levels (3.4) or above the highest (4.6, 5.0) counts as the level below
// it, and a failed loader does not stop the levels beneath.
void ExtensionManager::runVersionCascade() {
  // True when the level is at or under the driver's version. For 3.4 the levels 4.1 and 4.0 fail,
  // and 3.3 is the first to pass because 4 >= 3.
  const auto below = [this](const Level& l) {
    return majorVersion_ > l.major || (majorVersion_ == l.major && minorVersion_ >= l.minor);
  };
  bool reached = false;
  for (const Level& level : Levels()) {
    // Once true it stays true, so lowering the stored version at level 4.1 cannot affect the
    // levels that follow.
    reached = reached || below(level);
    if (!reached) continue;
    bool loaded;
    if (level.identifier == GL_VERSION_4_1) {
      // The library knows no level above 4.1.
      majorVersion_ = 4;
      // A 4.6 driver is therefore reported as 4.1 by majorVersion() and minorVersion(). No loader
      // runs for the level itself; the extensions it absorbed still go through their own.
      minorVersion_ = 1;
      loaded = true;
    } else {
      loaded = initializeGL(level.identifier);
    }
    if (!loaded) continue;
    supportedExtensions_.insert(level.identifier);
    // An absorbed extension that fails to load is left out of the set, and the level keeps its own
    // identifier.
    for (std::size_t i = 0; i < level.absorbed.size(); ++i) {
      if (level.lastOptional && i + 1 == level.absorbed.size()) {
        tryInitializing(level.absorbed[i], false);
      } else {
        initialize(level.absorbed[i]);
      }
    }
  }
}

std::string ExtensionManager::getExtensionsString() const {
  // Core profiles from 3.1 on refuse GL_EXTENSIONS as a single string, so from major version 3 the
  // names are fetched by index. The test relies on the version already being stored.
  if (majorVersion_ < 3) return GLString(GL_EXTENSIONS);
  // Starts at zero so that a query that writes nothing yields an empty list.
  GLint count = 0;
  OpenGLInterceptor::Instance()->cgmGetIntegerv(VEXA_SOURCE_FILE, kExtensionNameLine, GL_NUM_EXTENSIONS,
                                                &count);
  using GetStringi = const unsigned char* (*)(unsigned int, unsigned int);
  const auto getStringi = reinterpret_cast<GetStringi>(tableExt_->entries[kGetStringiEntry]);
  // A driver of 3.0 or later without glGetStringi cannot list its extensions by index.
  VEXA_CHECK_TEXT(getStringi != nullptr || count <= 0, kStringiLine, "glGetStringi != NULL");
  std::string joined;
  for (GLint i = 0; i < count; ++i) {
    const unsigned char* name = getStringi(GL_EXTENSIONS, static_cast<unsigned int>(i));
    // A null name becomes an empty one, so the check below catches both.
    const std::string anExtensionString = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    VEXA_CHECK(!anExtensionString.empty(), kExtensionNameLine);
    // Joined with blanks like the older single string, so one tokenizer serves both ways.
    if (i > 0) joined += ' ';
    joined += anExtensionString;
  }
  return joined;
}

// Appends to names without clearing them. Empty pieces are skipped: "a  b" with two blanks gives a
// and b, because the second blank is found at start itself and end equals start.
void ExtensionManager::TokenizeExtensionString(const std::string& text, std::vector<std::string>& names) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string::npos ? text.size() : blank;
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Tries the OpenGL loaders and turns to the WGL ones only if they fail. A success is remembered in
// the set, so asking again runs no loader; a failure is not, so asking again tries once more. The
// list of names is left as it was.
bool ExtensionManager::initialize(OpenGLExtension extension) {
  if (isSupported(extension)) return true;
  if (initializeGL(extension) || initializeWGL(extension)) {
    supportedExtensions_.insert(extension);
    return true;
  }
  return false;
}

// With required false a failure passes silently, and isSupported() is then the way to learn the
// outcome.
void ExtensionManager::tryInitializing(OpenGLExtension extension, bool required) {
  if (!initialize(extension) && required) {
    Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, kRequiredLine,
                                         "Attempted initialization of a required extension failed");
  }
}

// ---- queries ----------------------------------------------------------------------------------

int ExtensionManager::releaseVersion() const {
  // -1 marks a version text without a release number; ask hasReleaseVersion() first.
  VEXA_CHECK(releaseVersion_ != -1, kReleaseVersionLine);
  return releaseVersion_;
}

std::string ExtensionManager::vendorString() const {
  switch (vendor_) {
    case AMD:
      return "AMD";
    case NVIDIA:
      return "NVIDIA";
    case INTEL:
      return "INTEL";
    default:
      return "OTHER";
  }
}

// The reference is good for as long as the manager lives, since the manager shares ownership of
// the table.
const FunctionTable& ExtensionManager::table() const {
  VEXA_CHECK(tableExt_.get() != 0, kTableCheckLine);
  return *tableExt_;
}

// The cascade enters each level it loads, so a 3.3 driver also has GL_VERSION_1_2 in its set,
// provided that level's own loader succeeded.
bool ExtensionManager::supportsClampToEdge() const { return isSupported(GL_VERSION_1_2); }
bool ExtensionManager::supportsTexture3D() const {
  return isSupported(GL_VERSION_1_2) || isSupported(GL_EXT_TEXTURE3D);
}
// Either route is enough: the core version, or the extension on a driver older than that.
bool ExtensionManager::supportsMultiTexture() const {
  return isSupported(GL_VERSION_1_3) || isSupported(GL_ARB_MULTITEXTURE);
}
bool ExtensionManager::supportsDrawBuffers() const {
  return isSupported(GL_VERSION_2_0) || isSupported(GL_ARB_DRAW_BUFFERS);
}
// Any one of the three extensions is enough; no core version is consulted here.
bool ExtensionManager::supportsFloatingPointTextures() const {
  return isSupported(GL_ARB_TEXTURE_FLOAT) || isSupported(GL_ATI_TEXTURE_FLOAT) ||
         isSupported(GL_APPLE_FLOAT_PIXELS);
}
bool ExtensionManager::supports16BitFloat() const {
  return isSupported(GL_ARB_HALF_FLOAT_PIXEL) || isSupported(GL_APPLE_FLOAT_PIXELS);
}
// Both are needed: a pbuffer is created with a pixel format, and the extended format query is what
// finds one that can draw to pbuffers.
bool ExtensionManager::supportsPixelBuffers() const {
  return isSupported(WGL_ARB_PIXEL_FORMAT) && isSupported(WGL_ARB_PBUFFER);
}
bool ExtensionManager::supportsRenderToTexture() const { return isSupported(WGL_ARB_RENDER_TEXTURE); }
bool ExtensionManager::supportsRenderToTextureRectangle() const {
  return isSupported(WGL_NV_RENDER_TEXTURE_RECTANGLE);
}

unsigned int ExtensionManager::numberOfTextureUnits() const {
  GLenum query;
  // Asked first because fragment programs can reach more image units than the fixed-function
  // pipeline has texture units.
  if (isSupported(GL_ARB_FRAGMENT_PROGRAM)) {
    query = GL_MAX_TEXTURE_IMAGE_UNITS;
  } else if (isSupported(GL_VERSION_1_3) || isSupported(GL_ARB_MULTITEXTURE)) {
    query = GL_MAX_TEXTURE_UNITS;
  } else {
    // Plain OpenGL 1.1 has a single unit, so the driver is not asked, and the empty manager can
    // answer without a context.
    return 1;
  }
  // The count comes from whichever context is current, while the choice of query comes from this
  // manager's set, so the two should belong to the same driver.
  GLint units = 0;
  OpenGLInterceptor::Instance()->cgmGetIntegerv(VEXA_SOURCE_FILE, kChainLine, query, &units);
  return static_cast<unsigned int>(units);
}

std::ostream& operator<<(std::ostream& os, const ExtensionManager& manager) {
  os << "ExtensionManager for context version " << manager.majorVersion() << "." << manager.minorVersion()
     << "\n";
  os << "                        glsl version " << manager.glslMajorVersion() << "."
     << manager.glslMinorVersion() << "\n";
  os << "Supported extensions:\n";
  // Prints the reported names rather than the identifiers, so extensions the library does not know
  // appear too, while version levels do not.
  if (manager.supportedExtensionNames().empty()) os << "    NONE\n";
  for (const std::string& name : manager.supportedExtensionNames()) os << "    " << name << "\n";
  return os;
}

}  // namespace Vexa::OGL
