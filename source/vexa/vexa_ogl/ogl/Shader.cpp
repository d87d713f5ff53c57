// The shader facade: owns its implementation through the allocation hooks and forwards to it.
#include "vexa_ogl/ogl/Shader.h"

#include "core/VexaMemory.h"
#include "vexa_ogl/ogl/internal/GLCall.h"
#include "vexa_ogl/ogl/internal/ShaderImplCore.h"

namespace Vexa::OGL {

namespace {
// Fixed numbers handed to the allocation hooks as the source line of the constructor's allocation
// and the destructor's release.
constexpr int kAllocationLine = 20;
constexpr int kReleaseLine = 21;
}  // namespace

ShaderImpl::~ShaderImpl() = default;

// The type is checked before anything is allocated, because the destructor does not run for a
// constructor that throws.
Shader::Shader(ShaderType type) {
  if (!ShaderImplCore::IsSupported(type)) VEXA_THROW("Unsupported shader type");
  actualShader_ = Vexa_private::NewObject<ShaderImplCore>(VEXA_SOURCE_FILE, kAllocationLine, type);
}

Shader::~Shader() { Vexa_private::DeleteObject(actualShader_, VEXA_SOURCE_FILE, kReleaseLine); }

// Yields the implementation pointer for the forwarding methods, or throws when it is null. The
// pointer after the comma is there for its type: it gives both arms of the conditional the same
// type, so the macro can be followed by an arrow.
#define VEXA_SHADER_IMPL() \
  (actualShader_ != nullptr ? actualShader_ : (VEXA_THROW("Enforce actualShader_ != NULL"), actualShader_))

void Shader::load(unsigned int count, const char** strings, int* lengths) {
  VEXA_SHADER_IMPL()->load(count, strings, lengths);
}
void Shader::load(const std::string& source) { VEXA_SHADER_IMPL()->load(source); }
void Shader::compile(bool check) { VEXA_SHADER_IMPL()->compile(check); }
bool Shader::isCompiled() const { return VEXA_SHADER_IMPL()->isCompiled(); }
bool Shader::isLoaded() const { return VEXA_SHADER_IMPL()->isLoaded(); }
int Shader::getInfoLogLength() const { return VEXA_SHADER_IMPL()->getInfoLogLength(); }
void Shader::getInfoLog(int maxLength, char* buffer) { VEXA_SHADER_IMPL()->getInfoLog(maxLength, buffer); }

bool Shader::IsSupported(ShaderType type) { return ShaderImplCore::IsSupported(type); }

}  // namespace Vexa::OGL
