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
