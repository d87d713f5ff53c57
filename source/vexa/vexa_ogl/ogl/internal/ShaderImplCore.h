// The OpenGL 2.0 shader object behind a Shader facade. Internal to the library.
#pragma once

#include "vexa_ogl/ogl/Shader.h"

namespace Vexa::OGL {

class ShaderImplCore : public ShaderImpl {
 public:
  // Throws "IsSupported(eShaderType)" for a kind the current context cannot make.
  explicit ShaderImplCore(Shader::ShaderType eShaderType);
  ~ShaderImplCore() override;
  ShaderImplCore(const ShaderImplCore&) = delete;
  ShaderImplCore& operator=(const ShaderImplCore&) = delete;

  void compile(bool check) override;
  void getInfoLog(int maxLength, char* buffer) override;
  int getInfoLogLength() const override;
  bool isCompiled() const override;
  bool isLoaded() const override;
  void load(const std::string& source) override;
  void load(unsigned int count, const char** strings, int* lengths) override;

  unsigned int shaderID() const { return shaderID_; }

  static bool IsSupported(Shader::ShaderType type);

 private:
  int shaderValue(unsigned int pname) const;

  unsigned int shaderID_ = 0;
};

}  // namespace Vexa::OGL
