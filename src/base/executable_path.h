#pragma once

#include <filesystem>
#include <optional>

namespace brisel {

// The path of the running executable as the operating system reported it at the first call, or
// nothing. Remembered because an installed update replaces the executable's folder: afterwards the
// system names the removed old file ("... (deleted)"), while the program must start the new one at
// the original path.
std::optional<std::filesystem::path> executable_path();

}  // namespace brisel
