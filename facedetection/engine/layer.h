// Layer: the base of every layer of a network. A layer is set up once for its bottom and top
// blobs, can be reshaped to a smaller input through AlterInputShape, and runs forward on the CPU.
#pragma once

#include <memory>
#include <vector>

#include "engine/blob.h"
#include "engine/caffe.pb.h"

namespace caffe {

template <typename Dtype>
class Layer {
 public:
  using BlobVec = std::vector<Blob<Dtype>*>;

  // Takes the layer's parameters; blobs given in them (trained values) become its blobs.
  explicit Layer(const LayerParameter& param);
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Checks the bottoms and tops, shapes the tops and creates (and fills) parameter blobs.
  virtual void SetUp(const BlobVec& bottom, BlobVec* top) = 0;
  // Runs after trained parameters were copied into the layer.
  virtual void PrepareForward() {}
  // Recomputes the layer's output shape from its (already reshaped) bottoms without
  // allocating; layers that cannot follow a smaller input keep the default, which does nothing.
  virtual void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) {}
  virtual void ToProto(LayerParameter* param) const;

  // Runs the forward pass; returns the layer's loss (0 for every layer here).
  Dtype Forward(const BlobVec& bottom, BlobVec* top);

  std::vector<std::shared_ptr<Blob<Dtype>>>& blobs() { return blobs_; }
  const LayerParameter& layer_param() const { return layer_param_; }

 protected:
  virtual Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) = 0;
  virtual Dtype Forward_gpu(const BlobVec& bottom, BlobVec* top) { return Forward_cpu(bottom, top); }
  // This engine runs inference only: a backward pass is refused.
  virtual void Backward_cpu(const BlobVec& top, const std::vector<bool>& propagate_down, BlobVec* bottom);
  virtual void Backward_gpu(const BlobVec& top, const std::vector<bool>& propagate_down, BlobVec* bottom) {
    Backward_cpu(top, propagate_down, bottom);
  }

  // Checks the number of bottoms and tops against what the layer takes.
  void CheckBlobCounts(const BlobVec& bottom, const BlobVec& top, int bottoms, int tops,
                       const char* what) const;

  LayerParameter layer_param_;
  std::vector<std::shared_ptr<Blob<Dtype>>> blobs_;
};

// Creates the layer that the parameters name; throws for a type this engine does not run.
template <typename Dtype>
std::shared_ptr<Layer<Dtype>> GetLayer(const LayerParameter& param);

}  // namespace caffe
