#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::agent {

// SHA-256 of the regular file at `path` as 64 lower-case hexadecimal characters, or nothing when
// it cannot be read. Reads in chunks; the bytes are hashed exactly as stored.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);

// True only when the script can be read and its digest, rendered in lower-case hexadecimal, equals
// `expected` character for character. Reads and hashes the file on every call; nothing is cached.
bool verify_agent_script(const std::filesystem::path& script, std::string_view expected);

// The same check against the digest of the script this build ships.
bool verify_agent_script(const std::filesystem::path& script);

}  // namespace brisel::agent
