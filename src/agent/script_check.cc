/*
 * Hashes a file in chunks through one open descriptor and compares the hexadecimal digest with an
 * expected one. Failing to open or read the file yields no digest, which the check treats like a
 * mismatch.
 */
#include "agent/script_check.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/regular_file.h"
#include "nimbrad/expected_digest.h"

namespace brisel::agent {

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> chunk(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      // A signal cut the read short before any data arrived; the hash state is untouched, so
      // reading simply resumes.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    crypto_hash_sha256_update(&state, chunk.data(), static_cast<unsigned long long>(got));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  // One char more than the 64 digits, because sodium_bin2hex also writes a terminating NUL; the
  // returned string leaves it out.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());  // lower case
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

bool verify_agent_script(const std::filesystem::path& script, std::string_view expected) {
  const std::optional<std::string> digest = sha256_file_hex(script);
  return digest && digest->size() == 64 && *digest == expected;
}

bool verify_agent_script(const std::filesystem::path& script) {
  return verify_agent_script(script, kExpectedAgentDigest);
}

}  // namespace brisel::agent
