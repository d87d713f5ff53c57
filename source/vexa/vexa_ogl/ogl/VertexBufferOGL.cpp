// Vertex buffers: host arrays, setup against a program, upload and drawing.
#include "vexa_ogl/ogl/VertexBufferOGL.h"

#include <algorithm>
#include <cstring>

#include "vexa_ogl/ogl/ProgramOGL.h"
#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

// Keeps vertex attributes in zero-filled host arrays and moves them to OpenGL for drawing.
// setField fills the arrays, setupWithProgram creates the vertex array and buffer names and
// resolves attribute slots, marshallData uploads, and drawPrimitives draws. The order matters:
// marshallData throws without a completed setup, and setField after an upload changes the host
// side alone until the next marshallData. A nonzero vertexBuffer_ marks the device side as
// existing.
VertexBuffer::Field::Field(const std::string& name, AttributeType type, ExpectedUsage usage)
    : type_(type), name_(name), expectedUsage_(usage), elementType_(GL_FLOAT) {
  if (type < ATTRIBUTE_FLOAT1 || type > ATTRIBUTE_FLOAT4) VEXA_THROW("Unexpected field type");
  // The enumerator's value is the component count, so ATTRIBUTE_FLOAT3 gives 3 components and 12
  // bytes per vertex.
  components_ = static_cast<unsigned int>(type);
  size_ = components_ * 4;
}

VertexBuffer::VertexBuffer() = default;

VertexBuffer::VertexBuffer(const std::vector<Field>& fields, unsigned int vertexCount,
                           PrimitiveType primitiveType)
    : fields_(fields), vertexCount_(vertexCount), primitiveType_(primitiveType) {
  hostData_.reserve(fields_.size());
  // Widened before the multiplication, so the product is formed in size_t; 100 vertices of a
  // 12-byte field take 1200 zeroed bytes.
  for (const Field& f : fields_) hostData_.emplace_back(static_cast<std::size_t>(vertexCount) * f.size_, 0);
}

VertexBuffer::~VertexBuffer() {
  try {
    releaseDeviceResources();
  } catch (...) {
  }
}

VertexBuffer::VertexBuffer(const VertexBuffer& other)
    : fields_(other.fields_),
      vertexCount_(other.vertexCount_),
      primitiveType_(other.primitiveType_),
      hostData_(other.hostData_) {}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other) {
  // Without this test, self-assignment would delete the object's own OpenGL names.
  if (this == &other) return *this;
  releaseDeviceResources();
  fields_ = other.fields_;
  vertexCount_ = other.vertexCount_;
  primitiveType_ = other.primitiveType_;
  hostData_ = other.hostData_;
  return *this;
}

void VertexBuffer::setField(unsigned int index, const unsigned char* data, unsigned int stride) {
  if (index >= fields_.size()) {
    VEXA_THROW("Field index " + std::to_string(index) + " out of range, " + std::to_string(fields_.size()) +
               " fields");
  }
  const std::size_t size = fields_[index].size_;
  std::vector<unsigned char>& host = hostData_[index];
  // Empty when there are no vertices; data is then never read.
  if (host.empty()) return;
  if (stride == 0 || stride == size) {
    std::memcpy(host.data(), data, host.size());
    return;
  }
  // Interleaved source: with size 12 and stride 32, vertex 2 is read from byte 64 and written to
  // byte 24.
  for (std::size_t k = 0; k < vertexCount_; ++k) std::memcpy(host.data() + k * size, data + k * stride, size);
}

void VertexBuffer::setField(const std::string& name, const unsigned char* data, bool ignoreMissingFields,
                            unsigned int stride) {
  const auto found =
      std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.name_ == name; });
  if (found == fields_.end()) {
    if (!ignoreMissingFields) VEXA_THROW("ignoreMissingFields");
    return;
  }
  setField(static_cast<unsigned int>(found - fields_.begin()), data, stride);
}

void VertexBuffer::releaseDeviceResources() {
  if (vertexBuffer_ == 0) return;
  if (!attributeBuffers_.empty()) {
    VEXA_GL(DeleteBuffers, static_cast<int>(attributeBuffers_.size()), attributeBuffers_.data());
  }
  attributeBuffers_.clear();
  // The member is cleared before the call, so a delete that throws is not repeated by the
  // destructor.
  const unsigned int array = vertexBuffer_;
  vertexBuffer_ = 0;
  VEXA_GL(DeleteVertexArrays, 1, &array);
}

void VertexBuffer::setupWithProgram(Program* oglProgram) {
  releaseDeviceResources();
  for (Field& f : fields_) f.resolvedSlot_ = kUnresolvedSlot;
  unsigned int array = 0;
  VEXA_GL(GenVertexArrays, 1, &array);
  vertexBuffer_ = array;
  // Zeros first: if GenBuffers throws, a later release passes zeros to DeleteBuffers, which OpenGL
  // ignores.
  attributeBuffers_.assign(fields_.size(), 0);
  if (!attributeBuffers_.empty()) {
    VEXA_GL(GenBuffers, static_cast<int>(attributeBuffers_.size()), attributeBuffers_.data());
  }
  if (oglProgram == nullptr) VEXA_THROW("Enforce oglProgram != NULL");
  for (Field& f : fields_) {
    f.resolvedSlot_ = oglProgram->getAttributeLocation(f.name_.c_str());
    // OpenGL also reports -1 for an attribute the linked program does not use, so each field must
    // be an active attribute.
    if (f.resolvedSlot_ < 0) VEXA_THROW("f.resolvedSlot_ >= 0");
  }
}

void VertexBuffer::marshallData() {
  if (vertexBuffer_ == 0) VEXA_THROW("vertexBuffer_ != 0");
  if (attributeBuffers_.size() != fields_.size()) VEXA_THROW("attributeBuffers_.size() == fields_.size()");
  // A failed setup leaves slots unresolved; an attribute at location -1 would be an error.
  for (const Field& f : fields_) {
    if (f.resolvedSlot_ < 0) VEXA_THROW("f.resolvedSlot_ >= 0");
  }
  VEXA_GL(BindVertexArray, vertexBuffer_);
  try {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      const auto slot = static_cast<unsigned int>(f.resolvedSlot_);
      // Must precede VertexAttribPointer, which records the buffer bound to GL_ARRAY_BUFFER at
      // that moment in the vertex array.
      VEXA_GL(BindBuffer, GL_ARRAY_BUFFER, attributeBuffers_[i]);
      VEXA_GL(BufferData, GL_ARRAY_BUFFER, static_cast<long long>(hostData_[i].size()), hostData_[i].data(),
              f.expectedUsage_);
      // Stride 0 means tightly packed, as the host arrays are, and the null pointer is offset 0
      // into the bound buffer.
      VEXA_GL(VertexAttribPointer, slot, static_cast<int>(f.components_), f.elementType_, 0, 0, nullptr);
      VEXA_GL(EnableVertexAttribArray, slot);
    }
  } catch (...) {
    // The inner try keeps a failing unbind from replacing the first exception, which is rethrown
    // below.
    try {
      VEXA_GL(BindVertexArray, 0u);
    } catch (...) {
    }
    throw;
  }
  VEXA_GL(BindVertexArray, 0u);
}

// Selects no program itself, so the caller has one in use whose attribute locations match those
// recorded by marshallData.
void VertexBuffer::drawPrimitives(unsigned int count) {
  VEXA_GL(BindVertexArray, vertexBuffer_);
  try {
    VEXA_GL(DrawArrays, primitiveType_, 0, static_cast<int>(std::min(count, vertexCount_)));
  } catch (...) {
    try {
      VEXA_GL(BindVertexArray, 0u);
    } catch (...) {
    }
    throw;
  }
  VEXA_GL(BindVertexArray, 0u);
}

}  // namespace Vexa::OGL
