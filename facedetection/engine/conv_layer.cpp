// Convolution: the input unfolded into columns (im2col) and one matrix product per group.
#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "engine/check.h"
#include "engine/common.h"
#include "engine/filler.h"
#include "engine/layers.h"
#include "engine/math_functions.h"
#include "engine/ordered_product.h"

namespace caffe {

namespace {

// Copies n floats; the unfolding copies tens of thousands of short rows per pass, where a library
// call per row costs more than the copy.
__attribute__((target("avx512f"))) void CopyShortAvx512(const float* src, float* dst, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(dst + i, _mm512_loadu_ps(src + i));
  if (i < n) {
    // For n = 20 one full step leaves 4 values, so the mask is 0xF. The masked load and store
    // touch only those, and nothing past n is read or written.
    const __mmask16 mask = __mmask16((1u << (n - i)) - 1u);
    _mm512_mask_storeu_ps(dst + i, mask, _mm512_maskz_loadu_ps(mask, src + i));
  }
}

void CopyShortPlain(const float* src, float* dst, int n) { std::memcpy(dst, src, sizeof(float) * n); }

// Unfolds the kernel windows of output rows [row_begin, row_begin + rows) of one sample into
// channels * ksize * ksize rows of rows * width_col values, `ld` values apart.
template <typename Dtype>
void Im2colRows(const Dtype* im, int channels, int height, int width, int ksize, int pad, int stride,
                int row_begin, int rows, long ld, Dtype* col) {
  const int width_col = (width + 2 * pad - ksize) / stride + 1;
  const int channels_col = channels * ksize * ksize;
  // The copy routine is picked once, on the first call, by what the processor supports. Both
  // routines take floats.
  static const auto copy_short = __builtin_cpu_supports("avx512f") ? CopyShortAvx512 : CopyShortPlain;
  for (int c = 0; c < channels_col; ++c) {
    // The row number encodes channel, kernel row and kernel column. With ksize 3, row 14 is kernel
    // column 2, kernel row 1, channel 1.
    const int w_offset = c % ksize;
    const int h_offset = (c / ksize) % ksize;
    const int c_im = c / ksize / ksize;
    for (int r = 0; r < rows; ++r) {
      Dtype* dst = col + c * ld + static_cast<long>(r) * width_col;
      // This is the input row under the kernel row, negative inside the top padding: output row 0
      // with pad 1 and h_offset 0 gives -1. Such rows lie outside the input and become zeros
      // without reading src.
      const int h_pad = (row_begin + r) * stride - pad + h_offset;
      if (h_pad < 0 || h_pad >= height) {
        std::memset(dst, 0, sizeof(Dtype) * width_col);
        continue;
      }
      const Dtype* src = im + (static_cast<long>(c_im) * height + h_pad) * width;
      if (pad == 0) {
        // Every window lies inside the input.
        if (stride == 1) {
          // At stride 1 neighbouring windows read neighbouring values, so the whole row is one
          // contiguous copy.
          copy_short(src + w_offset, dst, width_col);
        } else {
          const Dtype* s = src + w_offset;
          for (int w = 0; w < width_col; ++w) dst[w] = s[w * stride];
        }
        continue;
      }
      for (int w = 0; w < width_col; ++w) {
        // With padding a window may hang over the left or right edge, so each column is tested and
        // zero is used outside the input.
        const int w_pad = w * stride - pad + w_offset;
        dst[w] = (w_pad >= 0 && w_pad < width) ? src[w_pad] : Dtype(0);
      }
    }
  }
}

// Columns unfolded at a time: enough for an efficient product, few enough to stay in cache.
int ColumnBudget(int kernel_values) { return std::max(512, 65536 / std::max(1, kernel_values)); }

}  // namespace

// Rounds down, so input left over at the far edge is not covered: height 12, kernel 3, stride 2
// and no padding give (12 - 3) / 2 + 1 = 5 rows. The checks keep the dividend from going negative,
// so an accepted input gives at least one row and column.
template <typename Dtype>
void ConvolutionLayer<Dtype>::ComputeOutputShape(const Blob<Dtype>& bottom, int* out_h, int* out_w) const {
  CHECK_GE_OR_THROW(bottom.height() + 2 * pad_, kernel_size_)
      << "layer " << this->layer_param_.name() << ": input smaller than the kernel";
  CHECK_GE_OR_THROW(bottom.width() + 2 * pad_, kernel_size_)
      << "layer " << this->layer_param_.name() << ": input smaller than the kernel";
  *out_h = (bottom.height() + 2 * pad_ - kernel_size_) / stride_ + 1;
  *out_w = (bottom.width() + 2 * pad_ - kernel_size_) / stride_ + 1;
}

// Reads and checks the parameters, shapes the output and the work buffers, then creates the
// weights or checks those already present. The forward methods rely on the sizes stored here.
template <typename Dtype>
void ConvolutionLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  this->CheckBlobCounts(bottom, *top, 1, 1, "Conv");
  const ConvolutionParameter& p = this->layer_param_.convolution_param();
  kernel_size_ = static_cast<int>(p.kernel_size());
  stride_ = static_cast<int>(p.stride());
  group_ = static_cast<int>(p.group());
  pad_ = static_cast<int>(p.pad());
  num_output_ = static_cast<int>(p.num_output());
  bias_term_ = p.bias_term();
  CHECK_GT_OR_THROW(kernel_size_, 0) << "layer " << this->layer_param_.name();
  CHECK_GT_OR_THROW(stride_, 0) << "layer " << this->layer_param_.name();
  CHECK_GE_OR_THROW(pad_, 0) << "layer " << this->layer_param_.name();
  CHECK_GT_OR_THROW(num_output_, 0) << "layer " << this->layer_param_.name();
  CHECK_GT_OR_THROW(group_, 0) << "layer " << this->layer_param_.name();
  num_ = bottom[0]->num();
  channels_ = bottom[0]->channels();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  CHECK_EQ_OR_THROW(channels_ % group_, 0) << "layer " << this->layer_param_.name();
  CHECK_EQ_OR_THROW(num_output_ % group_, 0) << "Number of output should be multiples of group.";
  int out_h = 0;
  int out_w = 0;
  ComputeOutputShape(*bottom[0], &out_h, &out_w);
  // A 1x1 kernel with stride 1 and no padding needs no unfolding. The forward methods recognise
  // that case by an empty col_buffer_.
  if (kernel_size_ != 1 || stride_ != 1 || pad_ != 0) {
    // Room for the largest block of output rows any smaller input will unfold at once.
    const int kernel_values = channels_ * kernel_size_ * kernel_size_;
    // 27 values per kernel give a budget of 65536 / 27 = 2427 columns; 512 values would give 128,
    // so the lower limit of 512 applies.
    const int budget = ColumnBudget(kernel_values);
    const long all = static_cast<long>(num_) * out_h * out_w;
    // At least one full output row must fit, even one wider than the budget, because ForwardRows
    // never splits a row. More columns than all samples have together are not needed.
    const int columns = static_cast<int>(std::min<long>(all, std::max(budget, out_w)));
    col_buffer_.Reshape(1, 1, kernel_values, columns);
    // Small outputs of several samples go through one product, then back to sample order.
    if (num_ > 1) batch_output_.Reshape(1, 1, num_output_, static_cast<int>(std::min<long>(all, budget)));
  }
  // Each group is a product of an M_ x K_ weight matrix and a K_ x N_ column matrix. With 8
  // outputs, 4 channels, kernel 3 and 2 groups, M_ is 4 and K_ is 4 * 9 / 2 = 18.
  M_ = num_output_ / group_;
  K_ = channels_ * kernel_size_ * kernel_size_ / group_;
  N_ = out_h * out_w;
  out_w_ = out_w;
  (*top)[0]->Reshape(num_, num_output_, out_h, out_w);

  const int weight_shape[4] = {num_output_, channels_ / group_, kernel_size_, kernel_size_};
  // Parameter blobs that already exist are kept; only a layer without them gets filled ones.
  if (this->blobs_.empty()) {
    this->blobs_.push_back(
        std::make_shared<Blob<Dtype>>(weight_shape[0], weight_shape[1], weight_shape[2], weight_shape[3]));
    GetFiller(p.weight_filler())->Fill(this->blobs_[0].get());
    if (bias_term_) {
      this->blobs_.push_back(std::make_shared<Blob<Dtype>>(1, 1, 1, num_output_));
      GetFiller(p.bias_filler())->Fill(this->blobs_[1].get());
    }
  }
  CHECK_EQ_OR_THROW(static_cast<int>(this->blobs_.size()), bias_term_ ? 2 : 1)
      << "layer " << this->layer_param_.name() << ": wrong number of parameter blobs";
  // Only the number of values is compared, not the blob's four dimensions.
  CHECK_EQ_OR_THROW(this->blobs_[0]->count(), num_output_ * K_)
      << "layer " << this->layer_param_.name() << ": weights of the wrong size";
  if (bias_term_) {
    CHECK_EQ_OR_THROW(this->blobs_[1]->count(), num_output_)
        << "layer " << this->layer_param_.name() << ": bias of the wrong size";
  }
  PrepareForward();
}

// Derives the distance between groups in the weights, the columns and the output. It must run
// again whenever N_ changes. With M_ = 4, K_ = 18 and N_ = 100, group 1 starts at weight 72 and
// output value 400.
template <typename Dtype>
void ConvolutionLayer<Dtype>::PrepareForward() {
  weightOffset_ = M_ * K_;
  colOffset_ = K_ * N_;
  topOffset_ = M_ * N_;
}

// Adapts the layer to a new input size without touching weights or work buffers. The sample count
// and the output height and width must therefore not exceed those SetUp sized the buffers for, and
// the channel count must stay the same.
template <typename Dtype>
void ConvolutionLayer<Dtype>::AlterInputShape(int, int, const BlobVec& bottom, BlobVec* top) {
  int out_h = 0;
  int out_w = 0;
  ComputeOutputShape(*bottom[0], &out_h, &out_w);
  (*top)[0]->AlterShape(bottom[0]->num(), num_output_, out_h, out_w);
  num_ = bottom[0]->num();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  N_ = out_h * out_w;
  out_w_ = out_w;
  PrepareForward();
}

template <typename Dtype>
bool ConvolutionLayer<Dtype>::checkSingleGroup() const {
  return group_ == 1;
}

// Runs several small samples through one product per group. Their columns stand side by side in
// col_buffer_, and the results are then sorted back by sample. The caller must keep count * N_
// within the column budget, which both buffers are sized by.
template <typename Dtype>
void ConvolutionLayer<Dtype>::ForwardSamples(const Dtype* input, int first, int count, Dtype* output) {
  const long columns = static_cast<long>(count) * N_;
  const long in_stride = static_cast<long>(channels_) * height_ * width_;
  Dtype* col = col_buffer_.mutable_cpu_data();
  for (int s = 0; s < count; ++s) {
    // The row distance is the width of all samples together, so sample s fills columns s * N_ up
    // to (s + 1) * N_ of every row.
    Im2colRows(input + (first + s) * in_stride, channels_, height_, width_, kernel_size_, pad_, stride_, 0,
               N_ / std::max(1, out_w_), columns, col + s * N_);
  }
  Dtype* product = batch_output_.mutable_cpu_data();
  const Dtype* weight = this->blobs_[0]->cpu_data();
  for (int g = 0; g < group_; ++g) {
    OrderedProduct(M_, static_cast<int>(columns), K_, weight + static_cast<long>(weightOffset_) * g, K_,
                   col + K_ * columns * g, static_cast<int>(columns), product + M_ * columns * g,
                   static_cast<int>(columns));
  }
  const long out_stride = static_cast<long>(num_output_) * N_;
  for (int s = 0; s < count; ++s) {
    for (int o = 0; o < num_output_; ++o) {
      // In the product, one output's values for all samples lie together. With N_ = 4 and 3
      // samples a row has 12 values, so output 1 of sample 2 starts at 1 * 12 + 2 * 4 = 20.
      std::memcpy(output + (first + s) * out_stride + static_cast<long>(o) * N_,
                  product + o * columns + static_cast<long>(s) * N_, sizeof(Dtype) * N_);
    }
  }
}

// Convolves one sample in blocks of whole output rows, so that only a limited number of columns is
// unfolded at a time. Each block overwrites the columns of the one before.
template <typename Dtype>
void ConvolutionLayer<Dtype>::ForwardRows(const Dtype* input, Dtype* output) {
  const int out_h = N_ / std::max(1, out_w_);
  const bool unfold = col_buffer_.count() > 0;
  // Output rows per block; a 1x1 convolution reads its input as the column matrix at once.
  const int block_rows = unfold ? std::max(1, ColumnBudget(K_ * group_) / std::max(1, out_w_)) : out_h;
  const Dtype* weight = this->blobs_[0]->cpu_data();
  for (int row = 0; row < out_h; row += block_rows) {
    const int rows = std::min(block_rows, out_h - row);
    const int columns = rows * out_w_;
    const Dtype* col = input;
    // Read directly, the input holds N_ values per channel, so groups are colOffset_ apart. An
    // unfolded block has only its own columns, so the distance is set anew below.
    long col_group_stride = colOffset_;
    if (unfold) {
      Dtype* col_data = col_buffer_.mutable_cpu_data();
      Im2colRows(input, channels_, height_, width_, kernel_size_, pad_, stride_, row, rows, columns,
                 col_data);
      col = col_data;
      col_group_stride = static_cast<long>(K_) * columns;
    }
    for (int g = 0; g < group_; ++g) {
      // The final N_ keeps the outputs a full plane apart although the block fills only part of
      // each plane; row * out_w_ moves it to its place there.
      OrderedProduct(M_, columns, K_, weight + static_cast<long>(weightOffset_) * g, K_,
                     col + col_group_stride * g, columns,
                     output + static_cast<long>(topOffset_) * g + static_cast<long>(row) * out_w_, N_);
    }
  }
}

// Chooses between the two product paths and adds the bias afterwards, once for either path.
template <typename Dtype>
Dtype ConvolutionLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = (*top)[0]->mutable_cpu_data();
  // Counts the whole samples that fit the budget: 2427 columns and N_ = 100 give 24. Below 2 there
  // is nothing to combine, so samples go singly through ForwardRows.
  const int per_block = N_ > 0 ? ColumnBudget(K_ * group_) / N_ : 0;
  if (num_ > 1 && col_buffer_.count() > 0 && per_block > 1) {
    for (int n = 0; n < num_; n += per_block) {
      // The last group of samples may be smaller than per_block.
      ForwardSamples(bottom_data, n, std::min(per_block, num_ - n), top_data);
    }
  } else {
    for (int n = 0; n < num_; ++n) {
      ForwardRows(bottom_data + bottom[0]->offset(n), top_data + (*top)[0]->offset(n));
    }
  }
  if (bias_term_) {
    const Dtype* bias = this->blobs_[1]->cpu_data();
    for (int n = 0; n < num_; ++n) {
      Dtype* output = top_data + (*top)[0]->offset(n);
      for (int o = 0; o < num_output_; ++o) {
        // One bias value belongs to one output channel and is added at all of its N_ positions.
        Dtype* row = output + static_cast<long>(o) * N_;
        const Dtype b = bias[o];
        for (int i = 0; i < N_; ++i) row[i] += b;
      }
    }
  }
  return Dtype(0);
}

// Widens the bytes to Dtype without scaling, so 255 becomes 255.0, and then takes the ordinary
// forward path.
template <typename Dtype>
void ConvolutionLayer<Dtype>::ForwardU8(const std::vector<Blob<unsigned char>*>& bottom, BlobVec* top) {
  CHECK_EQ_OR_THROW(static_cast<int>(bottom.size()), 1) << "Conv Layer takes a single blob as input.";
  const Blob<unsigned char>& in = *bottom[0];
  // The unfolding steps through memory by the stored channels_, height_ and width_, so an input of
  // another shape would be read at wrong places.
  CHECK_OR_THROW(in.num() == num_ && in.channels() == channels_ && in.height() == height_ &&
                 in.width() == width_)
      << "layer " << this->layer_param_.name() << ": 8-bit input of shape " << in.num() << " x "
      << in.channels() << " x " << in.height() << " x " << in.width() << " does not match the layer's input";
  // Reshape is used only when the blob's capacity is too small for this input.
  if (u8_input_.capacity() < static_cast<std::size_t>(in.count())) {
    u8_input_.Reshape(in.num(), in.channels(), in.height(), in.width());
  } else {
    u8_input_.AlterShape(in.num(), in.channels(), in.height(), in.width());
  }
  const unsigned char* bytes = in.cpu_data();
  Dtype* values = u8_input_.mutable_cpu_data();
  for (int i = 0; i < in.count(); ++i) values[i] = static_cast<Dtype>(bytes[i]);
  Forward_cpu(BlobVec{&u8_input_}, top);
}

template class ConvolutionLayer<float>;

}  // namespace caffe
