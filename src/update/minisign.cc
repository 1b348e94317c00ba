/*
 * Turns minisign key and signature texts into fixed-size structures and checks a package file
 * against them with libsodium. The base64 entry points strip an outer encoding of the whole file,
 * then hand the text to the line-based parsers, which decode the base64 inside single lines. A
 * file check takes one of two routes by the signature's algorithm, a streamed hash or a mapping of
 * the whole file, and then also requires the trusted comment's own signature to verify. Both
 * parsers copy what they keep, so their results don't depend on the input text staying alive.
 */
#include "update/minisign.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/mapped_file.h"

namespace brisel::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// The trailing space is part of the prefix: the stored comment begins right after it, and a line
// lacking it is refused.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Bounds on what we accept as key or signature files; real ones are a few hundred bytes.
constexpr std::size_t kMaxKeyFileBytes = 4096;
constexpr std::size_t kMaxSignatureFileBytes = 16384;
constexpr std::size_t kReadChunk = 1 << 16;

bool sodium_ready() {
  // sodium_init returns 1 when the library was already set up, so only a negative value is
  // failure. The static runs it once, even with several threads, and a failure stays for the life
  // of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 (standard alphabet, padded): the whole input must decode to exactly
// `expected_size` bytes, or to at most `max_size` bytes when `expected_size` is 0.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::size_t expected_size,
                                                       std::size_t max_size) {
  std::size_t capacity = expected_size != 0 ? expected_size : max_size;
  // The three spare bytes let a slightly long input decode, to be refused by the length test
  // below: with 42 expected, 43 decoded bytes fit the buffer but fail the comparison.
  std::vector<std::uint8_t> out(capacity + 3);
  std::size_t length = 0;
  // The first nullptr means no characters are skipped, so a space or line break inside the text
  // fails; the last means trailing characters after the base64 fail too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (expected_size != 0 ? length != expected_size : length > max_size) return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines without their "\n" or "\r\n" ends.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. Blank lines are kept, since the parsers
  // go by line position, but a final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// N comes from the destination, so `from` must have at least N readable bytes; the callers ensure
// this by decoding to an exact size first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

// BLAKE2b-512 of the whole file, read in chunks.
Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> hash_file(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(kReadChunk);
  off_t offset = 0;
  for (;;) {
    // A read may return less than the buffer, so the offset advances by what arrived and only 0
    // ends the loop. A 150000-byte file gives at best 65536, 65536 and 18928 bytes, then 0. An
    // interrupted read is repeated at the same offset.
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("reading the package: ") + std::strerror(errno)};
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    offset += n;
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// Legacy signatures cover the file's bytes themselves: map the file rather than copy it.
Status verify_legacy(int fd, const MinisignSignature& signature, const MinisignPublicKey& key) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{std::string("package: ") + std::strerror(errno)};
  auto size = static_cast<std::size_t>(info.st_size);
  // A mapping of zero length is an error on POSIX systems, so an empty file is verified as an
  // empty message, with a real address standing in for its data.
  if (size == 0) {
    static const std::uint8_t empty = 0;
    if (crypto_sign_verify_detached(signature.signature.data(), &empty, 0, key.key.data()) != 0) {
      return Error{"signature does not verify"};
    }
    return Ok{};
  }
  const MappedFile mapped(fd, size);
  if (!mapped.valid()) return Error{std::string("mapping the package: ") + std::strerror(errno)};
  if (crypto_sign_verify_detached(signature.signature.data(), mapped.bytes().data(), size,
                                  key.key.data()) != 0) {
    return Error{"signature does not verify"};
  }
  return Ok{};
}

}  // namespace

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  if (text.size() > kMaxKeyFileBytes) return Error{"public key: too long"};
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return Error{"public key: not a minisign public key file"};
  }
  // Two algorithm bytes, eight of key id and 32 of key make 42, hence the copies from offsets 2
  // and 10 below. The exact size also makes the indexing that follows valid.
  auto raw = decode_base64(lines[1], 2 + 8 + 32, 0);
  if (!raw) return Error{"public key: bad key line"};
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return Error{"public key: not an Ed25519 key"};
  MinisignPublicKey key;
  copy_bytes(key.key_id, raw->data() + 2);
  copy_bytes(key.key, raw->data() + 10);
  return key;
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  if (text.size() > kMaxSignatureFileBytes) return Error{"signature: too long"};
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return Error{"signature: not a minisign signature file"};
  }
  auto raw = decode_base64(lines[1], 2 + 8 + 64, 0);
  if (!raw) return Error{"signature: bad signature line"};
  MinisignSignature signature;
  // Only the case of the second letter tells the two kinds apart, and it decides what verify_file
  // feeds to the signature check.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::prehashed;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::legacy;
  } else {
    return Error{"signature: unknown algorithm"};
  }
  copy_bytes(signature.key_id, raw->data() + 2);
  copy_bytes(signature.signature, raw->data() + 10);
  // Kept byte for byte apart from the line end, because the global signature is computed over
  // exactly this text; trimming it further would make verification fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3], 64, 0);
  if (!global) return Error{"signature: bad global signature line"};
  copy_bytes(signature.global_signature, global->data());
  return signature;
}

Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64_text) {
  if (!sodium_ready()) return Error{"crypto library unavailable"};
  auto file = decode_base64(base64_text, 0, kMaxKeyFileBytes);
  if (!file) return Error{"public key: not base64"};
  // The view borrows the decoded buffer, which lives until the parser has returned.
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<MinisignSignature> parse_signature_base64(std::string_view base64_text) {
  if (!sodium_ready()) return Error{"crypto library unavailable"};
  // The limit applies to the decoded text: 16384 bytes correspond to at most 21848 base64
  // characters.
  auto file = decode_base64(base64_text, 0, kMaxSignatureFileBytes);
  if (!file) return Error{"signature: not base64"};
  return parse_signature_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Status verify_trusted_comment(const MinisignSignature& signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return Error{"crypto library unavailable"};
  // Comparing ids first gives a clear message for the wrong key; the proof itself comes from the
  // signature check below.
  if (signature.key_id != key.key_id)
    return Error{"signature made with another key (key id differs)"};
  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The order must be signature bytes first, then comment: a 20-byte comment gives an 84-byte
  // message, an empty one just the 64 signature bytes.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return Error{"trusted comment signature does not verify"};
  }
  return Ok{};
}

Status verify_file(int fd, const MinisignSignature& signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return Error{"crypto library unavailable"};
  if (signature.key_id != key.key_id)
    return Error{"signature made with another key (key id differs)"};

  if (signature.algorithm == SignatureAlgorithm::prehashed) {
    auto digest = hash_file(fd);
    if (!digest) return Error{digest.error()};
    // The signed message here is the 64-byte digest itself, checked with the same plain Ed25519
    // call as the legacy route.
    if (crypto_sign_verify_detached(signature.signature.data(), digest->data(), digest->size(),
                                    key.key.data()) != 0) {
      return Error{"signature does not verify"};
    }
  } else if (auto status = verify_legacy(fd, signature, key); !status) {
    return status;
  }
  // Reached only once the file's own signature has verified, so success means both signatures hold
  // under the same key.
  return verify_trusted_comment(signature, key);
}

}  // namespace brisel::update
