// Blob: a four-dimensional array (num, channels, height, width) of float or 8-bit values whose
// storage is allocated, zero-filled, on first access and can be shared between blobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace caffe {

class BlobProto;

template <typename Dtype>
class Blob {
 public:
  Blob() = default;
  Blob(int num, int channels, int height, int width);
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Sets the shape; keeps the storage (and its values) when the new count fits in it, else
  // gives the blob new storage. Throws on negative or overflowing dimensions.
  void Reshape(int num, int channels, int height, int width);
  void ReshapeLike(const Blob& other);
  // Sets the shape within the capacity the blob already reserved: never allocates, frees or
  // clears storage. Throws when the new count exceeds the capacity.
  void AlterShape(int num, int channels, int height, int width);

  int num() const { return num_; }
  int channels() const { return channels_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int count() const { return count_; }
  // Values the storage holds (or will hold once touched).
  std::size_t capacity() const;
  int offset(int n, int c = 0, int h = 0, int w = 0) const {
    return ((n * channels_ + c) * height_ + h) * width_ + w;
  }
  Dtype data_at(int n, int c, int h, int w) const { return cpu_data()[offset(n, c, h, w)]; }

  const Dtype* cpu_data() const;
  Dtype* mutable_cpu_data();
  // True once the storage has been allocated.
  bool allocated() const;
  // Counts mutable_cpu_data calls on the storage, so that a copy derived from the values can tell
  // when it may be stale.
  std::uint64_t write_count() const;

  // Makes this blob use other's storage; both must hold the same count.
  void ShareData(const Blob& other);
  // Copies other's values (count must match, or reshape when asked).
  void CopyFrom(const Blob& other, bool reshape = false);

  // Float blobs only: shape and values from / to the weight file record. The record's value
  // count must equal its shape's.
  void FromProto(const BlobProto& proto);
  void ToProto(BlobProto* proto) const;

 private:
  struct Storage;
  std::shared_ptr<Storage> storage_;
  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  int count_ = 0;
};

template <>
void Blob<float>::FromProto(const BlobProto& proto);
template <>
void Blob<float>::ToProto(BlobProto* proto) const;

}  // namespace caffe
