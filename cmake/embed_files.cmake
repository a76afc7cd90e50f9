# Writes a C++ source that carries files as byte arrays (run with cmake -P).
#   -DOUTPUT=<source to write>
#   -DINCLUDE=<header that declares TYPE and ARRAY>
#   -DNAMESPACE=<namespace of ARRAY>
#   -DTYPE=<struct of a data pointer and a size>
#   -DARRAY=<name of the array of TYPE, one entry per file in order>
#   -DFILES=<file|file|...> (names that differ as C identifiers)
# The output depends on the files' bytes only, so every build writes the same
# source.
foreach(var OUTPUT INCLUDE NAMESPACE TYPE ARRAY FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_files: ${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" FILES "${FILES}")
list(LENGTH FILES count)
set(text "// Generated at build time by cmake/embed_files.cmake; do not edit.\n")
string(APPEND text "#include \"${INCLUDE}\"\n\nnamespace {\n\n")
set(entries "")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "embed_files: ${file} is empty")
  endif()
  # Two hex digits per byte; 24 bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 24 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "const unsigned char ${id}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries "    { ${id}, sizeof ${id} },\n")
endforeach()
string(APPEND text "}  // namespace\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "extern const ${TYPE} ${ARRAY}[${count}];\nconst ${TYPE} ${ARRAY}[${count}] = {\n${entries}};\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}" "${text}")
