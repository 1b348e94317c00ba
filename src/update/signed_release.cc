/*
 * Builds the comment expected for a version and platform and demands an exact match with the
 * signed one, so a difference in case or spacing is refused too.
 */
#include "update/signed_release.h"

namespace brisel::update {

std::string release_trusted_comment(std::string_view version, std::string_view platform_key) {
  std::string comment(kProductName);
  comment.append(" ").append(version).append(" ").append(platform_key);
  return comment;
}

Status check_release_binding(const MinisignSignature& signature, const MinisignPublicKey& key,
                             std::string_view version, std::string_view platform_key) {
  // Verified before it is compared, so a mismatch message quotes only text that passed
  // verification.
  if (auto status = verify_trusted_comment(signature, key); !status) return status;
  std::string expected = release_trusted_comment(version, platform_key);
  if (signature.trusted_comment != expected) {
    return Error{"signature is for \"" + signature.trusted_comment + "\", not \"" + expected +
                 "\""};
  }
  return Ok{};
}

}  // namespace brisel::update
