// The OpenGL call tracer's life; its operations are generated (gen/tracergen.py).
#include "vexa_ogl/extensionator/OpenGLTracer.h"

namespace Vexa::OGL {

OpenGLTracer::OpenGLTracer(std::ostream& output, OpenGLInterceptor* next)
    : OpenGLInterceptorDecorator(next), outputStream_(&output) {}

OpenGLTracer::~OpenGLTracer() = default;

}  // namespace Vexa::OGL
