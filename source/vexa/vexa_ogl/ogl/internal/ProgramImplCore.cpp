// The OpenGL program object: shaders, linking, use, attributes and uniform queries. The uniform
// setters are generated (ProgramImplCoreUniforms.cpp).
#include "vexa_ogl/ogl/internal/ProgramImplCore.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/VexaMemory.h"
#include "vexa_ogl/ogl/internal/GLCall.h"
#include "vexa_ogl/ogl/internal/ShaderImplCore.h"

namespace Vexa::OGL {

namespace {
// Wraps one OpenGL program name: shaders are attached, link joins them, and enable puts the result
// in use. Each query goes back to OpenGL through programValue or a direct call, so the only state
// held is programID_. loadShader runs the whole path for a source text, from a temporary Shader to
// the attached object. Attribute locations set here take effect at the next link, so they belong
// before it.
constexpr int kShaderAllocationLine = 30;
constexpr int kShaderReleaseLine = 31;
constexpr int kMaxAttached = 64;
constexpr int kKindPasses = 4;

// Yields null for a null pointer and for an implementation of another class; attach and detach
// turn that into an exception.
ShaderImplCore* CoreShaderOf(ShaderImpl* impl) { return dynamic_cast<ShaderImplCore*>(impl); }
}  // namespace

ProgramImpl::~ProgramImpl() = default;

bool ProgramImplCore::IsSupported() { return internal::CurrentManager().isSupported(GL_VERSION_2_0); }

ProgramImplCore::ProgramImplCore() {
  // Checked before CreateProgram, which exists from OpenGL 2.0 on.
  if (!IsSupported()) VEXA_THROW("IsSupported()");
  const unsigned int id = VEXA_GL(CreateProgram);
  if (id == 0) VEXA_THROW("programID_ != 0");
  programID_ = id;
}

ProgramImplCore::~ProgramImplCore() {
  try {
    VEXA_GL(DeleteProgram, programID_);
  } catch (...) {
  }
}

void ProgramImplCore::attach(Shader* shader) {
  ShaderImplCore* core = CoreShaderOf(shader->actualShader_);
  if (core == nullptr) VEXA_THROW("Enforce coreShader != NULL");
  // Only source is required, not successful compilation; a shader that failed to compile makes the
  // link fail instead.
  if (!core->isLoaded()) VEXA_THROW("Shader must be loaded before attaching");
  VEXA_GL(AttachShader, programID_, core->shaderID());
}

void ProgramImplCore::detach(const Shader* shader) {
  ShaderImplCore* core = CoreShaderOf(shader->actualShader_);
  if (core == nullptr) VEXA_THROW("Enforce coreShader != NULL");
  VEXA_GL(DetachShader, programID_, core->shaderID());
}

void ProgramImplCore::detachAllShaders() {
  unsigned int names[kMaxAttached];
  // Asks again until nothing is attached, because one query returns at most 64 names: 70 shaders
  // are detached as 64, then 6, and the third query finds none.
  for (;;) {
    int count = 0;
    VEXA_GL(GetAttachedShaders, programID_, kMaxAttached, &count, names);
    if (count < 1) return;
    for (int i = 0; i < count; ++i) VEXA_GL(DetachShader, programID_, names[i]);
  }
}

void ProgramImplCore::detachShadersOfKind(unsigned int kind) {
  unsigned int names[kMaxAttached];
  // Shaders of other kinds stay attached, so the count may never reach 0 and the passes are
  // bounded. With one vertex and one fragment shader, removing the vertex kind detaches one in the
  // first pass, and the other three find just the fragment shader.
  for (int pass = 0; pass < kKindPasses; ++pass) {
    int count = 0;
    VEXA_GL(GetAttachedShaders, programID_, kMaxAttached, &count, names);
    if (count < 1) return;
    for (int i = 0; i < count; ++i) {
      int type = 0;
      VEXA_GL(GetShaderiv, names[i], GL_SHADER_TYPE, &type);
      if (static_cast<unsigned int>(type) == kind) VEXA_GL(DetachShader, programID_, names[i]);
    }
  }
}

void ProgramImplCore::detachAllVertexShaders() { detachShadersOfKind(GL_VERTEX_SHADER); }
void ProgramImplCore::detachAllFragmentShaders() { detachShadersOfKind(GL_FRAGMENT_SHADER); }

void ProgramImplCore::loadShader(int type, unsigned int count, const char** strings, int* lengths) {
  Shader* shader = Vexa_private::NewObject<Shader>(VEXA_SOURCE_FILE, kShaderAllocationLine,
                                                   static_cast<Shader::ShaderType>(type));
  if (shader == nullptr) VEXA_THROW("Enforce shader != NULL");
  try {
    // The source has to be loaded before attach, which rejects a shader without any.
    shader->load(count, strings, lengths);
    // Compile errors show in the link log.
    shader->compile(false);
    attach(shader);
  } catch (...) {
    Vexa_private::DeleteObject(shader, VEXA_SOURCE_FILE, kShaderReleaseLine);
    throw;
  }
  // OpenGL keeps the attached shader until it is detached or the program deleted.
  Vexa_private::DeleteObject(shader, VEXA_SOURCE_FILE, kShaderReleaseLine);
}

void ProgramImplCore::loadVertexShader(unsigned int count, const char** strings, int* lengths) {
  loadShader(Shader::Vertex, count, strings, lengths);
}

void ProgramImplCore::loadFragmentShader(unsigned int count, const char** strings, int* lengths) {
  loadShader(Shader::Fragment, count, strings, lengths);
}

void ProgramImplCore::throwLinkLog(const char* prefix, int length) {
  // One zeroed byte beyond the reported length keeps the text terminated whatever the driver
  // writes within length.
  std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
  getInfoLog(length, log.data());
  VEXA_THROW(std::string(prefix) + log.data());
}

void ProgramImplCore::link(bool check) {
  VEXA_GL(LinkProgram, programID_);
  // Without check a failed link passes silently here and shows up in isLinked or as an exception
  // from enable.
  if (!check) return;
  const bool linked = isLinked();
  const int length = getInfoLogLength();
  if (!linked) {
    // The reported length counts the terminator, so 0 means no log and 1 an empty one; neither has
    // text to show.
    if (length <= 1) VEXA_THROW("Unknown Program Link Error\n");
    throwLinkLog("Program Link Error: \n", length);
  }
  // A successful link may still leave a log, which is read just for the software notice.
  if (length <= 1) return;
  std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
  getInfoLog(length, log.data());
  // A driver that will run the program in software reports it only in the log.
  if (std::strstr(log.data(), "run in software") != nullptr) {
    VEXA_THROW(std::string("Program Link Error(Falling to Software): \n") + log.data());
  }
}

void ProgramImplCore::postLinkInit() {}

int ProgramImplCore::programValue(unsigned int pname) const {
  int value = 0;
  VEXA_GL(GetProgramiv, programID_, pname, &value);
  return value;
}

bool ProgramImplCore::isLinked() const { return programValue(GL_LINK_STATUS) != 0; }

void ProgramImplCore::enable() {
  if (!isLinked()) VEXA_THROW("Program must be linked before being enabled");
  VEXA_GL(UseProgram, programID_);
}

// The answer depends on the OpenGL state at the time of the call, such as the bound textures, so
// it holds for that state only.
bool ProgramImplCore::validate() const {
  VEXA_GL(ValidateProgram, programID_);
  return programValue(GL_VALIDATE_STATUS) != 0;
}

bool ProgramImplCore::isEnabled() const {
  int current = 0;
  VEXA_GL(GetIntegerv, GL_CURRENT_PROGRAM, &current);
  // Compares with the program in use on the current context, so another program enabled since
  // makes this false.
  return static_cast<unsigned int>(current) == programID_;
}

void ProgramImplCore::disable() { VEXA_GL(UseProgram, 0u); }

void ProgramImplCore::setAttributeLocation(unsigned int index, const char* name) {
  VEXA_GL(BindAttribLocation, programID_, index, name);
}

// Gives -1 for a name that is no active attribute; the program must be linked already.
int ProgramImplCore::getAttributeLocation(const char* name) {
  return VEXA_GL(GetAttribLocation, programID_, name);
}

void ProgramImplCore::requireLinked() const {
  if (!isLinked()) VEXA_THROW("Program must be linked to get active uniform count");
}

// Plain uniform calls write to the program in use, not to programID_, so without this guard a
// value could land in another program.
void ProgramImplCore::requireEnabled() const {
  if (!isEnabled()) VEXA_THROW("Program must be enabled to set uniform parameter");
}

unsigned int ProgramImplCore::getActiveUniformCount() const {
  requireLinked();
  return static_cast<unsigned int>(programValue(GL_ACTIVE_UNIFORMS));
}

// The length includes the terminator, so a name buffer of this size holds any active uniform's
// name.
int ProgramImplCore::getMaxUniformStringLength() const {
  requireLinked();
  return programValue(GL_ACTIVE_UNIFORM_MAX_LENGTH);
}

// OpenGL writes at most bufferSize characters including the terminator and cuts longer names; the
// written length is dropped.
void ProgramImplCore::getActiveUniform(unsigned int index, int bufferSize, int* size, unsigned int* type,
                                       char* name) const {
  requireLinked();
  int written = 0;
  VEXA_GL(GetActiveUniform, programID_, index, bufferSize, &written, size, type, name);
}

int ProgramImplCore::getUniformLocation(const char* name) const {
  return VEXA_GL(GetUniformLocation, programID_, name);
}

// Accepts any location, type and size without a check.
void ProgramImplCore::assertActiveUniformType(int, unsigned int, unsigned int) const {}

int ProgramImplCore::getInfoLogLength() const { return programValue(GL_INFO_LOG_LENGTH); }

// maxLength counts the terminator, so it is the size of the caller's buffer.
void ProgramImplCore::getInfoLog(int maxLength, char* buffer) {
  int written = 0;
  VEXA_GL(GetProgramInfoLog, programID_, maxLength, &written, buffer);
}

}  // namespace Vexa::OGL
