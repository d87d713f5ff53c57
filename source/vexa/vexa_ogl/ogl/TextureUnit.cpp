// Texture units and the active-unit functions.
#include "vexa_ogl/ogl/TextureUnit.h"

#include <algorithm>
#include <iterator>

#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {
// The order must follow TextureUnit::Environment, since the enum value is the index here:
// ENVIRONMENT_COMBINE is 2 and selects GL_COMBINE. A new mode has to be added at the same place in
// both.
constexpr unsigned int kEnvironments[] = {GL_ADD, GL_BLEND, GL_COMBINE, GL_DECAL, GL_MODULATE, GL_REPLACE};
constexpr const char* kEnvironmentMessage = "!\"Environment enums are not all properly translated.\"";

void Bind(unsigned int target, const Object* texture) {
  if (texture == nullptr) VEXA_THROW("Enforce texture != NULL");
  VEXA_GL(BindTexture, target, texture->objectID());
}
}  // namespace

namespace TextureState {

void SetActiveTextureUnit(unsigned int unit) {
  // Without the extension the entry point is missing and the call would go nowhere.
  if (!internal::CurrentManager().isSupported(GL_ARB_MULTITEXTURE)) {
    VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_ARB_MULTITEXTURE)");
  }
  // GL numbers its unit tokens consecutively, so unit 3 becomes GL_TEXTURE3. The index is not
  // compared with kUnitCount here.
  VEXA_GL(ActiveTextureARB, GL_TEXTURE0 + unit);
}
void setActiveTextureUnit(unsigned int unit) { SetActiveTextureUnit(unit); }

// Asks GL each time, so a unit selected by code outside these functions is seen too. GL_TEXTURE3
// comes back as 3.
unsigned int ActiveTextureUnit() {
  int active = 0;
  VEXA_GL(GetIntegerv, GL_ACTIVE_TEXTURE, &active);
  return static_cast<unsigned int>(active) - GL_TEXTURE0;
}
unsigned int activeTextureUnit() { return ActiveTextureUnit(); }

bool IsTargetSupported(unsigned int glTarget) { return Texture::IsTargetSupported(glTarget); }
bool SupportsNonPowerOfTwo() { return internal::CurrentManager().supportsNonPowerOfTwoTextures(); }

}  // namespace TextureState

// The objects hold no index or other state. Unit() hands out pointers into this array, so callers
// must not delete them.
TextureUnit TextureUnit::sUnits_[TextureUnit::kUnitCount];

TextureUnit* TextureUnit::Unit(unsigned int i) {
  // The index is unsigned, so a negative argument arrives as a huge number and is refused as well.
  if (i >= kUnitCount) VEXA_THROW("Texture unit index out of range: " + std::to_string(i));
  return &sUnits_[i];
}

void TextureUnit::bind(const Texture1D* texture) const { Bind(GL_TEXTURE_1D, texture); }
void TextureUnit::bind(const Texture2D* texture) const { Bind(GL_TEXTURE_2D, texture); }
void TextureUnit::bind(const Texture3D* texture) const { Bind(GL_TEXTURE_3D, texture); }
void TextureUnit::bind(const Texture2DArray* texture) const { Bind(GL_TEXTURE_2D_ARRAY, texture); }
void TextureUnit::bind(const TextureRECT* texture) const { Bind(GL_TEXTURE_RECTANGLE, texture); }
// Name 0 is GL's default texture for the target, so this releases whatever texture was bound
// there.
void TextureUnit::bind1DDefault() const { VEXA_GL(BindTexture, GL_TEXTURE_1D, 0u); }
void TextureUnit::bind2DDefault() const { VEXA_GL(BindTexture, GL_TEXTURE_2D, 0u); }
void TextureUnit::bind3DDefault() const { VEXA_GL(BindTexture, GL_TEXTURE_3D, 0u); }
void TextureUnit::bind2DArrayDefault() const { VEXA_GL(BindTexture, GL_TEXTURE_2D_ARRAY, 0u); }
void TextureUnit::bindRECTDefault() const { VEXA_GL(BindTexture, GL_TEXTURE_RECTANGLE, 0u); }

void TextureUnit::enable1D() const { VEXA_GL(Enable, GL_TEXTURE_1D); }
void TextureUnit::enable2D() const { VEXA_GL(Enable, GL_TEXTURE_2D); }
void TextureUnit::enable3D() const { VEXA_GL(Enable, GL_TEXTURE_3D); }
void TextureUnit::enableRECT() const { VEXA_GL(Enable, GL_TEXTURE_RECTANGLE); }
void TextureUnit::disable1D() const { VEXA_GL(Disable, GL_TEXTURE_1D); }
void TextureUnit::disable2D() const { VEXA_GL(Disable, GL_TEXTURE_2D); }
void TextureUnit::disable3D() const { VEXA_GL(Disable, GL_TEXTURE_3D); }
void TextureUnit::disableRECT() const { VEXA_GL(Disable, GL_TEXTURE_RECTANGLE); }
bool TextureUnit::isEnabled1D() const { return VEXA_GL(IsEnabled, GL_TEXTURE_1D) == 1; }
bool TextureUnit::isEnabled2D() const { return VEXA_GL(IsEnabled, GL_TEXTURE_2D) == 1; }
bool TextureUnit::isEnabled3D() const { return VEXA_GL(IsEnabled, GL_TEXTURE_3D) == 1; }
bool TextureUnit::isEnabledRECT() const { return VEXA_GL(IsEnabled, GL_TEXTURE_RECTANGLE) == 1; }

// The mode is translated first, so an invalid value throws before any GL state changes.
void TextureUnit::setEnv(Environment mode) const {
  VEXA_GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<int>(Environment2GL(mode)));
}

unsigned int TextureUnit::Environment2GL(Environment mode) {
  // A signed 64-bit index lets one test catch negative values cast into the enum as well as those
  // past the end; 0 to 5 are valid.
  const auto index = static_cast<long long>(mode);
  if (index < 0 || index >= static_cast<long long>(std::size(kEnvironments))) VEXA_THROW(kEnvironmentMessage);
  return kEnvironments[index];
}

// Inverse of Environment2GL by linear search: GL_DECAL is found at position 3 and gives
// ENVIRONMENT_DECAL. A token that is not in the table throws.
TextureUnit::Environment TextureUnit::GL2Environment(unsigned int mode) {
  const auto found = std::find(std::begin(kEnvironments), std::end(kEnvironments), mode);
  if (found == std::end(kEnvironments)) VEXA_THROW(kEnvironmentMessage);
  return static_cast<Environment>(found - std::begin(kEnvironments));
}

}  // namespace Vexa::OGL
