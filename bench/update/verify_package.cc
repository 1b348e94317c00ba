// Verifies a file against a minisign signature and public key with the updater's own code, for
// the side-by-side benchmark with `minisign -V` (verify_bench.sh). Given a version and a platform
// key, it first checks, as the updater does, that the signature names exactly that release.
//   verify_package <public key file> <file> <signature file> [<version> <platform key>]
#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/unique_fd.h"
#include "update/minisign.h"
#include "update/signed_release.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(
        stderr,
        "usage: verify_package <public key file> <file> <signature file> [<version> <platform>]\n");
    return 2;
  }
  auto key = brisel::update::parse_public_key_file(read_text(argv[1]));
  auto signature = brisel::update::parse_signature_file(read_text(argv[3]));
  if (!key || !signature) {
    std::fprintf(stderr, "unreadable key or signature\n");
    return 2;
  }
  if (argc == 6) {
    if (auto bound = brisel::update::check_release_binding(*signature, *key, argv[4], argv[5]);
        !bound) {
      std::fprintf(stderr, "%s\n", bound.error().c_str());
      return 1;
    }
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
