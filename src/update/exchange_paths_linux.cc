/*
 * Swaps two paths with a single renameat2 call, resolving relative ones against the current
 * directory; a failure becomes an Error with both paths and errno's text.
 */
#include <fcntl.h>
#include <linux/fs.h>  // RENAME_EXCHANGE
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "update/exchange_paths.h"

namespace brisel::update {

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  int result = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  if (result != 0)
    return Error{"exchanging " + a.string() + " and " + b.string() + ": " + std::strerror(errno)};
  return Ok{};
}

}  // namespace brisel::update
