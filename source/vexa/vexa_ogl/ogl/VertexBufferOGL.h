// The vertex data of one drawable: named float attributes, each in a host array of its own and,
// once set up for a program, in a buffer object of its own, tied together by a vertex array object.
#pragma once

#include <string>
#include <vector>

#include "core/VexaExport.h"

namespace Vexa::OGL {

class Program;

// Needs vertex array objects, buffer objects and generic attributes on the current context; used
// on one thread with a context current that shares its names. Failures throw InternalException,
// OpenGL errors ExceptionOGL.
class VEXA_EXPORT VertexBuffer {
 public:
  // Float components per vertex.
  enum AttributeType : int {
    ATTRIBUTE_FLOAT1 = 1,
    ATTRIBUTE_FLOAT2 = 2,
    ATTRIBUTE_FLOAT3 = 3,
    ATTRIBUTE_FLOAT4 = 4
  };
  // An OpenGL buffer usage token (GL_STATIC_DRAW and the like), passed on unchanged.
  using ExpectedUsage = unsigned int;
  // An OpenGL primitive mode (GL_TRIANGLES and the like), passed on unchanged.
  using PrimitiveType = unsigned int;

  static constexpr int kUnresolvedSlot = -1;

  class VEXA_EXPORT Field {
   public:
    // Throws "Unexpected field type" for a type outside 1 to 4.
    Field(const std::string& name, AttributeType type, ExpectedUsage usage);

    AttributeType type_;
    std::string name_;
    ExpectedUsage expectedUsage_;
    int resolvedSlot_ = kUnresolvedSlot;
    unsigned int elementType_;
    unsigned int size_;
    unsigned int components_;
  };

  VertexBuffer();
  VertexBuffer(const std::vector<Field>& fields, unsigned int vertexCount, PrimitiveType primitiveType);
  ~VertexBuffer();
  // Copies carry the host side only: each vertex buffer owns its OpenGL names alone.
  VertexBuffer(const VertexBuffer& other);
  VertexBuffer& operator=(const VertexBuffer& other);

  // Copies field `index` for every vertex from data, stride bytes apart (0: packed). The index
  // must name a field.
  void setField(unsigned int index, const unsigned char* data, unsigned int stride);
  // The first field of the name; a missing name throws unless ignoreMissingFields.
  void setField(const std::string& name, const unsigned char* data, bool ignoreMissingFields,
                unsigned int stride);
  // New device-side resources and every field's attribute location in the program.
  void setupWithProgram(Program* oglProgram);
  // Uploads the host arrays and records the attribute layout; leaves no vertex array bound.
  void marshallData();
  // Draws the first min(count, vertexCount) vertices.
  void drawPrimitives(unsigned int count);

  unsigned int vertexCount() const { return vertexCount_; }
  PrimitiveType primitiveType() const { return primitiveType_; }
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<unsigned char>& hostData(unsigned int index) const { return hostData_.at(index); }

 private:
  void releaseDeviceResources();

  std::vector<Field> fields_;
  unsigned int vertexCount_ = 0;
  PrimitiveType primitiveType_ = 0;
  std::vector<unsigned int> attributeBuffers_;
  unsigned int vertexBuffer_ = 0;
  std::vector<std::vector<unsigned char>> hostData_;
};

}  // namespace Vexa::OGL
