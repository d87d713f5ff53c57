// Little-endian binary streams of bytes, integers, doubles and length-prefixed strings. There is no
// header or tag: writer and reader agree on the sequence. A stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "norvik/strings.h"

namespace norvik::serialize {

// Reads fail with the require failure when the value does not fit in the remaining bytes.
class SerializeReadStream {
 public:
  virtual ~SerializeReadStream();
  virtual uint8_t ReadByte() = 0;
  virtual int32_t ReadInt32() = 0;
  virtual uint32_t ReadUInt32() = 0;
  virtual int64_t ReadInt64() = 0;
  virtual double ReadDouble() = 0;
  virtual std::string ReadString() = 0;
  virtual bool SupportsStringPtr() const;
  // A span into the stream's own bytes; throws std::runtime_error where unsupported.
  virtual StringSpan ReadStringPtr();

  // Reads the bytes in place: the caller keeps them alive and unchanged while the stream and any
  // span it returned are in use.
  static std::shared_ptr<SerializeReadStream> Create(const void* data, size_t size);
};

class SerializeWriteStream {
 public:
  virtual ~SerializeWriteStream();
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteInt32(int32_t value) = 0;
  virtual void WriteUInt32(uint32_t value) = 0;
  virtual void WriteInt64(int64_t value) = 0;
  virtual void WriteDouble(double value) = 0;
  // A null pointer writes the count 0.
  virtual void WriteString(const char* data, uint32_t length) = 0;
  virtual void Reset() = 0;
};

class MemorySerializeWriteStream : public SerializeWriteStream {
 public:
  // The written bytes (null before the first write); valid until the next write or destruction.
  virtual const void* GetData(size_t& size) const = 0;

  static std::shared_ptr<MemorySerializeWriteStream> Create();
};

}  // namespace norvik::serialize
