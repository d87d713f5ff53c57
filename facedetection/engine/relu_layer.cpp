// Rectified linear unit, usually computed in place.
#include <algorithm>

#include "engine/layers.h"

namespace caffe {

// Keeps positive values and scales negative ones by negative_slope, zero by default in the sense
// that a zero slope clears them. When top and bottom are the same blob, both shaping methods leave
// it alone, and Forward_cpu can overwrite it because each output depends only on the input at its
// own index.
template <typename Dtype>
void ReLULayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  this->CheckBlobCounts(bottom, *top, 1, 1, "Neuron");
  if ((*top)[0] != bottom[0]) (*top)[0]->ReshapeLike(*bottom[0]);
}

template <typename Dtype>
void ReLULayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  const Blob<Dtype>& b = *bottom[0];
  if ((*top)[0] != bottom[0]) (*top)[0]->AlterShape(b.num(), b.channels(), b.height(), b.width());
}

template <typename Dtype>
Dtype ReLULayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Dtype* in = bottom[0]->cpu_data();
  Dtype* out = (*top)[0]->mutable_cpu_data();
  const int count = bottom[0]->count();
  const Dtype slope = this->layer_param_.relu_param().negative_slope();
  // A zero slope needs its own branch: 0 times negative infinity would turn the output into NaN
  // instead of 0.
  if (slope == Dtype(0)) {
    for (int i = 0; i < count; ++i) out[i] = std::max(in[i], Dtype(0));
  } else {
    for (int i = 0; i < count; ++i) {
      out[i] = std::max(in[i], Dtype(0)) + slope * std::min(in[i], Dtype(0));
    }
  }
  return Dtype(0);
}

template class ReLULayer<float>;

}  // namespace caffe
