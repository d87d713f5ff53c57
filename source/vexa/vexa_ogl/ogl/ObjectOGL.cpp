// The OpenGL object base: name, target and the bound-name query.
#include "vexa_ogl/ogl/ObjectOGL.h"

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

Object::Object(unsigned int target, unsigned int targetBinding)
    : target_(target), targetBinding_(targetBinding) {}

Object::~Object() = default;

unsigned int Object::getBoundID() const {
  int bound = 0;
  VEXA_GL(GetIntegerv, targetBinding_, &bound);
  return static_cast<unsigned int>(bound);
}

void Object::changeTarget(unsigned int target, unsigned int targetBinding) {
  target_ = target;
  targetBinding_ = targetBinding;
}

}  // namespace Vexa::OGL
