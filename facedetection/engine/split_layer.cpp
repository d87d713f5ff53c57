// Split: hands one blob to several consumers without copying.
#include "engine/check.h"
#include "engine/layers.h"

namespace caffe {

// Gives the tops the storage of the single bottom, so that fan-out costs no copy of the values.
// SetUp shapes the tops and shares the data, AlterInputShape passes on a new input shape, and
// Forward_cpu shares again on each pass.
template <typename Dtype>
void SplitLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  CHECK_EQ_OR_THROW(static_cast<int>(bottom.size()), 1) << "Split Layer takes a single blob as input.";
  CHECK_GE_OR_THROW(static_cast<int>(top->size()), 1) << "Split Layer takes at least one blob as output.";
  for (size_t i = 0; i < top->size(); ++i) {
    Blob<Dtype>* t = (*top)[i];
    CHECK_OR_THROW(i == 0 || t != bottom[0]) << "Only 0th top blob may be in-place.";
    // This top is the bottom itself, so it already has the shape and the data.
    if (t == bottom[0]) continue;
    t->ReshapeLike(*bottom[0]);
    t->ShareData(*bottom[0]);
  }
}

template <typename Dtype>
void SplitLayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  const Blob<Dtype>& b = *bottom[0];
  for (Blob<Dtype>* t : *top) {
    if (t != bottom[0]) t->AlterShape(b.num(), b.channels(), b.height(), b.width());
  }
}

template <typename Dtype>
Dtype SplitLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  for (Blob<Dtype>* t : *top) {
    // AlterInputShape sets shapes only, so the tops are tied to the bottom's current data here.
    if (t != bottom[0]) t->ShareData(*bottom[0]);
  }
  return Dtype(0);
}

template class SplitLayer<float>;

}  // namespace caffe
