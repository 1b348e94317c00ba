/*
 * Whole-file helpers that work in binary mode, so bytes pass unchanged; a failed write throws, a
 * failed open for reading gives an empty string.
 */
#include "files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brisel::testing {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open makes the write fail too, so one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace brisel::testing
