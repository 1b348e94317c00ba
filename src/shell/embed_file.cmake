# cmake -DINPUT=<file> -DOUTPUT=<file.cc> -DSYMBOL=<name> -P embed_file.cmake
# Writes a C++ source that holds the bytes of INPUT as `brisel::shell::embedded::SYMBOL`.
include("${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake")
brisel_bytes_literal("${INPUT}" bytes size)
string(CONCAT text
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace brisel::shell::embedded {\n"
  "namespace { constexpr char kBytes[${size} + 1] = {\n${bytes}'\\0'}; }\n"
  "extern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL}(kBytes, ${size});\n"
  "}  // namespace brisel::shell::embedded\n")
brisel_write_if_changed("${OUTPUT}" "${text}")
