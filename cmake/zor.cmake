# Project-wide helpers.

# zor_add_library(<name> <sources>...)
# A library of ZOR_LIBRARY_TYPE. Nothing here needs the export macro CMake
# defines for a shared library's sources, and without it they compile the same
# whether static or shared (so the compiler cache serves both).
function(zor_add_library name)
  add_library(${name} ${ZOR_LIBRARY_TYPE} ${ARGN})
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# zor_library(<name> <dir> [LINK libs...])
# A library (of ZOR_LIBRARY_TYPE) from every .c/.cpp in <dir> (not recursive),
# with <dir> and the source root on the include path. Does nothing while <dir>
# has no sources.
function(zor_library name dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  if(NOT srcs)
    return()
  endif()
  zor_add_library(${name} ${srcs})
  target_include_directories(${name} PUBLIC "${dir}" "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${ZOR_WARNINGS})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# zor_link_test_framework(<library> <framework targets>...)
# GoogleTest is a static archive and must be in a process once: a shared
# library that calls it leaves those calls to the program (which links the
# archive), and so does every shared library that links this one.
function(zor_link_test_framework name)
  foreach(lib ${ARGN})
    target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${name} PUBLIC "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>:${lib}>")
  endforeach()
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
