// Max and average pooling with the output size rounded up.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/check.h"
#include "engine/layers.h"

namespace caffe {

template <typename Dtype>
int PoolingLayer<Dtype>::PooledSize(int size) const {
  int pooled = static_cast<int>(std::ceil(static_cast<float>(size + 2 * pad_ - kernel_size_) /
                                          static_cast<float>(stride_))) +
               1;
  // The last window must start inside the input (or its padding before the edge).
  if ((pooled - 1) * stride_ >= size + pad_) --pooled;
  CHECK_GT_OR_THROW(pooled, 0) << "layer " << this->layer_param_.name() << ": input too small for the kernel";
  return pooled;
}

template <typename Dtype>
void PoolingLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  this->CheckBlobCounts(bottom, *top, 1, 1, "Pooling");
  const PoolingParameter& p = this->layer_param_.pooling_param();
  kernel_size_ = static_cast<int>(p.kernel_size());
  stride_ = static_cast<int>(p.stride());
  pad_ = static_cast<int>(p.pad());
  CHECK_GT_OR_THROW(kernel_size_, 0) << "layer " << this->layer_param_.name();
  CHECK_GT_OR_THROW(stride_, 0) << "layer " << this->layer_param_.name();
  CHECK_GE_OR_THROW(pad_, 0) << "layer " << this->layer_param_.name();
  if (pad_ != 0) {
    CHECK_LT_OR_THROW(pad_, kernel_size_) << "layer " << this->layer_param_.name();
  }
  CHECK_OR_THROW(p.pool() == PoolingParameter::MAX || p.pool() == PoolingParameter::AVE)
      << "layer " << this->layer_param_.name() << ": only MAX and AVE pooling run here";
  channels_ = bottom[0]->channels();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  pooled_height_ = PooledSize(height_);
  pooled_width_ = PooledSize(width_);
  (*top)[0]->Reshape(bottom[0]->num(), channels_, pooled_height_, pooled_width_);
  column_max_.assign(static_cast<size_t>(width_), Dtype(0));
}

template <typename Dtype>
void PoolingLayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  const int pooled_height = PooledSize(bottom[0]->height());
  const int pooled_width = PooledSize(bottom[0]->width());
  (*top)[0]->AlterShape(bottom[0]->num(), channels_, pooled_height, pooled_width);
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  pooled_height_ = pooled_height;
  pooled_width_ = pooled_width;
}

template <typename Dtype>
Dtype PoolingLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = (*top)[0]->mutable_cpu_data();
  const bool max_pool = this->layer_param_.pooling_param().pool() == PoolingParameter::MAX;
  const int planes = bottom[0]->num() * channels_;
  for (int plane = 0; plane < planes; ++plane) {
    const Dtype* in = bottom_data + static_cast<long>(plane) * height_ * width_;
    Dtype* out = top_data + static_cast<long>(plane) * pooled_height_ * pooled_width_;
    for (int ph = 0; ph < pooled_height_; ++ph) {
      int hstart = ph * stride_ - pad_;
      if (max_pool) {
        // The maximum of a window is the maximum over its columns of each column's maximum
        // over the window's rows.
        const int hend = std::min(hstart + kernel_size_, height_);
        hstart = std::max(hstart, 0);
        Dtype* colmax = column_max_.data();
        std::fill(colmax, colmax + width_, Dtype(-FLT_MAX));
        for (int h = hstart; h < hend; ++h) {
          const Dtype* row = in + static_cast<long>(h) * width_;
          for (int w = 0; w < width_; ++w) colmax[w] = row[w] > colmax[w] ? row[w] : colmax[w];
        }
        for (int pw = 0; pw < pooled_width_; ++pw) {
          int wstart = pw * stride_ - pad_;
          const int wend = std::min(wstart + kernel_size_, width_);
          wstart = std::max(wstart, 0);
          Dtype value = -FLT_MAX;
          for (int w = wstart; w < wend; ++w) value = colmax[w] > value ? colmax[w] : value;
          out[ph * pooled_width_ + pw] = value;
        }
        continue;
      }
      for (int pw = 0; pw < pooled_width_; ++pw) {
        int wstart = pw * stride_ - pad_;
        int hs = hstart;
        int hend = std::min(hs + kernel_size_, height_ + pad_);
        int wend = std::min(wstart + kernel_size_, width_ + pad_);
        const int pool_size = (hend - hs) * (wend - wstart);
        hs = std::max(hs, 0);
        wstart = std::max(wstart, 0);
        hend = std::min(hend, height_);
        wend = std::min(wend, width_);
        Dtype value = 0;
        for (int h = hs; h < hend; ++h) {
          for (int w = wstart; w < wend; ++w) value += in[h * width_ + w];
        }
        out[ph * pooled_width_ + pw] = value / pool_size;
      }
    }
  }
  return Dtype(0);
}

template class PoolingLayer<float>;

}  // namespace caffe
