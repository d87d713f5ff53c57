// The entry points of an extension manager beyond OpenGL 1.1: a flat record of 846 addresses in
// the fixed order of the library's version and extension groups.
#pragma once

namespace Vexa::OGL {

// Entry n serves operation 336 + n of OpenGLInterceptor. An entry is null until its group's
// loader found it; a non-null entry does not mean its group is supported.
struct FunctionTable {
  using EntryPoint = void (*)();
  static constexpr unsigned int kSize = 846;
  EntryPoint entries[kSize];
};

static_assert(sizeof(FunctionTable) == FunctionTable::kSize * sizeof(void*));

}  // namespace Vexa::OGL
