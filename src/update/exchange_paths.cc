/*
 * Swaps two names with one system call, renamex_np on macOS or renameat2 on Linux, and turns a
 * failure into an error that names both paths.
 */
#include "update/exchange_paths.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <linux/fs.h>  // RENAME_EXCHANGE
#endif

namespace brisel::update {

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__APPLE__)
  int result = ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
#elif defined(__linux__)
  // AT_FDCWD resolves relative paths against the current directory, as renamex_np does.
  int result = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#else
#error "no atomic exchange of paths on this platform"
#endif
  if (result != 0)
    return Error{"exchanging " + a.string() + " and " + b.string() + ": " + std::strerror(errno)};
  return Ok{};
}

}  // namespace brisel::update
