/*
 * Hashes a script in chunks and compares the hexadecimal digest with an expected one. The
 * one-argument check supplies the built-in digest, and a file that can't be read fails the check.
 */
#include "agent/script_check.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/regular_file.h"
#include "base/sha256.h"
#include "nimbrad/expected_digest.h"

namespace brisel::agent {

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  Sha256 hash;
  std::vector<unsigned char> chunk(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // A read error yields nothing, so a digest of just the first part of a file is never
      // returned.
      return std::nullopt;
    }
    hash.update(chunk.data(), static_cast<std::size_t>(got));
  }
  return digest_hex(hash.finish());
}

bool verify_agent_script(const std::filesystem::path& script, std::string_view expected) {
  const std::optional<std::string> digest = sha256_file_hex(script);
  // The length test means an expected text that is not 64 characters long can't match.
  return digest && digest->size() == 64 && *digest == expected;
}

bool verify_agent_script(const std::filesystem::path& script) {
  return verify_agent_script(script, kExpectedAgentDigest);
}

}  // namespace brisel::agent
