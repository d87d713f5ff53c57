// Image data layer over images held in memory: batches of (image, label 0) prepared on a
// prefetch thread, with optional resize, mean subtraction, scaling, cropping and mirroring.
#pragma once

#include <exception>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/common.h"
#include "engine/layer.h"

namespace cv {
class Mat;
}

namespace caffe {

class Datum;

// Fills the datum with the image (8-bit, 3 channels; resized bilinearly to height x width
// when both are positive) as three planes of bytes 2, 1, 0 of each pixel, label 0. False for
// an image of another type.
bool ReadImageToDatum(const cv::Mat& image, int height, int width, Datum* datum);

template <typename Dtype>
class ImageDataLayer : public Layer<Dtype> {
 public:
  using typename Layer<Dtype>::BlobVec;
  explicit ImageDataLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  ~ImageDataLayer() override;

  void SetUp(const BlobVec& bottom, BlobVec* top) override;

  // The images the layer reads, shared with whoever handed them over; they must not change
  // while a batch is prepared. Set before SetUp.
  std::vector<std::shared_ptr<cv::Mat>> activeImagePtrs_;

 protected:
  // Waits for the batch being prepared, delivers it and starts the next. A batch that failed
  // a check is not delivered: its error is thrown here.
  Dtype Forward_cpu(const BlobVec& bottom, BlobVec* top) override;
  void Backward_cpu(const BlobVec&, const std::vector<bool>&, BlobVec*) override {}
  virtual void CreatePrefetchThread();
  virtual void JoinPrefetchThread();
  virtual unsigned int PrefetchRand();

 private:
  void PrefetchBatch();

  std::shared_ptr<Blob<Dtype>> prefetch_data_;
  std::shared_ptr<Blob<Dtype>> prefetch_label_;
  Blob<Dtype> data_mean_;
  int datum_channels_ = 0;
  int datum_height_ = 0;
  int datum_width_ = 0;
  int datum_size_ = 0;
  int lines_id_ = 0;
  Caffe::Phase phase_ = Caffe::TEST;
  std::unique_ptr<std::mt19937> prefetch_rng_;
  std::thread thread_;
  std::exception_ptr prefetch_error_;
};

}  // namespace caffe
