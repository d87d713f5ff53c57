// Max and average pooling with the output size rounded up.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <immintrin.h>

#include "engine/check.h"
#include "engine/layers.h"

namespace caffe {

// Pools each plane of the bottom blob on its own. SetUp checks the parameters and derives the
// output size, AlterInputShape derives it again for a new input, and Forward_cpu relies on the
// sizes they stored. Max pooling runs in two passes for each output row: the window's rows are
// reduced to one maximum per column in column_max_, then each output takes the maximum over its
// columns. Both passes have a scalar and an AVX-512 form giving the same values. Average pooling
// is a plain loop over each window.
template <typename Dtype>
int PoolingLayer<Dtype>::PooledSize(int size) const {
  // Size 8 with kernel 3, stride 2 and no padding gives ceil(5 / 2) + 1 = 4 outputs, the last
  // window holding only columns 6 and 7. Size 5 with kernel 2, stride 2 and padding 1 first gives
  // 4, but that window would start at 6 - 1 = 5, past the last value, so the count drops to 3.
  int pooled = static_cast<int>(std::ceil(static_cast<float>(size + 2 * pad_ - kernel_size_) /
                                          static_cast<float>(stride_))) +
               1;
  // The last window must start inside the input (or its padding before the edge).
  if ((pooled - 1) * stride_ >= size + pad_) --pooled;
  // Size 2 with kernel 5 and stride 1 gives -3 + 1 = -2 and throws. A kernel slightly larger than
  // the input can still pass: size 2, kernel 3, stride 2 rounds -0.5 up to 0 and yields one
  // clipped window.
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
  // With the padding below the kernel size, the first window ends at kernel - pad, at least 1, so
  // it reaches a real value. It also makes the single decrement in PooledSize enough.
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
  // Both sizes are computed before anything is stored, so an input too small for the kernel throws
  // while the top blob and the layer's sizes still agree. Kernel, stride, padding and channel
  // count stay as SetUp left them.
  const int pooled_height = PooledSize(bottom[0]->height());
  const int pooled_width = PooledSize(bottom[0]->width());
  (*top)[0]->AlterShape(bottom[0]->num(), channels_, pooled_height, pooled_width);
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  pooled_height_ = pooled_height;
  pooled_width_ = pooled_width;
}

namespace {

// Each window's maximum as a chain from -FLT_MAX over its columns in order, keeping the earlier of
// equal values and passing over NaN; the vector forms below keep the same chain per output.
float WindowMax(const float* colmax, int wstart, int wend) {
  // An empty range, or one holding only NaN or negative infinity, leaves -FLT_MAX as the result.
  float value = -FLT_MAX;
  for (int w = wstart; w < wend; ++w) value = colmax[w] > value ? colmax[w] : value;
  return value;
}

// Expects rows already clipped to the plane. The buffer is refilled first because the same one
// serves every output row.
void ColumnMaxScalar(const float* in, int width, int hstart, int hend, float* colmax) {
  std::fill(colmax, colmax + width, -FLT_MAX);
  for (int h = hstart; h < hend; ++h) {
    const float* row = in + static_cast<long>(h) * width;
    for (int w = 0; w < width; ++w) colmax[w] = row[w] > colmax[w] ? row[w] : colmax[w];
  }
}

// Clips each window to the row: with kernel 3, stride 2 and padding 1, output 0 starts at -1 and
// reads columns 0 and 1.
void RowMaxScalar(const float* colmax, int width, int kernel, int stride, int pad, int pooled_width, float* out) {
  for (int pw = 0; pw < pooled_width; ++pw) {
    const int wstart = pw * stride - pad;
    out[pw] = WindowMax(colmax, std::max(wstart, 0), std::min(wstart + kernel, width));
  }
}

// Sets the lowest `count` bits, so 5 gives 0x1f. Counts of 16 and more are handled before the
// shift, which would be undefined from 32 on, and counts of zero or less select no lane, so a
// masked load reads nothing.
__mmask16 Lanes(int count) {
  return count >= 16 ? __mmask16(0xffff) : count <= 0 ? __mmask16(0) : __mmask16((1u << count) - 1u);
}

// vmaxps returns its first operand only when it is the greater, as the scalar chain does. (The
// zero-masked form: GCC's plain one warns about its undefined pass-through operand.)
__attribute__((target("avx512f"))) inline __m512 Max(__m512 a, __m512 b) { return _mm512_maskz_max_ps(0xffff, a, b); }

// Goes down all rows of a strip of 16 columns before moving to the next, so the running maximum
// stays in a register. For width 20 the second strip has mask 0xf, and neither the loads nor the
// store touch memory past column 19.
__attribute__((target("avx512f"))) void ColumnMaxAvx512(const float* in, int width, int hstart, int hend,
                                                         float* colmax) {
  for (int w = 0; w < width; w += 16) {
    const __mmask16 mask = Lanes(width - w);
    __m512 value = _mm512_set1_ps(-FLT_MAX);
    for (int h = hstart; h < hend; ++h) {
      // The new row must be the first operand: on equal values or NaN the second one, the running
      // maximum, is kept.
      value = Max(_mm512_maskz_loadu_ps(mask, in + static_cast<long>(h) * width + w), value);
    }
    _mm512_mask_storeu_ps(colmax + w, mask, value);
  }
}

// Strides of 1 and 2 take 16 outputs' windows from two loads of 16 columns and one permutation;
// other strides, and windows reaching past an edge, run the scalar chain.
__attribute__((target("avx512f"))) void RowMaxAvx512(const float* colmax, int width, int kernel, int stride,
                                                      int pad, int pooled_width, float* out) {
  // At stride 2 the 16 outputs pick columns 0 to 30 of the 32 loaded; at stride 3 they would need
  // column 45.
  if (stride > 2) {
    RowMaxScalar(colmax, width, kernel, stride, pad, pooled_width, out);
    return;
  }
  // Outputs [inner_begin, inner_end) have their whole window inside the row.
  const int inner_begin = std::min(pooled_width, (pad + stride - 1) / stride);
  // The last start at which a whole window fits, counted from the padded edge. Width 10, kernel 3,
  // stride 2 and padding 1 give room 8 and inner outputs 1 to 4; output 4 covers columns 7 to 9,
  // while outputs 0 and 5 cross an edge.
  const int room = width - kernel + pad;
  // Negative room needs its own test because integer division truncates toward zero: -1 / 2 + 1 is
  // 1 and would admit a window that does not fit.
  const int inner_end = room < 0 ? inner_begin : std::max(inner_begin, std::min(pooled_width, room / stride + 1));
  RowMaxScalar(colmax, width, kernel, stride, pad, inner_begin, out);
  // Lane j picks column j * stride of the pair of loads; indices from 16 up select from the second
  // one.
  const __m512i pick = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                          _mm512_set1_epi32(stride));
  for (int pw = inner_begin; pw < inner_end; pw += 16) {
    const __mmask16 mask = Lanes(inner_end - pw);
    const int first = pw * stride - pad;
    __m512 value = _mm512_set1_ps(-FLT_MAX);
    for (int i = 0; i < kernel; ++i) {
      const int at = first + i;
      // Step i fetches column i of all 16 windows at once. Columns past the row's end load as
      // zeros, but they reach only lanes beyond inner_end, which the masked store leaves out.
      const __m512 low = _mm512_maskz_loadu_ps(Lanes(width - at), colmax + at);
      const __m512 high = _mm512_maskz_loadu_ps(Lanes(std::max(0, width - at - 16)), colmax + at + 16);
      value = Max(_mm512_permutex2var_ps(low, pick, high), value);
    }
    _mm512_mask_storeu_ps(out + pw, mask, value);
  }
  // RowMaxScalar counts from output 0, so the windows crossing the right edge get their own loop.
  for (int pw = inner_end; pw < pooled_width; ++pw) {
    const int wstart = pw * stride - pad;
    out[pw] = WindowMax(colmax, std::max(wstart, 0), std::min(wstart + kernel, width));
  }
}

}  // namespace

template <typename Dtype>
Dtype PoolingLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = (*top)[0]->mutable_cpu_data();
  const bool max_pool = this->layer_param_.pooling_param().pool() == PoolingParameter::MAX;
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  // The AVX-512 forms may be called only after the processor test, as their instructions fault
  // elsewhere.
  const auto column_max = avx512 ? ColumnMaxAvx512 : ColumnMaxScalar;
  const auto row_max = avx512 ? RowMaxAvx512 : RowMaxScalar;
  const int planes = bottom[0]->num() * channels_;
  for (int plane = 0; plane < planes; ++plane) {
    const Dtype* in = bottom_data + static_cast<long>(plane) * height_ * width_;
    Dtype* out = top_data + static_cast<long>(plane) * pooled_height_ * pooled_width_;
    for (int ph = 0; ph < pooled_height_; ++ph) {
      int hstart = ph * stride_ - pad_;
      if (max_pool) {
        // The maximum of a window is the maximum over its columns of each column's maximum
        // over the window's rows.
        Dtype* colmax = column_max_.data();
        // Rows are clipped here, columns inside the row pass, which needs the unclipped geometry
        // to place its windows.
        column_max(in, width_, std::max(hstart, 0), std::min(hstart + kernel_size_, height_), colmax);
        row_max(colmax, width_, kernel_size_, stride_, pad_, pooled_width_, out + ph * pooled_width_);
        continue;
      }
      for (int pw = 0; pw < pooled_width_; ++pw) {
        int wstart = pw * stride_ - pad_;
        int hs = hstart;
        int hend = std::min(hs + kernel_size_, height_ + pad_);
        int wend = std::min(wstart + kernel_size_, width_ + pad_);
        // The divisor is taken before clipping to the input, so it counts padding but nothing
        // beyond it. With size 4, kernel 3, stride 2 and padding 1 in both directions, the first
        // corner divides 4 values by 9, and the last one divides a single value by 2 * 2 = 4.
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
