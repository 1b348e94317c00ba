# cmake -DOUTPUT=<file.cc> -DSYMBOL=<name> -DSIZES=<n,n,...> -DINPUTS=<png,png,...> -P embed_icons.cmake
# Writes a C++ source that holds the PNG renderings of one icon, one per size, as the table
# `brisel::shell::embedded::SYMBOL` of IconPng (shell/app_icons.h), smallest first.
include("${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake")
# Commas on the command line, since a custom command splits its arguments at semicolons.
string(REPLACE "," ";" SIZES "${SIZES}")
string(REPLACE "," ";" INPUTS "${INPUTS}")
list(LENGTH SIZES count)
list(LENGTH INPUTS input_count)
if(NOT count EQUAL input_count)
  message(FATAL_ERROR "embed_icons: ${count} sizes but ${input_count} files")
endif()
math(EXPR last "${count} - 1")
set(arrays "")
set(rows "")
foreach(i RANGE ${last})
  list(GET SIZES ${i} icon_size)
  list(GET INPUTS ${i} png)
  brisel_bytes_literal("${png}" bytes size)
  string(APPEND arrays "constexpr char kPng${icon_size}[${size}] = {\n${bytes}};\n")
  string(APPEND rows "    {${icon_size}, std::string_view(kPng${icon_size}, ${size})},\n")
endforeach()
string(CONCAT text
  "// Generated from the icon renderings; do not edit.\n"
  "#include <span>\n"
  "#include <string_view>\n"
  "#include \"shell/app_icons.h\"\n"
  "namespace brisel::shell::embedded {\n"
  "namespace {\n${arrays}"
  "constexpr IconPng kTable[] = {\n${rows}};\n"
  "}  // namespace\n"
  "extern const std::span<const IconPng> ${SYMBOL};\n"
  "const std::span<const IconPng> ${SYMBOL}(kTable);\n"
  "}  // namespace brisel::shell::embedded\n")
brisel_write_if_changed("${OUTPUT}" "${text}")
