#pragma once
// Reading and writing whole files in tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace brisel::testing {

// Writes `bytes` as the whole content of the file at `path` (its folder must exist); throws when
// it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of the file at `path`, or "" when it cannot be read (a test may poll for a
// file that does not exist yet).
std::string read_file(const std::filesystem::path& path);

}  // namespace brisel::testing
