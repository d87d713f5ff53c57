// Blob storage, shapes and conversion from and to the weight file's blob records.
#include "engine/blob.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/caffe.pb.h"
#include "engine/check.h"

namespace caffe {

// The part blobs share through ShareData. Its size is fixed at construction, while the memory
// appears at the first get().
template <typename Dtype>
struct Blob<Dtype>::Storage {
  explicit Storage(std::size_t n) : size(n) {}
  Dtype* get() {
    if (!data) data = std::make_unique<Dtype[]>(size);  // value-initialised: zeros
    return data.get();
  }
  std::size_t size;
  std::unique_ptr<Dtype[]> data;
  // Kept here and not in the blob, so a write through one sharing blob is seen by the others.
  std::uint64_t writes = 0;
};

namespace {
int CheckedCount(int num, int channels, int height, int width) {
  CHECK_GE_OR_THROW(num, 0);
  CHECK_GE_OR_THROW(channels, 0);
  CHECK_GE_OR_THROW(height, 0);
  CHECK_GE_OR_THROW(width, 0);
  // Multiplied as long long so that the limit can be tested before narrowing: 1 x 1 x 50000 x
  // 50000 is 2500000000, above the int maximum, and throws. A zero dimension is allowed and gives
  // 0.
  const long long count = static_cast<long long>(num) * channels * height * width;
  CHECK_OR_THROW(count <= std::numeric_limits<int>::max())
      << "blob too large: " << num << " x " << channels << " x " << height << " x " << width;
  return static_cast<int>(count);
}
}  // namespace

template <typename Dtype>
Blob<Dtype>::Blob(int num, int channels, int height, int width) {
  Reshape(num, channels, height, width);
}

template <typename Dtype>
void Blob<Dtype>::Reshape(int num, int channels, int height, int width) {
  // Computed before any member changes, so a refused shape leaves the blob as it was.
  const int count = CheckedCount(num, channels, height, width);
  num_ = num;
  channels_ = channels;
  height_ = height;
  width_ = width;
  count_ = count;
  // Shrinking from 1728 to 432 values keeps the room for 1728. Growing past the capacity replaces
  // the storage for this blob only; blobs that shared the old one keep it.
  if (!storage_ || storage_->size < static_cast<std::size_t>(count)) {
    storage_ = std::make_shared<Storage>(static_cast<std::size_t>(count));
  }
}

template <typename Dtype>
void Blob<Dtype>::ReshapeLike(const Blob& other) {
  Reshape(other.num_, other.channels_, other.height_, other.width_);
}

template <typename Dtype>
void Blob<Dtype>::AlterShape(int num, int channels, int height, int width) {
  const int count = CheckedCount(num, channels, height, width);
  // A blob without storage has capacity 0, so only a shape with no values passes.
  CHECK_LE_OR_THROW(static_cast<std::size_t>(count), capacity()) << "a shape change may not grow the blob";
  num_ = num;
  channels_ = channels;
  height_ = height;
  width_ = width;
  count_ = count;
}

template <typename Dtype>
std::size_t Blob<Dtype>::capacity() const {
  return storage_ ? storage_->size : 0;
}

template <typename Dtype>
const Dtype* Blob<Dtype>::cpu_data() const {
  // Even this read access allocates, so an untouched blob reads as zeros.
  return storage_ ? storage_->get() : nullptr;
}

template <typename Dtype>
Dtype* Blob<Dtype>::mutable_cpu_data() {
  if (!storage_) return nullptr;
  // Counts calls, not changed values: later writes through a kept pointer are not counted.
  ++storage_->writes;
  return storage_->get();
}

template <typename Dtype>
std::uint64_t Blob<Dtype>::write_count() const {
  return storage_ ? storage_->writes : 0;
}

template <typename Dtype>
bool Blob<Dtype>::allocated() const {
  return storage_ && storage_->data;
}

template <typename Dtype>
void Blob<Dtype>::ShareData(const Blob& other) {
  CHECK_EQ_OR_THROW(count_, other.count_);
  // Also works before allocation: whichever blob touches the storage first allocates it for both.
  storage_ = other.storage_;
}

template <typename Dtype>
void Blob<Dtype>::CopyFrom(const Blob& other, bool reshape) {
  if (reshape) {
    ReshapeLike(other);
  }
  CHECK_EQ_OR_THROW(count_, other.count_) << "Trying to copy blobs of different sizes.";
  // With no values either pointer may be null, so memcpy is skipped.
  if (count_ > 0) std::memcpy(mutable_cpu_data(), other.cpu_data(), sizeof(Dtype) * count_);
}

template <>
void Blob<float>::FromProto(const BlobProto& proto) {
  Reshape(proto.num(), proto.channels(), proto.height(), proto.width());
  // Checked before the copy, which would otherwise read past a short record. The new shape is
  // already set when this throws.
  CHECK_EQ_OR_THROW(proto.data_size(), count_) << "blob record holds the wrong number of values";
  if (count_ > 0) std::memcpy(mutable_cpu_data(), proto.data().data(), sizeof(float) * count_);
}

template <>
void Blob<float>::ToProto(BlobProto* proto) const {
  proto->set_num(num_);
  proto->set_channels(channels_);
  proto->set_height(height_);
  proto->set_width(width_);
  proto->clear_data();
  proto->clear_diff();
  const float* data = cpu_data();
  proto->mutable_data()->Reserve(count_);
  for (int i = 0; i < count_; ++i) proto->add_data(data[i]);
}

// The member bodies are visible only in this source file, so an element type not instantiated here
// would not link.
template class Blob<float>;
template class Blob<unsigned char>;

}  // namespace caffe
