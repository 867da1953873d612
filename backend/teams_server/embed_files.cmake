# Writes a C++ source holding files as byte arrays, for a table the program carries.
# Run as: cmake -DSOURCE_DIR=<dir> -DFILES=<a|b/c> -DOUTPUT=<file.cpp> -DHEADER=<include>
#         -DNAMESPACE=<ns> -DTYPE=<record type> -DTABLE=<table name> -P embed_files.cmake
# The record type is built as {path, {pointer, size}}; the table is a std::array of it.

string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(entries "")
set(index 0)
list(LENGTH FILES count)
foreach(relative IN LISTS FILES)
  file(READ "${SOURCE_DIR}/${relative}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # One string literal of hexadecimal escapes: constant, and any byte allowed.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND body "// ${relative}\nconstexpr char file_${index}[] = \"${bytes}\";\n")
  string(APPEND entries "    ${TYPE}{\"${relative}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated at build time from the files it holds; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n\n${body}\n}  // namespace\n\nconstexpr std::array<${TYPE}, ${count}> ${TABLE} = {{\n${entries}}};\n\n}  // namespace ${NAMESPACE}\n")

# Rewrite only on change, so a rerun does not rebuild what uses it.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
