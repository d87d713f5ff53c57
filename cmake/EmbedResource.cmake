# Turns a file into a C++ source that files its bytes as a module resource when the module loads, the
# way a resource compiler puts them into a module's resource section.
#   cmake -DINPUT=file -DOUTPUT=file.cc -DTYPE=JS -DNAME=NAME -DLANGUAGE=1033 -P EmbedResource.cmake
# vx_embed_resource(target INPUT file TYPE type NAME name [LANGUAGE n]) adds the generated source to a target.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One line of 24 bytes at a time keeps the source readable for diff tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
  if(size EQUAL 0)
    set(bytes "0")
  endif()
  file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include <windows.h>
#include <win32_resources.h>

namespace {
const unsigned char kData[${size} + 1] = {
    ${bytes}};
[[maybe_unused]] const bool kFiled = win32_standin::RegisterResource(kData, \"${TYPE}\", \"${NAME}\", ${LANGUAGE}, kData, ${size});
}  // namespace
")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(vx_embed_resource target)
  cmake_parse_arguments(R "" "INPUT;TYPE;NAME;LANGUAGE" "" ${ARGN})
  if(NOT R_LANGUAGE)
    set(R_LANGUAGE 1033)
  endif()
  get_filename_component(stem "${R_INPUT}" NAME_WE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_resource.cc")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${R_INPUT} -DOUTPUT=${output} -DTYPE=${R_TYPE} -DNAME=${R_NAME}
            -DLANGUAGE=${R_LANGUAGE} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
    DEPENDS "${R_INPUT}" ${CMAKE_SOURCE_DIR}/cmake/EmbedResource.cmake
    COMMENT "Embedding ${R_NAME} from ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
