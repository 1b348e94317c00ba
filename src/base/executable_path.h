#pragma once

#include <filesystem>
#include <optional>

namespace brisel {

// The path of the running executable as the operating system reported it at the first call, or
// nothing. Remembered because an installed update replaces the executable's folder: afterwards the
// system names the removed old file ("... (deleted)"), while the program must start the new one at
// the original path.
std::optional<std::filesystem::path> executable_path();

// The path the system reports now, asked afresh; one file per operating system
// (executable_path_<system>.cc): Linux reads the link /proc/self/exe, macOS asks
// _NSGetExecutablePath. Everything else calls executable_path().
std::optional<std::filesystem::path> reported_executable_path();

}  // namespace brisel
