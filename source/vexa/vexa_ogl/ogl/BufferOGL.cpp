// Buffer objects: creation with the binding saved and restored, retargeting, mapping and partial
// transfers.
#include "vexa_ogl/ogl/BufferOGL.h"

#include <algorithm>
#include <iterator>

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {

// A buffer object gets its name and storage in the constructor and afterwards acts through its
// current target, which can be changed while it is unbound. Two tables translate between the
// class's enums and GL's, with the enum value as the index. Transfers and mapping work on whatever
// buffer is bound to the target, so callers bind first; the mapped flag keeps mapping and
// transfers apart. GL calls go through the interception chain and failures surface as exceptions,
// which the destructor swallows.
struct TargetRow {
  unsigned int target;
  unsigned int binding;
};
// Indexed by Type, so the rows must keep the enum's order, from PIXEL_UNPACK to ELEMENT_ARRAY.
constexpr TargetRow kTargets[] = {
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING},
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING},
    {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING},
};
// Indexed by Usage, from STREAM_DRAW to DYNAMIC_COPY; the reverse lookup relies on the same order.
constexpr unsigned int kUsages[] = {GL_STREAM_DRAW,  GL_STREAM_READ,  GL_STREAM_COPY,
                                    GL_STATIC_DRAW,  GL_STATIC_READ,  GL_STATIC_COPY,
                                    GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY};
constexpr const char* kTranslationMessage = "!\"Buffer type enums are not all properly translated.\"";

}  // namespace

// The base starts with the unpack target, which is replaced below once the name exists. The
// caller's binding on the final target is the same after construction as before.
Buffer::Buffer(long long nSize, Type type, Usage usage, const void* data)
    : Object(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING), size_(nSize), usage_(usage) {
  if (!internal::CurrentManager().isSupported(GL_ARB_PIXEL_BUFFER_OBJECT)) {
    VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_ARB_PIXEL_BUFFER_OBJECT)");
  }
  if (!internal::CurrentManager().isSupported(GL_ARB_VERTEX_BUFFER_OBJECT)) {
    VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_ARB_VERTEX_BUFFER_OBJECT)");
  }
  // Zero is refused as well as negative sizes.
  if (nSize <= 0) VEXA_THROW("Range error: nSize > 0");
  // Checked before a name exists, so a bad usage leaks nothing.
  const unsigned int glUsage = Usage2GL(usage);
  unsigned int name = 0;
  VEXA_GL(GenBuffers, 1, &name);
  // The name starts at 0, which GL never hands out, so a 0 here means that none was generated.
  if (name == 0) VEXA_THROW("objectID_ != 0");
  objectID_ = name;
  // Done before the old binding is read, so that the save, the upload and the restore all concern
  // the same target.
  if (type >= PIXEL_UNPACK && type <= ELEMENT_ARRAY)
    changeTarget(kTargets[type].target, kTargets[type].binding);

  unsigned int previous = 0;
  bool bound = false;
  try {
    previous = getBoundID();
    VEXA_GL(BindBuffer, target_, objectID_);
    // Set only after the bind succeeded; before that the binding is untouched and there is nothing
    // to restore.
    bound = true;
    // Null data reserves the storage and leaves its contents undefined.
    VEXA_GL(BufferData, target_, nSize, data, glUsage);
    VEXA_GL(BindBuffer, target_, previous);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    try {
      // A second failure during cleanup is swallowed, so the caller receives the original
      // exception.
      if (bound) VEXA_GL(BindBuffer, target_, previous);
      VEXA_GL(DeleteBuffers, 1, &objectID_);
    } catch (...) {
    }
    throw;
  }
}

Buffer::~Buffer() {
  // An exception leaving a destructor would end the program, so a failed delete is dropped.
  try {
    VEXA_GL(DeleteBuffers, 1, &objectID_);
  } catch (...) {
  }
}

void Buffer::bind() { VEXA_GL(BindBuffer, target_, objectID_); }
void Buffer::BindDefaultArrayBuffer() { VEXA_GL(BindBuffer, GL_ARRAY_BUFFER, 0u); }
void Buffer::BindDefaultElementArrayBuffer() { VEXA_GL(BindBuffer, GL_ELEMENT_ARRAY_BUFFER, 0u); }
void Buffer::BindDefaultPackBuffer() { VEXA_GL(BindBuffer, GL_PIXEL_PACK_BUFFER, 0u); }
void Buffer::BindDefaultUnpackBuffer() { VEXA_GL(BindBuffer, GL_PIXEL_UNPACK_BUFFER, 0u); }

// Changing the target while bound would leave the buffer attached to the old one, with later calls
// addressing the new. The message comes from the caller so that it names the public method used.
void Buffer::convertTo(Type type, const char* boundMessage) {
  if (isBound()) VEXA_THROW(boundMessage);
  changeTarget(kTargets[type].target, kTargets[type].binding);
}

void Buffer::convertToArrayBuffer() {
  convertTo(ARRAY, "Buffer::convertToArrayBuffer cannot convert buffer target while bound");
}
void Buffer::convertToElementArrayBuffer() {
  convertTo(ELEMENT_ARRAY, "Buffer::convertToElementArrayBuffer cannot convert buffer target while bound");
}
void Buffer::convertToPackBuffer() {
  convertTo(PIXEL_PACK, "Buffer::convertToPackBuffer cannot convert buffer target while bound");
}
void Buffer::convertToUnpackBuffer() {
  convertTo(PIXEL_UNPACK, "Buffer::convertToUnpackBuffer cannot convert buffer target while bound");
}

bool Buffer::isArrayBuffer() const { return target_ == GL_ARRAY_BUFFER; }
bool Buffer::isElementArrayBuffer() const { return target_ == GL_ELEMENT_ARRAY_BUFFER; }
bool Buffer::isPackBuffer() const { return target_ == GL_PIXEL_PACK_BUFFER; }
bool Buffer::isUnpackBuffer() const { return target_ == GL_PIXEL_UNPACK_BUFFER; }

void* Buffer::map(unsigned int access) {
  if (mapped_) VEXA_THROW("Buffer is already mapped (this will cause a GL error)");
  // GL maps the buffer bound to the target, not this object by name, so bind() must come first.
  // The flag is set afterwards, so a call that throws leaves the buffer unmapped.
  void* pointer = VEXA_GL(MapBuffer, target_, access);
  mapped_ = true;
  return pointer;
}

void Buffer::unmap() {
  if (!mapped_) VEXA_THROW("Buffer must be mapped before umapping it (this will cause a GL error)");
  // GL returns false when the contents were lost while mapped, for example after a display mode
  // change.
  if (VEXA_GL(UnmapBuffer, target_) == 0) VEXA_THROW("Cannot unmap buffer");
  mapped_ = false;
}

// Writes into the buffer bound to the target, so bind() has to come first. The arguments are
// checked before GL is called, and a range past the end is left for GL to report.
void Buffer::subData(long long offset, long long size, const void* data) {
  if (mapped_) VEXA_THROW("Buffer::subData buffer cannot be mapped");
  if (data == nullptr) VEXA_THROW("Buffer::subData pointer to data must not be NULL");
  if (offset < 0) VEXA_THROW("Buffer::subData offset must not be negative");
  VEXA_GL(BufferSubData, target_, offset, size, data);
}

// Needs the buffer bound, and data must have room for size bytes.
void Buffer::getSubData(long long offset, long long size, void* data) {
  if (mapped_) VEXA_THROW("Buffer::getSubData buffer cannot be mapped");
  if (data == nullptr) VEXA_THROW("Buffer::getSubData pointer to data must not be NULL");
  if (offset < 0) VEXA_THROW("Buffer::getSubData offset must not be negative");
  VEXA_GL(GetBufferSubData, target_, offset, size, data);
}

unsigned int Buffer::Type2GL(Type type) {
  // Checked before the table is indexed, so a value cast from an arbitrary integer cannot read
  // outside it.
  if (type < PIXEL_UNPACK || type > ELEMENT_ARRAY) VEXA_THROW(kTranslationMessage);
  return kTargets[type].target;
}

Buffer::Type Buffer::GL2Type(unsigned int target) {
  // Searches the table that Type2GL indexes, so the two stay each other's inverse; an unknown
  // target throws.
  for (int i = PIXEL_UNPACK; i <= ELEMENT_ARRAY; ++i) {
    if (kTargets[i].target == target) return static_cast<Type>(i);
  }
  VEXA_THROW(kTranslationMessage);
}

unsigned int Buffer::Usage2GL(Usage usage) {
  if (usage < STREAM_DRAW || usage > DYNAMIC_COPY) VEXA_THROW(kTranslationMessage);
  return kUsages[usage];
}

Buffer::Usage Buffer::GL2Usage(unsigned int usage) {
  const auto found = std::find(std::begin(kUsages), std::end(kUsages), usage);
  if (found == std::end(kUsages)) VEXA_THROW(kTranslationMessage);
  // The position found is the enum value: GL_STATIC_READ is at position 4, so the result is the
  // Usage with value 4.
  return static_cast<Usage>(found - std::begin(kUsages));
}

bool Buffer::IsSupported() {
  const ExtensionManager& manager = internal::CurrentManager();
  // The same two extensions that the constructor insists on, so callers can ask here instead of
  // catching its exception.
  return manager.isSupported(GL_ARB_PIXEL_BUFFER_OBJECT) && manager.isSupported(GL_ARB_VERTEX_BUFFER_OBJECT);
}

}  // namespace Vexa::OGL
