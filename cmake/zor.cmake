# Project-wide helpers.

# zor_library(<name> <dir> [LINK libs...])
# A static library from every .c/.cpp in <dir> (not recursive), with <dir> and
# the source root on the include path. Does nothing while <dir> has no sources.
function(zor_library name dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${dir}" "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${ZOR_WARNINGS})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# zor_embed_files(<output.cpp> INCLUDE <header> NAMESPACE <ns> TYPE <struct>
#                 ARRAY <name> FILES <file>...)
# Writes <output.cpp> at build time (again whenever a file changes): every file
# as a byte array, and <ns>::<name>[] as one { data, size } <struct> per file,
# in order. <header> declares the struct and the array.
function(zor_embed_files output)
  cmake_parse_arguments(ARG "" "INCLUDE;NAMESPACE;TYPE;ARRAY" "FILES" ${ARGN})
  string(REPLACE ";" "|" files "${ARG_FILES}")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DINCLUDE=${ARG_INCLUDE}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DTYPE=${ARG_TYPE}" "-DARRAY=${ARG_ARRAY}" "-DFILES=${files}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${ARG_FILES} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding ${ARG_NAMESPACE}::${ARG_ARRAY}"
    VERBATIM)
endfunction()
