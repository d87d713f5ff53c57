// Texture units: the active unit, binding textures to their targets, fixed-function enables and
// the texture environment.
#pragma once

#include "core/VexaExport.h"

namespace Vexa::OGL {

class Texture1D;
class Texture2D;
class Texture3D;
class Texture2DArray;
class TextureRECT;

namespace TextureState {
// Selects the active unit; needs GL_ARB_multitexture (throws InternalException without it).
VEXA_EXPORT void SetActiveTextureUnit(unsigned int unit);
VEXA_EXPORT void setActiveTextureUnit(unsigned int unit);
VEXA_EXPORT unsigned int ActiveTextureUnit();
VEXA_EXPORT unsigned int activeTextureUnit();
VEXA_EXPORT bool IsTargetSupported(unsigned int glTarget);
VEXA_EXPORT bool SupportsNonPowerOfTwo();
}  // namespace TextureState

// Every operation acts on the unit active on the current context, whichever unit object it is
// called on: select the unit with TextureState::SetActiveTextureUnit first.
class VEXA_EXPORT TextureUnit {
 public:
  enum Environment : int {
    ENVIRONMENT_ADD,
    ENVIRONMENT_BLEND,
    ENVIRONMENT_COMBINE,
    ENVIRONMENT_DECAL,
    ENVIRONMENT_MODULATE,
    ENVIRONMENT_REPLACE,
  };
  static constexpr unsigned int kUnitCount = 32;

  TextureUnit() = default;
  TextureUnit& operator=(const TextureUnit&) { return *this; }
  TextureUnit& operator=(TextureUnit&&) { return *this; }

  // Unit i of kUnitCount; a larger index throws InternalException.
  static TextureUnit* Unit(unsigned int i);

  // The texture must not be null.
  void bind(const Texture1D* texture) const;
  void bind(const Texture2D* texture) const;
  void bind(const Texture3D* texture) const;
  void bind(const Texture2DArray* texture) const;
  void bind(const TextureRECT* texture) const;
  void bind1DDefault() const;
  void bind2DDefault() const;
  void bind3DDefault() const;
  void bind2DArrayDefault() const;
  void bindRECTDefault() const;

  void enable1D() const;
  void enable2D() const;
  void enable3D() const;
  void enableRECT() const;
  void disable1D() const;
  void disable2D() const;
  void disable3D() const;
  void disableRECT() const;
  bool isEnabled1D() const;
  bool isEnabled2D() const;
  bool isEnabled3D() const;
  bool isEnabledRECT() const;

  void setEnv(Environment mode) const;

  static unsigned int Environment2GL(Environment mode);
  static Environment GL2Environment(unsigned int mode);

 private:
  static TextureUnit sUnits_[kUnitCount];
};

}  // namespace Vexa::OGL
