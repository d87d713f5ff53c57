// The image data layer over in-memory images and the conversion of an image to a datum.
#include "engine/image_data_layer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/io.h"

namespace caffe {

// Turns in-memory images into batches of scaled values, one batch ahead of the network. SetUp
// fixes the shapes from a first image and starts a worker thread that runs PrefetchBatch.
// Forward_cpu joins that thread, copies its batch out and starts the next one. The prefetch blobs,
// the image position and the stored error are shared without a lock, so they may be touched only
// while no worker runs. ReadImageToDatum feeds both sides: it resizes if asked and splits
// interleaved pixels into planes with the channel order reversed, BGR to RGB.
bool ReadImageToDatum(const cv::Mat& image, int height, int width, Datum* datum) {
  if (image.type() != CV_8UC3) return false;
  cv::Mat img = image;
  if (height > 0 && width > 0) cv::resize(image, img, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  datum->set_channels(3);
  datum->set_height(img.rows);
  datum->set_width(img.cols);
  datum->set_label(0);
  datum->clear_float_data();
  std::string* data = datum->mutable_data();
  data->clear();
  data->reserve(static_cast<size_t>(img.rows) * img.cols * 3);
  for (int c = 0; c < 3; ++c) {
    for (int h = 0; h < img.rows; ++h) {
      const cv::Vec3b* row = img.ptr<cv::Vec3b>(h);
      for (int w = 0; w < img.cols; ++w) data->push_back(static_cast<char>(row[w][2 - c]));
    }
  }
  return true;
}

template <typename Dtype>
ImageDataLayer<Dtype>::~ImageDataLayer() {
  // The worker uses this object's members, so it must end before they are destroyed. Destroying a
  // std::thread that is still joinable would also end the process.
  JoinPrefetchThread();
}

// Shapes the outputs and prefetch blobs from one converted image, loads the mean, and starts the
// first batch so that Forward_cpu finds one under way.
template <typename Dtype>
void ImageDataLayer<Dtype>::SetUp(const BlobVec& bottom, BlobVec* top) {
  CHECK_EQ_OR_THROW(bottom.size(), 0u) << "Input Layer takes no input blobs.";
  CHECK_EQ_OR_THROW(top->size(), 2u) << "Input Layer takes two blobs as output.";
  const ImageDataParameter& p = this->layer_param_.image_data_param();
  const int new_height = static_cast<int>(p.new_height());
  const int new_width = static_cast<int>(p.new_width());
  CHECK_OR_THROW((new_height == 0 && new_width == 0) || (new_height > 0 && new_width > 0))
      << "Current implementation requires new_height and new_width to be set at the same time.";
  CHECK_GT_OR_THROW(static_cast<int>(p.batch_size()), 0) << "image data layer needs a batch size";
  // Without images, a black one of the configured size supplies the shape. If no size is
  // configured it is 0 x 0 and cannot pass the size checks below.
  if (activeImagePtrs_.empty()) {
    activeImagePtrs_.push_back(std::make_shared<cv::Mat>(cv::Mat::zeros(new_height, new_width, CV_8UC3)));
  }
  lines_id_ = 0;
  if (p.rand_skip()) {
    const unsigned int skip = Caffe::rng_rand() % p.rand_skip();
    // A rand_skip of 5 gives a skip of 0 to 4, which must be a valid index into the images.
    CHECK_GT_OR_THROW(activeImagePtrs_.size(), skip) << "Not enough points to skip";
    lines_id_ = static_cast<int>(skip);
  }
  Datum datum;
  CHECK_OR_THROW(ReadImageToDatum(*(activeImagePtrs_[lines_id_]), new_height, new_width, &datum))
      << "images must be 8-bit with three channels";
  const int crop_size = static_cast<int>(p.crop_size());
  const int batch = static_cast<int>(p.batch_size());
  prefetch_data_ = std::make_shared<Blob<Dtype>>();
  prefetch_label_ = std::make_shared<Blob<Dtype>>();
  if (crop_size > 0) {
    (*top)[0]->Reshape(batch, datum.channels(), crop_size, crop_size);
    prefetch_data_->Reshape(batch, datum.channels(), crop_size, crop_size);
  } else {
    (*top)[0]->Reshape(batch, datum.channels(), datum.height(), datum.width());
    prefetch_data_->Reshape(batch, datum.channels(), datum.height(), datum.width());
  }
  (*top)[1]->Reshape(batch, 1, 1, 1);
  prefetch_label_->Reshape(batch, 1, 1, 1);
  datum_channels_ = datum.channels();
  datum_height_ = datum.height();
  datum_width_ = datum.width();
  datum_size_ = datum_channels_ * datum_height_ * datum_width_;
  // The image must be strictly larger than the crop: PrefetchBatch takes random numbers modulo the
  // difference, which must not be zero.
  CHECK_GT_OR_THROW(datum_height_, crop_size);
  CHECK_GT_OR_THROW(datum_width_, crop_size);
  if (p.has_mean_file()) {
    BlobProto mean;
    CHECK_OR_THROW(ReadProtoFromBinaryFile(p.mean_file(), &mean))
        << "cannot read the mean file " << p.mean_file();
    data_mean_.FromProto(mean);
    // The mean is subtracted value by value at the datum's own index, before cropping, so its
    // shape must match the uncropped datum.
    CHECK_EQ_OR_THROW(data_mean_.num(), 1);
    CHECK_EQ_OR_THROW(data_mean_.channels(), datum_channels_);
    CHECK_EQ_OR_THROW(data_mean_.height(), datum_height_);
    CHECK_EQ_OR_THROW(data_mean_.width(), datum_width_);
  } else {
    data_mean_.Reshape(1, datum_channels_, datum_height_, datum_width_);
  }
  prefetch_data_->mutable_cpu_data();
  prefetch_label_->mutable_cpu_data();
  data_mean_.cpu_data();
  CreatePrefetchThread();
}

// Starts the worker for one batch. The previous thread must have been joined, since assigning to a
// joinable std::thread ends the process. The phase is copied first, so a later change of the
// global setting does not affect a batch in progress.
template <typename Dtype>
void ImageDataLayer<Dtype>::CreatePrefetchThread() {
  phase_ = Caffe::phase();
  const ImageDataParameter& p = this->layer_param_.image_data_param();
  // Mirroring draws in every phase, so it needs the generator too.
  const bool needs_rand = p.shuffle() || p.mirror() || (phase_ == Caffe::TRAIN && p.crop_size());
  if (needs_rand) {
    // The worker gets its own generator, seeded by one draw from the shared one, and needs no lock
    // for its draws.
    prefetch_rng_ = std::make_unique<std::mt19937>(Caffe::rng_rand());
  } else {
    prefetch_rng_.reset();
  }
  prefetch_error_ = nullptr;
  thread_ = std::thread([this] {
    // An exception leaving a thread's function would end the process, so it is stored for
    // Forward_cpu to rethrow in the caller's thread.
    try {
      PrefetchBatch();
    } catch (...) {
      prefetch_error_ = std::current_exception();
    }
  });
}

template <typename Dtype>
void ImageDataLayer<Dtype>::JoinPrefetchThread() {
  // Joining twice is an error, so a thread that never started or was already joined is passed
  // over.
  if (thread_.joinable()) thread_.join();
}

template <typename Dtype>
unsigned int ImageDataLayer<Dtype>::PrefetchRand() {
  CHECK_OR_THROW(prefetch_rng_ != nullptr) << "image data layer has no generator";
  return static_cast<unsigned int>((*prefetch_rng_)());
}

// Fills the prefetch blobs with one batch, on the worker thread. The position in the images
// carries on from the previous batch.
template <typename Dtype>
void ImageDataLayer<Dtype>::PrefetchBatch() {
  CHECK_OR_THROW(prefetch_data_ != nullptr);
  const ImageDataParameter p = this->layer_param_.image_data_param();
  const Dtype scale = p.scale();
  const int batch = static_cast<int>(p.batch_size());
  const int crop = static_cast<int>(p.crop_size());
  const bool mirror = p.mirror();
  const int new_height = static_cast<int>(p.new_height());
  const int new_width = static_cast<int>(p.new_width());
  // Flipping happens only in the cropping branch below.
  CHECK_OR_THROW(!mirror || crop > 0)
      << "Current implementation requires mirror and crop_size to be set at the same time.";
  Dtype* top_data = prefetch_data_->mutable_cpu_data();
  Dtype* top_label = prefetch_label_->mutable_cpu_data();
  const Dtype* mean = data_mean_.cpu_data();
  const int lines_size = static_cast<int>(activeImagePtrs_.size());
  const int channels = datum_channels_;
  const int height = datum_height_;
  const int width = datum_width_;
  Datum datum;
  for (int item = 0; item < batch; ++item) {
    CHECK_GT_OR_THROW(lines_size, lines_id_);
    CHECK_OR_THROW(ReadImageToDatum(*activeImagePtrs_[lines_id_], new_height, new_width, &datum))
        << "image " << lines_id_ << " is not 8-bit with three channels";
    // Every item must fill exactly the space the layer was set up for.
    CHECK_OR_THROW(datum.channels() == channels && datum.height() == height && datum.width() == width)
        << "image " << lines_id_ << " gives a " << datum.channels() << " x " << datum.height() << " x "
        << datum.width() << " datum, the layer takes " << channels << " x " << height << " x " << width;
    const std::string& data = datum.data();
    auto value = [&](int index) {
      // Bytes are stored as char, which may be signed. Without the cast to unsigned char, 200
      // could be read as -56.
      return (static_cast<Dtype>(static_cast<unsigned char>(data[index])) - mean[index]) * scale;
    };
    if (crop > 0) {
      CHECK_OR_THROW(data.size()) << "Image cropping only support uint8 data";
      // Outside training the crop is centred: height 256 and crop 227 give an offset of 29 / 2 =
      // 14.
      int h_off = (height - crop) / 2;
      int w_off = (width - crop) / 2;
      if (phase_ == Caffe::TRAIN) {
        // In training each item gets its own random offset, here 0 to 28 for the same sizes.
        h_off = static_cast<int>(PrefetchRand() % static_cast<unsigned>(height - crop));
        w_off = static_cast<int>(PrefetchRand() % static_cast<unsigned>(width - crop));
      }
      const bool flip = mirror && (PrefetchRand() % 2);
      for (int c = 0; c < channels; ++c) {
        for (int h = 0; h < crop; ++h) {
          for (int w = 0; w < crop; ++w) {
            // Mirroring changes only the column written: with crop 4, source column 0 lands in
            // column 3.
            const int top_w = flip ? crop - 1 - w : w;
            const int top_index = ((item * channels + c) * crop + h) * crop + top_w;
            // The source index steps by the full datum's height and width, while the target index
            // steps by the crop size.
            top_data[top_index] = value((c * height + h + h_off) * width + w + w_off);
          }
        }
      }
    } else {
      for (int j = 0; j < datum_size_; ++j) top_data[item * datum_size_ + j] = value(j);
    }
    top_label[item] = static_cast<Dtype>(datum.label());
    // Wraps at the end, so a batch of 5 over 3 images takes 0, 1, 2, 0, 1, and the next batch
    // begins at 2.
    if (++lines_id_ >= lines_size) lines_id_ = 0;
  }
}

template <typename Dtype>
Dtype ImageDataLayer<Dtype>::Forward_cpu(const BlobVec&, BlobVec* top) {
  // The batch and prefetch_error_ may be read only once the worker has finished.
  JoinPrefetchThread();
  if (prefetch_error_) {
    // The error is saved first because CreatePrefetchThread clears the member. Restarting before
    // the rethrow gives the next call a new attempt, beginning at the image that failed.
    std::exception_ptr error = prefetch_error_;
    CreatePrefetchThread();
    std::rethrow_exception(error);
  }
  (*top)[0]->CopyFrom(*prefetch_data_);
  (*top)[1]->CopyFrom(*prefetch_label_);
  // The new worker overwrites the prefetch blobs, so it may start only after both copies are done.
  CreatePrefetchThread();
  return Dtype(0);
}

template class ImageDataLayer<float>;

}  // namespace caffe
