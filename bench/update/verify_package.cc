// Verifies a file against a minisign signature and public key with the updater's own code, for
// the side-by-side benchmark with `minisign -V` (verify_bench.sh).
//   verify_package <public key file> <file> <signature file>
#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/unique_fd.h"
#include "update/minisign.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: verify_package <public key file> <file> <signature file>\n");
    return 2;
  }
  auto key = brisel::update::parse_public_key_file(read_text(argv[1]));
  auto signature = brisel::update::parse_signature_file(read_text(argv[3]));
  if (!key || !signature) {
    std::fprintf(stderr, "unreadable key or signature\n");
    return 2;
  }
  brisel::UniqueFd fd(::open(argv[2], O_RDONLY | O_CLOEXEC));
  if (!fd) return 2;
  auto status = brisel::update::verify_file(fd.get(), *signature, *key);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  return 0;
}
