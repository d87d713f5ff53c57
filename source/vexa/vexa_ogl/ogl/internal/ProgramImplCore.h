// The OpenGL 2.0 program object behind a Program facade. Internal to the library.
#pragma once

#include "vexa_ogl/ogl/ProgramImpl.h"

namespace Vexa::OGL {

// Nothing is cached: link status, the program in use and uniform locations are asked of OpenGL
// on every call. Guarded uniform setters require this program to be in use; the _Unsafe ones
// skip that query and, mostly, the write for location -1.
class ProgramImplCore : public ProgramImpl {
 public:
  static constexpr const char* kSourceFile = "source/vexa/vexa_ogl/ogl/internal/ProgramImplCore.cpp";

  // Throws "IsSupported()" without OpenGL 2.0, "programID_ != 0" when no program was made.
  ProgramImplCore();
  ~ProgramImplCore() override;
  ProgramImplCore(const ProgramImplCore&) = delete;
  ProgramImplCore& operator=(const ProgramImplCore&) = delete;

  static bool IsSupported();

  void attach(Shader* shader) override;
  void loadVertexShader(unsigned int count, const char** strings, int* lengths) override;
  void loadFragmentShader(unsigned int count, const char** strings, int* lengths) override;
  void detach(const Shader* shader) override;
  void detachAllVertexShaders() override;
  void detachAllFragmentShaders() override;
  void detachAllShaders() override;
  // With check set, a failed link throws with the log, and so does a link whose log says the
  // program will run in software.
  void link(bool check) override;
  void postLinkInit() override;
  bool isLinked() const override;
  void enable() override;
  bool validate() const override;
  bool isEnabled() const override;
  void disable() override;
  void setAttributeLocation(unsigned int index, const char* name) override;
  int getAttributeLocation(const char* name) override;
  unsigned int getActiveUniformCount() const override;
  int getMaxUniformStringLength() const override;
  void getActiveUniform(unsigned int index, int bufferSize, int* size, unsigned int* type,
                        char* name) const override;
  int getUniformLocation(const char* name) const override;
#define VEXA_UNIFORM_SETTER(operation, parameters, arguments) void operation parameters override;
#include "vexa_ogl/ogl/UniformSetters.inc"
#undef VEXA_UNIFORM_SETTER
  void assertActiveUniformType(int location, unsigned int type, unsigned int size) const override;
  int getInfoLogLength() const override;
  void getInfoLog(int maxLength, char* buffer) override;

  unsigned int programID() const { return programID_; }

 private:
  int programValue(unsigned int pname) const;
  void requireEnabled() const;
  void requireLinked() const;
  void detachShadersOfKind(unsigned int kind);
  void loadShader(int type, unsigned int count, const char** strings, int* lengths);
  [[noreturn]] void throwLinkLog(const char* prefix, int length);

  unsigned int programID_ = 0;
};

}  // namespace Vexa::OGL
