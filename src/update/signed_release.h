#pragma once
// What a release signature vouches for. Its trusted comment names the product, the exact version
// and the platform key ("brisel 0.1.8 linux-x86_64"), and is covered by the global signature, so a
// genuinely signed package cannot be offered under another version or for another platform.

#include <string>
#include <string_view>

#include "base/result.h"
#include "update/minisign.h"

namespace brisel::update {

inline constexpr std::string_view kProductName = "brisel";

// "brisel <version> <platform key>": the one form the release tool writes.
std::string release_trusted_comment(std::string_view version, std::string_view platform_key);

// The signature was made with `key` (key id and global signature) and its trusted comment is
// exactly release_trusted_comment(version, platform_key). Needs only the signature file, not the
// package, so a mismatch is refused before anything is downloaded.
Status check_release_binding(const MinisignSignature& signature, const MinisignPublicKey& key,
                             std::string_view version, std::string_view platform_key);

}  // namespace brisel::update
