#pragma once
// Starts the executable again in place of this process.

#include <filesystem>

#include "base/result.h"

namespace brisel::update {

// Replaces the running process image with `executable`, run with no arguments (argv[0] is its
// path). Returns only on failure.
Status relaunch_executable(const std::filesystem::path& executable);

}  // namespace brisel::update
