// Local response normalisation across channels.
#include <cstring>

#include "engine/check.h"
#include "engine/layers.h"
#include "engine/math_functions.h"
#include "engine/row_product.h"

namespace caffe {

// Divides each value by (1 + alpha / size * sum of squares over neighbouring channels) to the
// power beta. Forward_cpu squares one sample at a time into a buffer with zero planes at both
// ends, slides a channel window over it to build scale_, then combines scale_ with the input.
// SetUp and AlterInputShape both size the buffers and refresh the fields through
// ReadShapeAndParameters, so sizes and buffers change together.
template <typename Dtype>
void LRNLayer<Dtype>::ReadShapeAndParameters(const BlobVec& bottom, const BlobVec& top) {
  CHECK_EQ_OR_THROW(static_cast<int>(bottom.size()), 1)
      << "Local Response Normalization Layer takes a single blob as input.";
  CHECK_EQ_OR_THROW(static_cast<int>(top.size()), 1)
      << "Local Response Normalization Layer takes a single blob as output.";
  num_ = bottom[0]->num();
  channels_ = bottom[0]->channels();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  const LRNParameter& p = this->layer_param_.lrn_param();
  size_ = static_cast<int>(p.local_size());
  pre_pad_ = (size_ - 1) / 2;
  alpha_ = p.alpha();
  beta_ = p.beta();
}

template <typename Dtype>
void LRNLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  ReadShapeAndParameters(bottom, *top);
  // An odd size lets the window centre on its channel: size 5 gives pre_pad_ 2, two neighbours on
  // each side.
  CHECK_OR_THROW(size_ > 0 && size_ % 2 == 1)
      << "LRN only supports odd values for local_size (layer " << this->layer_param_.name() << ")";
  CHECK_OR_THROW(this->layer_param_.lrn_param().norm_region() == LRNParameter::ACROSS_CHANNELS)
      << "layer " << this->layer_param_.name() << ": only ACROSS_CHANNELS runs here";
  (*top)[0]->Reshape(num_, channels_, height_, width_);
  scale_.Reshape(num_, channels_, height_, width_);
  // Room for one sample plus half a window at each end: 96 channels and size 5 need 100 planes.
  padded_square_.Reshape(1, channels_ + size_ - 1, height_, width_);
}

template <typename Dtype>
void LRNLayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  const int height = bottom[0]->height();
  const int width = bottom[0]->width();
  const int num = bottom[0]->num();
  (*top)[0]->AlterShape(num, channels_, height, width);
  // channels_ still holds the value from SetUp, as only the sample count, height and width follow
  // the new input.
  scale_.AlterShape(num, channels_, height, width);
  padded_square_.AlterShape(1, channels_ + size_ - 1, height, width);
  ReadShapeAndParameters(bottom, *top);
}

template <typename Dtype>
Dtype LRNLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = (*top)[0]->mutable_cpu_data();
  Dtype* scale_data = scale_.mutable_cpu_data();
  Dtype* padded = padded_square_.mutable_cpu_data();
  const int plane = height_ * width_;
  // The 1 is the constant term of the divisor. Channel 0 adds onto it, and later channels inherit
  // it from the channel before.
  caffe_set(scale_.count(), Dtype(1), scale_data);
  // The end planes stay zero for the whole call, so windows reaching past the first or last
  // channel add nothing there. The middle planes are overwritten for each sample.
  std::memset(padded, 0, sizeof(Dtype) * padded_square_.count());
  const Dtype alpha_over_size = alpha_ / size_;
  for (int n = 0; n < num_; ++n) {
    vsSqr(channels_ * plane, bottom_data + bottom[0]->offset(n), padded + padded_square_.offset(0, pre_pad_));
    Dtype* scale_n = scale_data + scale_.offset(n);
    // The first channel's window, then slide it: add the head, take off the tail, in one pass per
    // channel in the running sums' fixed order.
    for (int c = 0; c < size_; ++c) {
      OrderedAxpy(plane, alpha_over_size, padded + padded_square_.offset(0, c), scale_n);
    }
    for (int c = 1; c < channels_; ++c) {
      Dtype* cur = scale_n + static_cast<long>(c) * plane;
      // With size 5, channel 1 starts from channel 0's sum, adds plane 5 and drops plane 0. That
      // leaves planes 1 to 5, which are channels -1 to 3, centred on 1.
      OrderedSlide(plane, alpha_over_size, cur - plane, padded + padded_square_.offset(0, c + size_ - 1),
                    padded + padded_square_.offset(0, c - 1), cur);
    }
  }
  // The top holds the power before the input is multiplied in, so top and bottom must not share
  // storage.
  vsPowx(scale_.count(), scale_data, -beta_, top_data);
  vsMul(scale_.count(), top_data, bottom_data, top_data);
  return Dtype(0);
}

template class LRNLayer<float>;

}  // namespace caffe
