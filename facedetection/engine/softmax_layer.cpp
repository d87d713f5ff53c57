// Softmax across channels, separately at every spatial position of every sample: the largest
// value of each position is taken off before exponentiating, so distant logits stay finite.
#include <algorithm>
#include <cmath>

#include "engine/check.h"
#include "engine/layers.h"
#include "engine/math_functions.h"

namespace caffe {

// Handles one sample at a time in planes of height * width values: position maxima first, then
// exponentials written to the top blob, their sums, and the division by those sums. positionMax_
// and positionSum_ hold one value per position and are overwritten for each sample, so they carry
// nothing between samples but must follow the input's height and width.
template <typename Dtype>
void SoftmaxLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  this->CheckBlobCounts(bottom, *top, 1, 1, "Softmax");
  const Blob<Dtype>& b = *bottom[0];
  (*top)[0]->Reshape(b.num(), b.channels(), b.height(), b.width());
  // Forward_cpu starts its sum from channels 0 and 1 without checking, so a single channel would
  // make it read past the sample.
  CHECK_GE_OR_THROW((*top)[0]->channels(), 2) << "Softmax Layer takes more than two-channels output.";
  positionMax_.Reshape(1, 1, b.width(), b.height());
  positionSum_.Reshape(1, 1, b.width(), b.height());
}

template <typename Dtype>
void SoftmaxLayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  const Blob<Dtype>& b = *bottom[0];
  (*top)[0]->AlterShape(b.num(), b.channels(), b.height(), b.width());
  positionMax_.AlterShape(1, 1, b.width(), b.height());
  positionSum_.AlterShape(1, 1, b.width(), b.height());
}

template <typename Dtype>
Dtype SoftmaxLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Blob<Dtype>& b = *bottom[0];
  const int channels = b.channels();
  const int dim = b.height() * b.width();
  Dtype* max = positionMax_.mutable_cpu_data();
  Dtype* sum = positionSum_.mutable_cpu_data();
  for (int n = 0; n < b.num(); ++n) {
    const Dtype* in = b.cpu_data() + b.offset(n);
    Dtype* out = (*top)[0]->mutable_cpu_data() + (*top)[0]->offset(n);
    caffe_copy(dim, in, max);
    for (int c = 1; c < channels; ++c) {
      const Dtype* plane = in + static_cast<long>(c) * dim;
      for (int p = 0; p < dim; ++p) max[p] = std::max(max[p], plane[p]);
    }
    for (int c = 0; c < channels; ++c) {
      const long base = static_cast<long>(c) * dim;
      // The largest value becomes exp(0) = 1, so for finite input the sum is at least 1 and the
      // division is well defined. Logits 1000 and 998 give 1 and about 0.135, then about 0.881 and
      // 0.119.
      vsSub(dim, in + base, max, out + base);
      vsExp(dim, out + base, out + base);
    }
    // Adding the first two planes sets the sums outright, so the previous sample's values need no
    // clearing.
    vsAdd(dim, out, out + dim, sum);
    for (int c = 2; c < channels; ++c) vsAdd(dim, sum, out + static_cast<long>(c) * dim, sum);
    for (int c = 0; c < channels; ++c) {
      vsDiv(dim, out + static_cast<long>(c) * dim, sum, out + static_cast<long>(c) * dim);
    }
  }
  return Dtype(0);
}

template class SoftmaxLayer<float>;

}  // namespace caffe
