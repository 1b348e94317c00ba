#pragma once
// Atomically exchanges two paths on one file system: at every instant each name refers to one of
// the two complete objects.

#include <filesystem>

#include "base/result.h"

namespace brisel::update {

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brisel::update
