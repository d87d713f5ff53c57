// The library's memory reader and writer over the byte format of the serialization streams.
#include "norvik/serialize.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "norvik/exception.h"
#include "norvik/growable_buffer.h"

namespace norvik::serialize {

// Provides the growable byte store and the two memory streams. The writer grows its buffer, copies
// raw machine-order bytes in at position_ and moves position_ on; the reader walks the same layout
// over the caller's bytes with a position_ of its own. A string is a 4-byte count followed by that
// many bytes. Both streams check sizes through require before they copy or hand out a span.
GrowableBuffer::~GrowableBuffer() { std::free(data_); }

void* GrowableBuffer::Grow(size_t required, bool* allocated) {
  if (allocated) *allocated = false;
  if (required == 0 || capacity_ >= required) return data_;
  if (required > SIZE_MAX - granularity_) return nullptr;
  // Rounds up to a multiple of granularity_, which must be a power of two for the mask to work:
  // with 4096, a request for 5000 gives 8192. The check above keeps the addition from wrapping.
  size_t size = (required + granularity_ - 1) & ~(granularity_ - 1);
  // In growth mode 1 a buffer of up to 999999 bytes at least doubles, so a run of small appends
  // reallocates rarely: at 8192, a request for 8193 rounds to 12288 and is raised to 16384.
  if (growthMode_ == 1 && capacity_ >= 1 && capacity_ <= 999999 && size < 2 * capacity_) size = 2 * capacity_;
  void* block = data_ ? std::realloc(data_, size) : std::malloc(size);
  // A failed realloc leaves the old block valid, so data_ and capacity_ still describe it.
  if (!block) return nullptr;
  data_ = block;
  capacity_ = size;
  if (allocated) *allocated = true;
  return data_;
}

// Discards the contents, which spares the copy realloc may make. With capacity_ at 0 no doubling
// applies.
void* GrowableBuffer::FreeAndGrow(size_t required) {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  return Grow(required);
}

SerializeReadStream::~SerializeReadStream() = default;
bool SerializeReadStream::SupportsStringPtr() const { return false; }
StringSpan SerializeReadStream::ReadStringPtr() { throw std::runtime_error("ReadStringPtr not supported"); }
SerializeWriteStream::~SerializeWriteStream() = default;

namespace {

static_assert(std::endian::native == std::endian::little, "the byte format is the machine's own order");

class SerializeReadStreamImpl : public SerializeReadStream {
 public:
  SerializeReadStreamImpl(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  uint8_t ReadByte() override { return Read<uint8_t>(); }
  int32_t ReadInt32() override { return Read<int32_t>(); }
  uint32_t ReadUInt32() override { return Read<uint32_t>(); }
  int64_t ReadInt64() override { return Read<int64_t>(); }
  double ReadDouble() override { return Read<double>(); }
  std::string ReadString() override {
    StringSpan span = ReadStringPtr();
    return std::string(span.data ? span.data : "", span.length);
  }
  bool SupportsStringPtr() const override { return true; }
  StringSpan ReadStringPtr() override {
    uint32_t count = Read<uint32_t>();
    // position_ is past the count by now and at most size_, so the subtraction can't wrap. In a
    // 10-byte stream a first count of 6 just fits and 7 fails.
    require(count <= size_ - position_);
    StringSpan span{reinterpret_cast<const char*>(data_) + position_, count};
    position_ += count;
    return span;
  }

 private:
  template <typename T>
  T Read() {
    require(data_ || size_ == 0);
    require(sizeof(T) <= size_ - position_);
    T value;
    // Values that follow a string can start at any address; memcpy has no alignment requirement.
    std::memcpy(&value, data_ + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class SerializeWriteStreamImpl : public MemorySerializeWriteStream {
 public:
  void WriteByte(uint8_t value) override { Write(&value, 1); }
  void WriteInt32(int32_t value) override { Write(&value, 4); }
  void WriteUInt32(uint32_t value) override { Write(&value, 4); }
  void WriteInt64(int64_t value) override { Write(&value, 8); }
  void WriteDouble(double value) override { Write(&value, 8); }
  void WriteString(const char* data, uint32_t length) override {
    uint32_t count = data ? length : 0;
    Write(&count, 4);
    if (count) Write(data, count);
  }
  // Keeps the allocated memory, so the next sequence overwrites it from the start.
  void Reset() override { position_ = 0; }
  const void* GetData(size_t& size) const override {
    size = position_;
    return buffer_.data();
  }

 private:
  void Write(const void* bytes, size_t n) {
    require(n <= SIZE_MAX - position_);
    require(buffer_.Grow(position_ + n) != nullptr);
    std::memcpy(static_cast<uint8_t*>(buffer_.data()) + position_, bytes, n);
    position_ += n;
  }

  GrowableBuffer buffer_{4096, 1};
  size_t position_ = 0;
};

}  // namespace

std::shared_ptr<SerializeReadStream> SerializeReadStream::Create(const void* data, size_t size) {
  return std::make_shared<SerializeReadStreamImpl>(data, size);
}

std::shared_ptr<MemorySerializeWriteStream> MemorySerializeWriteStream::Create() {
  return std::make_shared<SerializeWriteStreamImpl>();
}

}  // namespace norvik::serialize
