// Framebuffer objects and renderbuffers: render targets made of texture levels, array layers and
// renderbuffers, with a strict binding discipline.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ogl/ogl/ObjectOGL.h"

namespace Vexa::OGL {

class Texture2;
class Texture2DArray;

// A renderbuffer of an OpenGL internal format; depth and stencil formats attach at the depth or
// stencil point, a packed depth-stencil format at both.
class VEXA_EXPORT Renderbuffer : public Object {
 public:
  // Leaves the renderbuffer binding as it was.
  Renderbuffer(unsigned int internalFormat, int width, int height);
  ~Renderbuffer() override;

  unsigned int format() const { return internalFormat_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the format is a packed depth-stencil one, attached at both points.
  bool isDepthStencil() const;

  void bind();
  // Requires the renderbuffer to be bound.
  void unbind();

  static int MaxSize();
  static bool IsSupported();

 protected:
  friend class Framebuffer;
  unsigned int attachment() const { return attachment_; }

 private:
  unsigned int internalFormat_;
  unsigned int attachment_ = 0;
  int width_;
  int height_;
};

// Attaching and detaching require the framebuffer to be bound and leave it bound; a texture
// must not be bound while it is attached. The framebuffer owns nothing attached to it.
class VEXA_EXPORT Framebuffer : public Object {
 public:
  Framebuffer();
  ~Framebuffer() override;

  void bind();
  void unbind();
  // Whether the bound framebuffer is complete; the status goes to status when it is not null.
  bool statusOkay(unsigned int* status) const;

  void attach(Texture2* poTex, unsigned int level, unsigned int colorIndex);
  void attach(Texture2DArray* poTex, unsigned int layer, unsigned int level, unsigned int colorIndex);
  void attach(Renderbuffer* poBuffer, unsigned int colorIndex);
  void detach(Texture2* poTex, unsigned int colorIndex);
  // A packed depth-stencil renderbuffer leaves both points.
  void detach(Renderbuffer* poBuffer, unsigned int colorIndex);

  static bool IsSupported();
  static bool isSupported() { return IsSupported(); }
  static unsigned int MaxColorAttachments();

 private:
  void requireBound(const char* message) const;
  void requireColorIndex(unsigned int colorIndex) const;
  void checkRenderbuffer(const Renderbuffer* poBuffer, unsigned int colorIndex,
                         const char* boundMessage) const;
  void setRenderbuffer(const Renderbuffer& buffer, unsigned int colorIndex, unsigned int name);
};

}  // namespace Vexa::OGL
