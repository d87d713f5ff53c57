// The OpenGL shader object: creation by kind, source, compilation and its log.
#include "vexa_ogl/ogl/internal/ShaderImplCore.h"

#include <vector>

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {
// Wraps one OpenGL shader name from creation to compilation. The constructor asks IsSupported
// about the current context, then maps the kind to its OpenGL token and creates the object; load
// replaces the source, compile translates it, and the queries read the object's state through
// shaderValue. Source must be loaded before compile for there to be anything to translate.
unsigned int GLShaderKind(Shader::ShaderType type) {
  switch (type) {
    case Shader::Fragment:
      return GL_FRAGMENT_SHADER;
    case Shader::Vertex:
      return GL_VERTEX_SHADER;
    case Shader::TessellationControl:
      return GL_TESS_CONTROL_SHADER;
    case Shader::TessellationEvaluation:
      return GL_TESS_EVALUATION_SHADER;
    case Shader::Geometry:
      return GL_GEOMETRY_SHADER;
    default:
      // Not reached from the constructor, since IsSupported refuses the same kinds first.
      return 0;
  }
}
}  // namespace

bool ShaderImplCore::IsSupported(Shader::ShaderType type) {
  switch (type) {
    case Shader::Fragment:
    case Shader::Vertex:
      return internal::CurrentManager().isSupported(GL_VERSION_2_0);
    case Shader::TessellationControl:
    case Shader::TessellationEvaluation:
      // Tessellation is tested by extension, the other kinds by core version.
      return internal::CurrentManager().isSupported(GL_ARB_TESSELLATION_SHADER);
    case Shader::Geometry:
      return internal::CurrentManager().isSupported(GL_VERSION_3_2);
    default:
      return false;
  }
}

ShaderImplCore::ShaderImplCore(Shader::ShaderType eShaderType) {
  if (!IsSupported(eShaderType)) VEXA_THROW("IsSupported(eShaderType)");
  shaderID_ = VEXA_GL(CreateShader, GLShaderKind(eShaderType));
}

ShaderImplCore::~ShaderImplCore() {
  try {
    // While the shader is attached to a program, OpenGL merely marks it for deletion and frees it
    // after the last detach.
    VEXA_GL(DeleteShader, shaderID_);
  } catch (...) {
  }
}

void ShaderImplCore::load(unsigned int count, const char** strings, int* lengths) {
  // With null lengths, OpenGL reads each string up to its terminator.
  VEXA_GL(ShaderSource, shaderID_, static_cast<int>(count), strings, lengths);
}

void ShaderImplCore::load(const std::string& source) {
  const char* text = source.data();
  const int length = static_cast<int>(source.size());
  // The explicit length makes OpenGL take the whole string without looking for a terminator.
  VEXA_GL(ShaderSource, shaderID_, 1, &text, &length);
}

void ShaderImplCore::compile(bool check) {
  VEXA_GL(CompileShader, shaderID_);
  // With check false the result is not even queried; callers can ask isCompiled later.
  if (!check || isCompiled()) return;
  const int length = getInfoLogLength();
  if (length == 0) VEXA_THROW("Unknown Compile Error.");
  // The extra zeroed byte keeps the log terminated when it is appended to the message.
  std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
  getInfoLog(length, log.data());
  VEXA_THROW(std::string("Program Compile Error: \n") + log.data());
}

int ShaderImplCore::shaderValue(unsigned int pname) const {
  int value = 0;
  VEXA_GL(GetShaderiv, shaderID_, pname, &value);
  return value;
}

bool ShaderImplCore::isCompiled() const { return shaderValue(GL_COMPILE_STATUS) != 0; }
// The source length counts the terminator: 0 means no source and 1 an empty string, so both count
// as not loaded.
bool ShaderImplCore::isLoaded() const { return shaderValue(GL_SHADER_SOURCE_LENGTH) > 1; }
int ShaderImplCore::getInfoLogLength() const { return shaderValue(GL_INFO_LOG_LENGTH); }

void ShaderImplCore::getInfoLog(int maxLength, char* buffer) {
  int written = 0;
  VEXA_GL(GetShaderInfoLog, shaderID_, maxLength, &written, buffer);
}

}  // namespace Vexa::OGL
