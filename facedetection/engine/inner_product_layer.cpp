// Fully connected layer: one matrix product over the whole batch.
#include "engine/check.h"
#include "engine/filler.h"
#include "engine/layers.h"
#include "engine/ordered_product.h"
#include "engine/row_product.h"

namespace caffe {

// Computes output = input x weights + bias for a whole batch, treating each sample as one flat row
// of K_ values. SetUp fixes the sizes M_ (samples), N_ (outputs) and K_ (inputs per sample) that
// the forward pass relies on, and creates filled parameter blobs only when the definition brought
// none. The forward pass takes the weights through PackedWeights, which caches a transposed copy,
// so SetUp has to run first.
template <typename Dtype>
void InnerProductLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  this->CheckBlobCounts(bottom, *top, 1, 1, "IP");
  const InnerProductParameter& p = this->layer_param_.inner_product_param();
  N_ = static_cast<int>(p.num_output());
  bias_term_ = p.bias_term();
  CHECK_GT_OR_THROW(N_, 0) << "layer " << this->layer_param_.name();
  M_ = bottom[0]->num();
  CHECK_GT_OR_THROW(M_, 0) << "layer " << this->layer_param_.name();
  // Channels, height and width are folded together: a 2 x 256 x 6 x 6 bottom gives 18432 / 2 =
  // 9216.
  K_ = bottom[0]->count() / M_;
  (*top)[0]->Reshape(M_, N_, 1, 1);
  if (this->blobs_.empty()) {
    this->blobs_.push_back(std::make_shared<Blob<Dtype>>(1, 1, N_, K_));
    GetFiller(p.weight_filler())->Fill(this->blobs_[0].get());
    if (bias_term_) {
      this->blobs_.push_back(std::make_shared<Blob<Dtype>>(1, 1, 1, N_));
      GetFiller(p.bias_filler())->Fill(this->blobs_[1].get());
    }
  }
  // Blobs taken from the definition skipped the creation above, so their number and sizes are
  // checked before the products index them.
  CHECK_EQ_OR_THROW(static_cast<int>(this->blobs_.size()), bias_term_ ? 2 : 1)
      << "layer " << this->layer_param_.name() << ": wrong number of parameter blobs";
  CHECK_EQ_OR_THROW(static_cast<long>(this->blobs_[0]->count()), static_cast<long>(N_) * K_)
      << "layer " << this->layer_param_.name() << ": weights of the wrong size";
  if (bias_term_) {
    CHECK_EQ_OR_THROW(this->blobs_[1]->count(), N_)
        << "layer " << this->layer_param_.name() << ": bias of the wrong size";
  }
}

// The copy is keyed on the weights' address and write count, so both a replaced buffer and a write
// in place cause a repack. The returned pointer holds until the next repack.
template <typename Dtype>
const Dtype* InnerProductLayer<Dtype>::PackedWeights() {
  const Blob<Dtype>& weights = *this->blobs_[0];
  if (packedFrom_ != weights.cpu_data() || packedWrites_ != weights.write_count() || packed_.empty()) {
    PackTransposed(weights.cpu_data(), N_, K_, packed_);
    packedFrom_ = weights.cpu_data();
    packedWrites_ = weights.write_count();
  }
  return packed_.data();
}

template <typename Dtype>
Dtype InnerProductLayer<Dtype>::Forward_cpu(const BlobVec& bottom, BlobVec* top) {
  Dtype* out = (*top)[0]->mutable_cpu_data();
  // The weights are read in their packed form, where the matrix library would pack them again on
  // every call; one sample (every rescoring pass) takes the one-row kernel.
  if (M_ == 1) {
    OneRowProduct(bottom[0]->cpu_data(), PackedWeights(), N_, K_, out);
  } else {
    OrderedProduct(M_, N_, K_, bottom[0]->cpu_data(), K_, PackedWeights(), PackedStride(N_), out, N_);
  }
  if (bias_term_) {
    const Dtype* bias = this->blobs_[1]->cpu_data();
    for (int m = 0; m < M_; ++m) {
      // One bias value per output, added to every sample's row.
      for (int n = 0; n < N_; ++n) out[m * N_ + n] += bias[n];
    }
  }
  return Dtype(0);
}

template class InnerProductLayer<float>;

}  // namespace caffe
