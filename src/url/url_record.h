#pragma once
// The parts of a parsed URL as the parser fills them in. Internal to the URL library: callers use
// brisel::url::Url, whose getters serialise these parts.

#include <cstdint>
#include <optional>
#include <string>

namespace brisel::url::detail {

struct UrlRecord {
  std::string scheme;  // lower case, without ':'
  bool special = false;
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised host; nullopt when the URL has no host
  std::optional<std::uint16_t> port;  // nullopt when none or the scheme's default
  // Serialised path: "" (no segments) or "/seg/seg..." for a list path; the opaque text otherwise.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

}  // namespace brisel::url::detail
