// The host's handle of one GLSL program: owns its implementation and forwards every operation.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ogl/ogl/ProgramImpl.h"
#include "vexa_ogl/ogl/Shader.h"

namespace Vexa::OGL {

// An OpenGL 2.0 program of the calling thread's current context; used on that thread. Failures of
// the implementation (InternalException, ExceptionOGL) reach the caller unchanged.
class VEXA_EXPORT Program {
 public:
  // Throws "Neither OpenGL core Program nor Program ARB extensions supported" without OpenGL 2.0.
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  static bool IsSupported();
  static bool isSupported() { return IsSupported(); }

  void attach(Shader* shader);
  void detach(const Shader* shader);
  void detachAllShaders();
  void detachAllVertexShaders();
  void detachAllFragmentShaders();
  void loadVertexShader(unsigned int count, const char** strings, int* lengths);
  void loadFragmentShader(unsigned int count, const char** strings, int* lengths);
  void link(bool check);
  void postLinkInit();
  bool isLinked() const;
  void enable();
  void disable();
  bool isEnabled() const;
  bool validate() const;
  void setAttributeLocation(unsigned int index, const char* name);
  int getAttributeLocation(const char* name);
  unsigned int getActiveUniformCount() const;
  int getMaxUniformStringLength() const;
  void getActiveUniform(unsigned int index, int bufferSize, int* size, unsigned int* type, char* name) const;
  int getUniformLocation(const char* name) const;
  void assertActiveUniformType(int location, unsigned int type, unsigned int size) const;
  int getInfoLogLength() const;
  void getInfoLog(int maxLength, char* buffer);

#define VEXA_UNIFORM_SETTER(operation, parameters, arguments) void operation parameters;
#include "vexa_ogl/ogl/UniformSetters.inc"
#undef VEXA_UNIFORM_SETTER

 private:
  ProgramImpl* impl() const;

  ProgramImpl* actualProgram_ = nullptr;
};

}  // namespace Vexa::OGL
