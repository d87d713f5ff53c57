// GLSL shaders: the facade the host holds, its implementation interface and the typed shaders.
#pragma once

#include <string>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// What a shader facade drives; the only implementation is internal::ShaderImplCore.
class VEXA_EXPORT ShaderImpl {
 public:
  virtual ~ShaderImpl();
  virtual void compile(bool check) = 0;
  virtual void getInfoLog(int maxLength, char* buffer) = 0;
  virtual int getInfoLogLength() const = 0;
  virtual bool isCompiled() const = 0;
  virtual bool isLoaded() const = 0;
  virtual void load(const std::string& source) = 0;
  virtual void load(unsigned int count, const char** strings, int* lengths) = 0;
};

class ShaderImplCore;

// An OpenGL 2.0 shader object of the calling thread's current context. Load, compile, then attach
// to programs. Failures throw InternalException; OpenGL errors ExceptionOGL.
class VEXA_EXPORT Shader {
 public:
  enum ShaderType : int {
    Fragment = 0,
    Vertex = 1,
    TessellationControl = 2,
    TessellationEvaluation = 3,
    Geometry = 4,
    Compute = 5,
  };

  // Throws "Unsupported shader type" when the current context cannot make the kind.
  explicit Shader(ShaderType type);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  void load(unsigned int count, const char** strings, int* lengths);
  // The whole string, embedded NULs included.
  void load(const std::string& source);
  // With check set, a failed compilation throws with the compiler's log.
  void compile(bool check);
  bool isCompiled() const;
  bool isLoaded() const;
  int getInfoLogLength() const;
  void getInfoLog(int maxLength, char* buffer);

  static bool IsSupported(ShaderType type);

 private:
  friend class ProgramImplCore;
  ShaderImpl* actualShader_ = nullptr;
};

class VEXA_EXPORT FragmentShader : public Shader {
 public:
  FragmentShader() : Shader(Fragment) {}
};
class VEXA_EXPORT VertexShader : public Shader {
 public:
  VertexShader() : Shader(Vertex) {}
};
class VEXA_EXPORT TessellationControlShader : public Shader {
 public:
  TessellationControlShader() : Shader(TessellationControl) {}
};
class VEXA_EXPORT TessellationEvaluationShader : public Shader {
 public:
  TessellationEvaluationShader() : Shader(TessellationEvaluation) {}
};
class VEXA_EXPORT GeometryShader : public Shader {
 public:
  GeometryShader() : Shader(Geometry) {}
};
class VEXA_EXPORT ComputeShader : public Shader {
 public:
  ComputeShader() : Shader(Compute) {}
};

}  // namespace Vexa::OGL
