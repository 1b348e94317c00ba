#pragma once
// Minisign public keys and signatures (Ed25519), and verification of a file against them.
//
// Public key file: "untrusted comment: ..." line, then base64 of "Ed" + 8-byte key id + 32-byte
// key. Signature file: "untrusted comment: ..." line; base64 of algorithm ("ED": the signature
// covers the BLAKE2b-512 hash of the file, "Ed": legacy, it covers the file itself) + 8-byte key id
// + 64-byte signature; "trusted comment: <text>" line; base64 of the 64-byte global signature over
// signature bytes followed by <text>.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brisel::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { legacy, prehashed };

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file / a signature file.
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
Result<MinisignSignature> parse_signature_file(std::string_view text);

// The same, given as one base64 text of the whole file (the build's key setting; the manifest's
// "signature").
Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64_text);
Result<MinisignSignature> parse_signature_base64(std::string_view base64_text);

// Verifies the file open at `fd` (read from offset 0 with pread; the offset is not used) against
// the signature and the key: key ids must match, the signature must cover the file, and the
// global signature must cover the signature and the trusted comment. A pre-hashed signature is
// checked in one streaming pass with constant memory.
Status verify_file(int fd, const MinisignSignature& signature, const MinisignPublicKey& key);

// The key ids match and the global signature covers the signature and the trusted comment (the
// part of verify_file that does not need the file).
Status verify_trusted_comment(const MinisignSignature& signature, const MinisignPublicKey& key);

}  // namespace brisel::update
