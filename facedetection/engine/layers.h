// The layers the face library's networks use: convolution, pooling, ReLU, inner product, local
// response normalisation, concat, split and the position-wise softmax.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/layer.h"

namespace caffe {

template <typename Dtype>
class ConvolutionLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit ConvolutionLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  // Computes the strides between groups in the weights, the columns and the output.
  void PrepareForward() override;
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

  // True when the layer has exactly one group; logs why otherwise.
  bool checkSingleGroup() const;

  // Forward pass from 8-bit input: the bytes become floats and run the float pass, so the
  // result equals Forward on the same values. The bottom must have the float pass's shape.
  virtual void ForwardU8(const std::vector<Blob<unsigned char>*>& bottom, BlobVec* top);

  int group() const { return group_; }
  int weightOffset() const { return weightOffset_; }
  int colOffset() const { return colOffset_; }
  int topOffset() const { return topOffset_; }

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  void ComputeOutputShape(const Blob<Dtype>& bottom, int* out_h, int* out_w) const;
  // One sample, unfolded and multiplied in blocks of output rows.
  void ForwardRows(const Dtype* input, Dtype* output);
  // Samples [first, first + count) unfolded side by side into one product.
  void ForwardSamples(const Dtype* input, int first, int count, Dtype* output);

  int kernel_size_ = 0;
  int stride_ = 1;
  int pad_ = 0;
  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  int num_output_ = 0;
  int group_ = 1;
  bool bias_term_ = true;
  int M_ = 0;
  int K_ = 0;
  int N_ = 0;
  int weightOffset_ = 0;
  int colOffset_ = 0;
  int topOffset_ = 0;
  int out_w_ = 0;
  Blob<Dtype> col_buffer_;
  Blob<Dtype> batch_output_;
  Blob<Dtype> u8_input_;
};

template <typename Dtype>
class PoolingLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit PoolingLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  int PooledSize(int size) const;

  int kernel_size_ = 0;
  int stride_ = 1;
  int pad_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  int pooled_height_ = 0;
  int pooled_width_ = 0;
  std::vector<Dtype> column_max_;
};

template <typename Dtype>
class ReLULayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit ReLULayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  // Only a ReLU with its own top needs to follow; in place it shares the bottom's shape.
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;
};

template <typename Dtype>
class InnerProductLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit InnerProductLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  // The weights transposed for the one-row product, packed again whenever they were written.
  const Dtype* PackedWeights();

  int M_ = 0;
  int K_ = 0;
  int N_ = 0;
  bool bias_term_ = true;
  std::vector<Dtype> packed_;
  const Dtype* packedFrom_ = nullptr;
  std::uint64_t packedWrites_ = 0;
};

template <typename Dtype>
class LRNLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit LRNLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  void ReadShapeAndParameters(const BlobVec& bottom, const BlobVec& top);

  int size_ = 0;
  int pre_pad_ = 0;
  Dtype alpha_ = 0;
  Dtype beta_ = 0;
  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  Blob<Dtype> scale_;
  Blob<Dtype> padded_square_;
};

template <typename Dtype>
class ConcatLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit ConcatLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  int concat_dim_ = 1;
};

// Hands one bottom to several consumers: every top shares the bottom's storage.
template <typename Dtype>
class SplitLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit SplitLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;
};

// Softmax across channels at every spatial position of every sample.
template <typename Dtype>
class SoftmaxLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit SoftmaxLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void SetUp(const BlobVec& bottom, BlobVec* top) override;
  void AlterInputShape(int new_width, int new_height, const BlobVec& bottom, BlobVec* top) override;

 protected:
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;

 private:
  Blob<Dtype> positionMax_;
  Blob<Dtype> positionSum_;
};

}  // namespace caffe
