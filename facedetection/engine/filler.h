// Fillers: the first values of a layer's parameter blobs (constant, uniform, gaussian,
// positive_unitball, xavier), drawn from the engine's shared generator.
#pragma once

#include <memory>

#include "engine/blob.h"

namespace caffe {

class FillerParameter;

class Filler {
 public:
  virtual ~Filler() = default;
  virtual void Fill(Blob<float>* blob) = 0;
};

// The filler the parameter names; throws for an unknown type.
std::unique_ptr<Filler> GetFiller(const FillerParameter& param);

}  // namespace caffe
