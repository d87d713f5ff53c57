# Installs the build into a fresh prefix, checks what was installed, then configures, builds and runs a
# consumer project that finds both libraries with find_package, with C++17 as its default standard.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DCXX=... [-DFLAGS=...] -P install_test.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
# The libraries land three folders below the root, where the built-in cascade expects its weights.
set(root ${WORK_DIR}/root)
set(prefix ${root}/opt/imbrast)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Libraries with their version links, no path into the build tree.
foreach(name vexa tova platform_gl win32)
  foreach(file lib${name}.so lib${name}.so.1)
    if(NOT EXISTS ${prefix}/lib/${file})
      message(FATAL_ERROR "${file} not installed")
    endif()
  endforeach()
  execute_process(COMMAND readelf -d ${prefix}/lib/lib${name}.so OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "${BUILD_DIR}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "lib${name}.so points into the build tree:\n${dynamic}")
  endif()
  string(FIND "${dynamic}" "(SONAME)             Library soname: [lib${name}.so.1]" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "lib${name}.so has no versioned soname:\n${dynamic}")
  endif()
endforeach()

# Public headers only.
foreach(private vexa/vexa_ogl/ogl/internal vexa/core/VexaMemoryPrivate.h vexa/vexa_ogl/InternalWindow.h
        vexa/vexa_ogl/extensionator/DriverBindings.h vexa/vexa_ogl/extensionator/CurrentFunctionTable.h
        vexa/vexa_ogl/extensionator/OpenGLErrorCheckerSupport.h vexa/vexa_ogl/extensionator/testing
        vexa/platform/vxgl_testing.h vexa/platform/dxgi.h vexa/platform/d3d11.h vexa/platform/wrl
        vexa/platform/win32_standin.h vexa/platform/shellapi.h tova/cascade.h tova/sdm_model.h tova/engine)
  if(EXISTS ${prefix}/include/${private})
    message(FATAL_ERROR "private header ${private} installed")
  endif()
endforeach()
foreach(public vexa/vexa_ogl/ogl/Texture.h vexa/vexa_ogl/extensionator/VexaGL.h vexa/vexa_ogl/ogl/UniformSetters.inc
        vexa/platform/windows.h vexa/platform/wglext.h tova/tova.h tova/tova_records.h)
  if(NOT EXISTS ${prefix}/include/${public})
    message(FATAL_ERROR "public header ${public} not installed")
  endif()
endforeach()

set(build ${WORK_DIR}/consumer)
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_STANDARD=17
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("consumer build" ${CMAKE_COMMAND} --build ${build})
run("Vexa consumer" ${build}/vexa_consumer)
run("Tova consumer" ${build}/tova_consumer ${root})
