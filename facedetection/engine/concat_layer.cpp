// Concatenation of several blobs along num (0) or channels (1).
#include "engine/check.h"
#include "engine/layers.h"
#include "engine/math_functions.h"

namespace caffe {

// Joins blobs of equal height and width into one output, either sample after sample or channel
// after channel. SetUp must run first: it stores the dimension that Forward_cpu branches on and
// shapes the output to the summed size. Forward_cpu then copies the inputs in their order in
// bottom.
template <typename Dtype>
void ConcatLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  CHECK_GT_OR_THROW(static_cast<int>(bottom.size()), 1) << "Concat Layer takes at least two blobs as input.";
  CHECK_EQ_OR_THROW(static_cast<int>(top->size()), 1) << "Concat Layer takes a single blob as output.";
  concat_dim_ = static_cast<int>(this->layer_param_.concat_param().concat_dim());
  CHECK_LE_OR_THROW(concat_dim_, 1) << "For now concat_dim <=1, it can only concat num and channels";
  int num = bottom[0]->num();
  int channels = bottom[0]->channels();
  for (size_t i = 1; i < bottom.size(); ++i) {
    const Blob<Dtype>& b = *bottom[i];
    CHECK_OR_THROW(b.height() == bottom[0]->height() && b.width() == bottom[0]->width() &&
                   (concat_dim_ == 0 ? b.channels() == channels : b.num() == num))
        << "layer " << this->layer_param_.name() << ": bottom " << i << " does not fit the others";
    if (concat_dim_ == 0) {
      num += b.num();
    } else {
      channels += b.channels();
    }
  }
  (*top)[0]->Reshape(num, channels, bottom[0]->height(), bottom[0]->width());
}

template <typename Dtype>
Dtype ConcatLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  Blob<Dtype>& out = *(*top)[0];
  Dtype* top_data = out.mutable_cpu_data();
  // Samples are the outermost dimension, so whole blobs can be laid end to end.
  if (concat_dim_ == 0) {
    int offset = 0;
    for (const Blob<Dtype>* b : bottom) {
      caffe_copy(b->count(), b->cpu_data(), top_data + offset);
      offset += b->count();
    }
    return Dtype(0);
  }
  int offset_channel = 0;
  for (const Blob<Dtype>* b : bottom) {
    const int num_elem = b->channels() * b->height() * b->width();
    for (int n = 0; n < b->num(); ++n) {
      // Along channels each sample is copied on its own. With inputs of 3 and 5 channels, the
      // second one's part of every sample starts at channel 3 of the output.
      caffe_copy(num_elem, b->cpu_data() + b->offset(n), top_data + out.offset(n, offset_channel));
    }
    offset_channel += b->channels();
  }
  return Dtype(0);
}

template class ConcatLayer<float>;

}  // namespace caffe
