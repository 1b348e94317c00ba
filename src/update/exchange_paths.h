#pragma once
// Atomically exchanges two paths on one file system: at every instant each name refers to one of
// the two complete objects. One file per operating system (exchange_paths_<system>.cc): Linux
// calls renameat2(RENAME_EXCHANGE), macOS renamex_np(RENAME_SWAP).

#include <filesystem>

#include "base/result.h"

namespace brisel::update {

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brisel::update
