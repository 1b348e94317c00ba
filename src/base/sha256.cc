/*
 * Wraps libmd's incremental SHA-256: the context is set up with the object, update() feeds it
 * piece by piece, finish() closes it, and digest_hex() spells the result.
 */
#include "base/sha256.h"

namespace brisel {

Sha256Context Sha256::start_context() {
  Sha256Context context;
  SHA256Init(&context);
  return context;
}

void Sha256::update(const void* data, std::size_t length) {
  SHA256Update(&context_, static_cast<const std::uint8_t*>(data), length);
}

std::array<std::uint8_t, Sha256::kDigestBytes> Sha256::finish() {
  // SHA256Final writes SHA256_DIGEST_LENGTH bytes, so an array of another size must not compile.
  static_assert(kDigestBytes == SHA256_DIGEST_LENGTH);
  std::array<std::uint8_t, kDigestBytes> digest{};
  SHA256Final(digest.data(), &context_);
  return digest;
}

std::string digest_hex(const std::array<std::uint8_t, Sha256::kDigestBytes>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    // High four bits first: 0x0a becomes "0a".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xf]);
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return digest_hex(hash.finish());
}

}  // namespace brisel
