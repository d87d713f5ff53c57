// The program facade: creation of the implementation through the allocation hooks, and the
// forwarders, the uniform setters among them from the generated list.
#include "vexa_ogl/ogl/ProgramOGL.h"

#include "core/VexaMemory.h"
#include "vexa_ogl/ogl/internal/GLCall.h"
#include "vexa_ogl/ogl/internal/ProgramImplCore.h"

namespace Vexa::OGL {

namespace {
// Gives callers a concrete program class whose work is done by a ProgramImplCore object it creates
// and destroys. Each operation goes through impl(), which checks the pointer and then makes a
// virtual call with the arguments unchanged. The constants are line numbers handed to the
// allocation hooks and checks in place of the real ones, so what is reported stays the same when
// code moves.
constexpr int kAllocationLine = 20;
constexpr int kReleaseLine = 21;
constexpr int kEnforceLine = 22;
}  // namespace

Program::Program() {
  // Tested before the allocation, so an unsupported context throws with nothing to release.
  if (!ProgramImplCore::IsSupported())
    VEXA_THROW("Neither OpenGL core Program nor Program ARB extensions supported");
  actualProgram_ = Vexa_private::NewObject<ProgramImplCore>(VEXA_SOURCE_FILE, kAllocationLine);
  VEXA_CHECK_TEXT(actualProgram_ != nullptr, kEnforceLine, "Enforce actualProgram_ != NULL");
}

// Releases through the hook that pairs with NewObject(), because the memory came from there and
// not from plain new.
Program::~Program() { Vexa_private::DeleteObject(actualProgram_, VEXA_SOURCE_FILE, kReleaseLine); }

bool Program::IsSupported() { return ProgramImplCore::IsSupported(); }

// The one way to the implementation for the forwarders below. It is const yet returns a mutable
// pointer, which lets const and non-const methods share it. The check uses the same line number as
// the one in the constructor, so both report alike.
ProgramImpl* Program::impl() const {
  VEXA_CHECK_TEXT(actualProgram_ != nullptr, kEnforceLine, "Enforce actualProgram_ != NULL");
  return actualProgram_;
}

// The forwarders add no checks of their own on shaders, strings or indices; handling a null or bad
// argument is up to the implementation.
void Program::attach(Shader* shader) { impl()->attach(shader); }
void Program::detach(const Shader* shader) { impl()->detach(shader); }
void Program::detachAllShaders() { impl()->detachAllShaders(); }
void Program::detachAllVertexShaders() { impl()->detachAllVertexShaders(); }
void Program::detachAllFragmentShaders() { impl()->detachAllFragmentShaders(); }
void Program::loadVertexShader(unsigned int count, const char** strings, int* lengths) {
  impl()->loadVertexShader(count, strings, lengths);
}
void Program::loadFragmentShader(unsigned int count, const char** strings, int* lengths) {
  impl()->loadFragmentShader(count, strings, lengths);
}
void Program::link(bool check) { impl()->link(check); }
void Program::postLinkInit() { impl()->postLinkInit(); }
bool Program::isLinked() const { return impl()->isLinked(); }
void Program::enable() { impl()->enable(); }
void Program::disable() { impl()->disable(); }
bool Program::isEnabled() const { return impl()->isEnabled(); }
bool Program::validate() const { return impl()->validate(); }
void Program::setAttributeLocation(unsigned int index, const char* name) {
  impl()->setAttributeLocation(index, name);
}
int Program::getAttributeLocation(const char* name) { return impl()->getAttributeLocation(name); }
unsigned int Program::getActiveUniformCount() const { return impl()->getActiveUniformCount(); }
int Program::getMaxUniformStringLength() const { return impl()->getMaxUniformStringLength(); }
void Program::getActiveUniform(unsigned int index, int bufferSize, int* size, unsigned int* type,
                               char* name) const {
  impl()->getActiveUniform(index, bufferSize, size, type, name);
}
int Program::getUniformLocation(const char* name) const { return impl()->getUniformLocation(name); }
void Program::assertActiveUniformType(int location, unsigned int type, unsigned int size) const {
  impl()->assertActiveUniformType(location, type, size);
}
int Program::getInfoLogLength() const { return impl()->getInfoLogLength(); }
void Program::getInfoLog(int maxLength, char* buffer) { impl()->getInfoLog(maxLength, buffer); }

// Defines one forwarder per list entry. Parameters and arguments each carry their own parentheses,
// so an entry with operation f, parameters (int a) and arguments (a) becomes void Program::f(int
// a) { impl()->f(a); }. The same list declares the virtual functions in ProgramImpl, which keeps
// names and signatures in step.
#define VEXA_UNIFORM_SETTER(operation, parameters, arguments) \
  void Program::operation parameters { impl()->operation arguments; }
#include "vexa_ogl/ogl/UniformSetters.inc"
#undef VEXA_UNIFORM_SETTER

}  // namespace Vexa::OGL
