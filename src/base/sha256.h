#pragma once
// SHA-256 (FIPS 180-4), incremental: the digest that checks the agent script and the update
// helper against the digests built into the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel {

class Sha256 {
 public:
  static constexpr std::size_t kDigestBytes = 32;

  void update(const void* data, std::size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, kDigestBytes> finish();

 private:
  void block(const std::uint8_t* bytes);

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_length_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// The lower-case hexadecimal digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal text of a digest.
std::string digest_hex(const std::array<std::uint8_t, Sha256::kDigestBytes>& digest);

}  // namespace brisel
