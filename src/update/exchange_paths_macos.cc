/*
 * Swaps two paths with a single renamex_np call; a nonzero result becomes an Error that names both
 * paths and carries errno's text.
 */
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "update/exchange_paths.h"

namespace brisel::update {

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  int result = ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
  if (result != 0)
    return Error{"exchanging " + a.string() + " and " + b.string() + ": " + std::strerror(errno)};
  return Ok{};
}

}  // namespace brisel::update
