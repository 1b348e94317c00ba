#pragma once
// Starts the executable again in place of this process.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace brisel::update {

// Replaces the running process image with `executable`, run with the command line `args` (argv[0]
// first); with no args, argv[0] is the executable's path. Returns only on failure.
Status relaunch_executable(const std::filesystem::path& executable,
                           const std::vector<std::string>& args = {});

}  // namespace brisel::update
