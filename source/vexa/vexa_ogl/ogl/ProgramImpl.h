// The interface of a GLSL program implementation, behind the Program facade.
#pragma once

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Separates what a GLSL program can do from how it is done, so that Program can forward to an
// implementation through virtual calls. In GLSL use, shaders are attached or loaded first, then
// linked, and uniforms are looked up and set on the linked program.
class Shader;

// Virtual table order is part of the library's interface; the uniform setters come from the
// generated list UniformSetters.inc.
class VEXA_EXPORT ProgramImpl {
 public:
  virtual ~ProgramImpl();
  virtual void attach(Shader* shader) = 0;
  virtual void loadVertexShader(unsigned int count, const char** strings, int* lengths) = 0;
  virtual void loadFragmentShader(unsigned int count, const char** strings, int* lengths) = 0;
  virtual void detach(const Shader* shader) = 0;
  virtual void detachAllVertexShaders() = 0;
  virtual void detachAllFragmentShaders() = 0;
  virtual void detachAllShaders() = 0;
  virtual void link(bool check) = 0;
  virtual void postLinkInit() = 0;
  virtual bool isLinked() const = 0;
  virtual void enable() = 0;
  virtual bool validate() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void disable() = 0;
  // OpenGL applies attribute bindings at link time, so a location set after linking counts from
  // the next link on.
  virtual void setAttributeLocation(unsigned int index, const char* name) = 0;
  virtual int getAttributeLocation(const char* name) = 0;
  virtual unsigned int getActiveUniformCount() const = 0;
  virtual int getMaxUniformStringLength() const = 0;
  virtual void getActiveUniform(unsigned int index, int bufferSize, int* size, unsigned int* type,
                                char* name) const = 0;
  virtual int getUniformLocation(const char* name) const = 0;
// Turns each list entry into a pure virtual function; the arguments part is unused here and serves
// the forwarders of Program. The entries take their virtual table slots at this place, between
// getUniformLocation() and assertActiveUniformType(), so reordering the list or moving the include
// changes the table.
#define VEXA_UNIFORM_SETTER(operation, parameters, arguments) virtual void operation parameters = 0;
#include "vexa_ogl/ogl/UniformSetters.inc"
#undef VEXA_UNIFORM_SETTER
  virtual void assertActiveUniformType(int location, unsigned int type, unsigned int size) const = 0;
  virtual int getInfoLogLength() const = 0;
  virtual void getInfoLog(int maxLength, char* buffer) = 0;
};

}  // namespace Vexa::OGL
