// OpenGL queries the stand-in makes on the current context.
#include "gl_info.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <sstream>

namespace vxgl {

// Everything here acts on the context current on the calling thread. QueryCurrentContextInfo
// parses the version first, since it decides how profile and extensions may be asked for.
// CopyReadSurfaceToTexture fills the bound texture from the front buffer and then puts the
// previous read buffer back.
ContextInfo QueryCurrentContextInfo() {
  ContextInfo info;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // The string is null without a current context. Text after the numbers is ignored: "4.5 (Core
  // Profile)" gives 4 and 5.
  if (!version || std::sscanf(version, "%d.%d", &info.major, &info.minor) != 2) return info;
  // Profiles exist from OpenGL 3.2 on; asking an older context for the mask would raise an OpenGL
  // error.
  if (info.major > 3 || (info.major == 3 && info.minor >= 2)) {
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    info.core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  }
  // Core profiles reject the single GL_EXTENSIONS string, so names are read by index from 3.0 on.
  if (info.major >= 3) {
    auto getStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(eglGetProcAddress("glGetStringi"));
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      if (const GLubyte* name = getStringi(GL_EXTENSIONS, static_cast<GLuint>(i))) {
        info.extensions.insert(reinterpret_cast<const char*>(name));
      }
    }
  } else if (const GLubyte* all = glGetString(GL_EXTENSIONS)) {
    std::istringstream words(reinterpret_cast<const char*>(all));
    for (std::string word; words >> word;) info.extensions.insert(word);
  }
  return info;
}

void FlushCurrent() { glFlush(); }

}  // namespace vxgl

namespace vxgl {

bool CopyReadSurfaceToTexture(unsigned target, unsigned cubeFace, int level, bool rgba, int width,
                              int height) {
  // The caller's pending OpenGL errors stay pending: only a missing texture is refused up front.
  GLenum binding = target == GL_TEXTURE_1D   ? GL_TEXTURE_BINDING_1D
                   : target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                             : GL_TEXTURE_BINDING_CUBE_MAP;
  GLint bound = 0;
  glGetIntegerv(binding, &bound);
  if (bound == 0) return false;
  GLint previousRead = 0;
  glGetIntegerv(GL_READ_BUFFER, &previousRead);
  glReadBuffer(GL_FRONT);
  // A cube map is bound as a whole but its images are defined face by face; other targets ignore
  // cubeFace.
  GLenum imageTarget = target == GL_TEXTURE_CUBE_MAP ? cubeFace : target;
  if (target == GL_TEXTURE_1D) {
    glCopyTexImage1D(imageTarget, level, rgba ? GL_RGBA : GL_RGB, 0, 0, width, 0);
  } else {
    glCopyTexImage2D(imageTarget, level, rgba ? GL_RGBA : GL_RGB, 0, 0, width, height, 0);
  }
  glReadBuffer(static_cast<GLenum>(previousRead));
  return true;
}

}  // namespace vxgl
