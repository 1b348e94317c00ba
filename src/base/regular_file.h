#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace brisel {

// Opens `path` for reading only when it is a regular file (after following symbolic links), so
// that a FIFO or a device in its place can neither block the caller nor feed it endlessly.
UniqueFd open_regular_file(const std::filesystem::path& path);

// The whole content of the regular file at `path`, or nothing on any error.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace brisel
