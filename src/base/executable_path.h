#pragma once

#include <filesystem>
#include <optional>

namespace brisel {

// The path of the running executable as the operating system reports it, or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace brisel
