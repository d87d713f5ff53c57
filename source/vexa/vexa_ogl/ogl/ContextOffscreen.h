// A new rendering context on a hidden 8 by 8 window of its own, optionally sharing objects with
// another context.
#pragma once

#include "vexa_ogl/ogl/Context.h"

namespace Vexa::OGL {

struct InternalWindowCell;

class VEXA_EXPORT ContextOffscreen : public Context {
 public:
  // Shares with `share` and takes its display device; throws InternalException for null.
  explicit ContextOffscreen(const Context* share);
  // A context of its own share group on the device `key` names.
  explicit ContextOffscreen(const DisplayDeviceKey& key = PrimaryDisplayDevice());
  ~ContextOffscreen() override;

 private:
  void build(const Context* share);

  InternalWindowCell* window_ = nullptr;
};

}  // namespace Vexa::OGL
