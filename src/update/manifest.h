#pragma once
// The release manifest: which version the download site offers, and the package for this platform.

#include <string>
#include <string_view>

#include "base/result.h"

namespace brisel::update {

// What the manifest says about this platform's package.
struct Manifest {
  std::string version;    // as published; a valid semantic version
  std::string notes;      // may be empty
  std::string pub_date;   // may be empty
  std::string url;        // of the package (https)
  std::string signature;  // base64 text of the package's detached minisign signature file
};

// Reads a manifest JSON object. "version", and "url" and "signature" (under
// "platforms"[platform_key] when "platforms" is present, else at the top level) are required and
// must be non-empty strings; "notes" and "pub_date" are optional strings. Anything malformed or
// partial is an error, never a partial manifest.
Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform_key);

}  // namespace brisel::update
