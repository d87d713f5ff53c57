// Framebuffer objects and renderbuffers of GL_EXT_framebuffer_object.
#include "vexa_ogl/ogl/FramebufferOGL.h"

#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {

// Wraps framebuffer objects and renderbuffers so that each misuse tested here throws before the
// attachment call is made. A Renderbuffer allocates its storage in its constructor and derives its
// attachment point from the format; a Framebuffer later reads that point to decide where the
// buffer goes. The attach and detach methods act on whatever framebuffer the context has bound, so
// callers bind first, attach, then ask statusOkay(). Binding state is not cached: each check
// queries OpenGL, which makes the checks correct even after outside calls but costs a query each
// time.
bool FramebuffersSupported() { return internal::CurrentManager().isSupported(GL_EXT_FRAMEBUFFER_OBJECT); }

// Packed depth-stencil formats yield the depth point alone; setRenderbuffer() adds the stencil
// point through isDepthStencil(). A format that is not listed falls through to the first colour
// point, to which the colour index is added later. So GL_DEPTH24_STENCIL8 gives the depth point,
// while GL_RGBA8 gives colour point 0.
unsigned int AttachmentOf(unsigned int format) {
  switch (format) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
      return GL_DEPTH_ATTACHMENT_EXT;
    case GL_STENCIL_INDEX_EXT:
    case GL_STENCIL_INDEX1_EXT:
    case GL_STENCIL_INDEX4_EXT:
    case GL_STENCIL_INDEX8_EXT:
    case GL_STENCIL_INDEX16_EXT:
      return GL_STENCIL_ATTACHMENT_EXT;
    default:
      return GL_COLOR_ATTACHMENT0_EXT;
  }
}

}  // namespace

// ---- Renderbuffer ----------------------------------------------------------------------------

Renderbuffer::Renderbuffer(unsigned int internalFormat, int width, int height)
    : Object(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_BINDING_EXT),
      internalFormat_(internalFormat),
      width_(width),
      height_(height) {
  // Comes first because the size query below uses an enum that belongs to the same extension.
  if (!FramebuffersSupported())
    VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_EXT_FRAMEBUFFER_OBJECT)");
  if (width > MaxSize()) {
    VEXA_THROW("Can't create renderbuffer of width " + std::to_string(width) + ", a max width of " +
               std::to_string(MaxSize()) + " is supported");
  }
  if (height > MaxSize()) {
    VEXA_THROW("Can't create renderbuffer of height " + std::to_string(height) + ", a max height of " +
               std::to_string(MaxSize()) + " is supported");
  }
  if (width < 0 || height < 0) VEXA_THROW("Renderbuffer sizes must not be negative");
  unsigned int name = 0;
  VEXA_GL(GenRenderbuffersEXT, 1, &name);
  objectID_ = name;
  // Read before the first bind, since both the normal path and the catch block need it to put the
  // caller's binding back.
  const unsigned int previous = getBoundID();
  try {
    VEXA_GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, objectID_);
    // Storage goes to the bound renderbuffer, not to a named one, hence the bind just before it.
    VEXA_GL(RenderbufferStorageEXT, GL_RENDERBUFFER_EXT, internalFormat, width, height);
    if (objectID_ == 0) VEXA_THROW("objectID_ != 0");
    attachment_ = AttachmentOf(internalFormat);
    // unbind() throws unless this object is still the bound one, so it also confirms that the bind
    // took effect. The caller's binding is restored on the next line.
    unbind();
    VEXA_GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, previous);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    try {
      // Restoring and deleting have their own try block so that a second failure cannot replace
      // the original exception, which is rethrown below.
      VEXA_GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, previous);
      if (objectID_ != 0) VEXA_GL(DeleteRenderbuffersEXT, 1, &objectID_);
    } catch (...) {
    }
    throw;
  }
}

// Errors are swallowed because an exception leaving a destructor ends the program. The right
// context must be current, as names belong to a context or its share group. OpenGL resets the
// binding to zero if the deleted renderbuffer is bound.
Renderbuffer::~Renderbuffer() {
  try {
    if (objectID_ != 0) VEXA_GL(DeleteRenderbuffersEXT, 1, &objectID_);
  } catch (...) {
  }
}

// Must list the same packed formats that AttachmentOf() sends to the depth point. A packed format
// added only there would never get its stencil half attached.
bool Renderbuffer::isDepthStencil() const {
  return internalFormat_ == GL_DEPTH_STENCIL || internalFormat_ == GL_DEPTH24_STENCIL8 ||
         internalFormat_ == GL_DEPTH32F_STENCIL8;
}

void Renderbuffer::bind() { VEXA_GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, objectID_); }

void Renderbuffer::unbind() {
  if (!isBound()) VEXA_THROW("Renderbuffer object must be bound before calling unbind()");
  VEXA_GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, 0u);
}

// Asks the current context on each call, so the limit follows a change of context. The constructor
// accepts a size equal to it: with a limit of 4096, 4096 passes and 4097 throws.
int Renderbuffer::MaxSize() {
  int size = 0;
  VEXA_GL(GetIntegerv, GL_MAX_RENDERBUFFER_SIZE_EXT, &size);
  return size;
}

bool Renderbuffer::IsSupported() { return FramebuffersSupported(); }

// ---- Framebuffer -----------------------------------------------------------------------------

Framebuffer::Framebuffer() : Object(GL_FRAMEBUFFER_EXT, GL_FRAMEBUFFER_BINDING_EXT) {
  if (!IsSupported()) VEXA_THROW("IsSupported()");
  unsigned int name = 0;
  VEXA_GL(GenFramebuffersEXT, 1, &name);
  // Tested before the name is stored. A zero name would make isBound() true whenever the default
  // framebuffer is bound, and the binding checks would then let calls through to it.
  if (name == 0) VEXA_THROW("objectID_ != 0");
  objectID_ = name;
}

Framebuffer::~Framebuffer() {
  try {
    if (objectID_ != 0) VEXA_GL(DeleteFramebuffersEXT, 1, &objectID_);
  } catch (...) {
  }
}

bool Framebuffer::IsSupported() { return FramebuffersSupported(); }

unsigned int Framebuffer::MaxColorAttachments() {
  int count = 0;
  VEXA_GL(GetIntegerv, GL_MAX_COLOR_ATTACHMENTS_EXT, &count);
  return static_cast<unsigned int>(count);
}

void Framebuffer::bind() { VEXA_GL(BindFramebufferEXT, GL_FRAMEBUFFER_EXT, objectID_); }

void Framebuffer::unbind() {
  requireBound("Framebuffer object must be bound before calling unbind()");
  VEXA_GL(BindFramebufferEXT, GL_FRAMEBUFFER_EXT, 0u);
}

bool Framebuffer::statusOkay(unsigned int* status) const {
  // The status call reports on the framebuffer bound to the target, so without this check the
  // answer could describe another object.
  requireBound("Framebuffer object must be bound before calling statusOkay()");
  const unsigned int answer = VEXA_GL(CheckFramebufferStatusEXT, GL_FRAMEBUFFER_EXT);
  // Written for incomplete framebuffers too, so a caller can report the reason after a false
  // result.
  if (status != nullptr) *status = answer;
  return answer == GL_FRAMEBUFFER_COMPLETE_EXT;
}

void Framebuffer::requireBound(const char* message) const {
  if (!isBound()) VEXA_THROW(message);
}

// Valid indices run from 0 to the limit minus one: with 8 attachments, 7 passes and 8 throws.
void Framebuffer::requireColorIndex(unsigned int colorIndex) const {
  const unsigned int max = MaxColorAttachments();
  if (colorIndex >= max) {
    VEXA_THROW("Invalid color buffer attachment only " + std::to_string(max) +
               " attachments supported with " + std::to_string(colorIndex) + " requested");
  }
}

void Framebuffer::attach(Texture2* poTex, unsigned int level, unsigned int colorIndex) {
  if (poTex == nullptr) VEXA_THROW("Enforce poTex != NULL");
  // Rendering into a texture that is also bound for sampling gives undefined results, so the
  // caller has to unbind it first.
  if (poTex->isBound()) VEXA_THROW("Texture cannot be bound during attachment to framebuffer object");
  requireBound("Framebuffer Objects must be bound to attach objects");
  requireColorIndex(colorIndex);
  VEXA_GL(FramebufferTexture2DEXT, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + colorIndex, poTex->target(),
          poTex->objectID(), static_cast<int>(level));
}

void Framebuffer::attach(Texture2DArray* poTex, unsigned int layer, unsigned int level,
                         unsigned int colorIndex) {
  if (poTex == nullptr) VEXA_THROW("Enforce poTex != NULL");
  if (poTex->isBound()) VEXA_THROW("Texture cannot be bound during attachment to framebuffer object");
  requireBound("Framebuffer Objects must be bound to attach objects");
  requireColorIndex(colorIndex);
  // Compared with the depth of level 0, which holds for each level because the layer count of an
  // array texture does not shrink with mipmaps. A depth of 6 allows layers 0 to 5.
  if (layer >= poTex->depth(0)) VEXA_THROW("Array Index too large");
  // The layer entry point comes with GL_ARB_framebuffer_object; without it there is none to call.
  if (!internal::CurrentManager().isSupported(GL_ARB_FRAMEBUFFER_OBJECT)) {
    VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_ARB_FRAMEBUFFER_OBJECT)");
  }
  VEXA_GL(FramebufferTextureLayer, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + colorIndex,
          poTex->objectID(), static_cast<int>(level), static_cast<int>(layer));
}

void Framebuffer::checkRenderbuffer(const Renderbuffer* poBuffer, unsigned int colorIndex,
                                    const char* boundMessage) const {
  if (poBuffer == nullptr) VEXA_THROW("Enforce poBuffer != NULL");
  requireBound(boundMessage);
  requireColorIndex(colorIndex);
  // Depth and stencil have one point each, so just index 0 makes sense for them. setRenderbuffer()
  // relies on this when it adds the index to the attachment point.
  if (poBuffer->attachment() != GL_COLOR_ATTACHMENT0_EXT && colorIndex != 0) {
    VEXA_THROW(std::string("Color buffer index is not supported with attachment:") +
               VexaOGLTokenName(poBuffer->attachment()));
  }
}

// Shared by attaching and detaching: a renderbuffer name attaches it, zero clears the point.
// Colour points are consecutive enums, so a colour buffer with index 2 lands on
// GL_COLOR_ATTACHMENT2_EXT. Callers run checkRenderbuffer() first.
void Framebuffer::setRenderbuffer(const Renderbuffer& buffer, unsigned int colorIndex, unsigned int name) {
  VEXA_GL(FramebufferRenderbufferEXT, GL_FRAMEBUFFER_EXT, buffer.attachment() + colorIndex, buffer.target(),
          name);
  if (buffer.isDepthStencil()) {
    VEXA_GL(FramebufferRenderbufferEXT, GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, buffer.target(), name);
  }
}

void Framebuffer::attach(Renderbuffer* poBuffer, unsigned int colorIndex) {
  checkRenderbuffer(poBuffer, colorIndex, "Framebuffer Objects must be bound to attach objects");
  setRenderbuffer(*poBuffer, colorIndex, poBuffer->objectID());
}

void Framebuffer::detach(Texture2* poTex, unsigned int colorIndex) {
  if (poTex == nullptr) VEXA_THROW("Enforce poTex != NULL");
  requireBound("Framebuffer Object must be bound before detaching objects");
  requireColorIndex(colorIndex);
  // Texture name zero empties the attachment point. The texture passed in supplies just the
  // target; which point is cleared depends on colorIndex alone.
  VEXA_GL(FramebufferTexture2DEXT, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + colorIndex, poTex->target(),
          0u, 0);
}

void Framebuffer::detach(Renderbuffer* poBuffer, unsigned int colorIndex) {
  checkRenderbuffer(poBuffer, colorIndex, "Framebuffer Object must be bound before detaching objects");
  setRenderbuffer(*poBuffer, colorIndex, 0u);
}

}  // namespace Vexa::OGL
