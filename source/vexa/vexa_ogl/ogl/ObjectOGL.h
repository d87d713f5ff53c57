// The base of the wrappers of OpenGL objects with a name and a binding point.
#pragma once

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Holds the name, the target and the query of the name bound to the target. Each wrapper is the
// single owner of its OpenGL object: subclasses generate the name and delete it. Acts on the
// calling thread's current context.
class VEXA_EXPORT Object {
 public:
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  unsigned int objectID() const { return objectID_; }
  unsigned int target() const { return target_; }
  bool isInitialized() const { return objectID_ != 0; }
  // The name bound to the target, asked of OpenGL through the call chain.
  unsigned int getBoundID() const;
  bool isBound() const { return getBoundID() == objectID_; }

 protected:
  Object(unsigned int target, unsigned int targetBinding);
  void changeTarget(unsigned int target, unsigned int targetBinding);

  unsigned int objectID_ = 0;
  unsigned int target_;
  unsigned int targetBinding_;
};

}  // namespace Vexa::OGL
