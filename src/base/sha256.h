#pragma once
// SHA-256, incremental (libmd's): the digest that checks the agent script and the update helper
// against the digests built into the program.

#include <sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel {

using Sha256Context = SHA2_CTX;

class Sha256 {
 public:
  static constexpr std::size_t kDigestBytes = 32;

  void update(const void* data, std::size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, kDigestBytes> finish();

 private:
  Sha256Context context_ = start_context();
  static Sha256Context start_context();
};

// The lower-case hexadecimal digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal text of a digest.
std::string digest_hex(const std::array<std::uint8_t, Sha256::kDigestBytes>& digest);

}  // namespace brisel
