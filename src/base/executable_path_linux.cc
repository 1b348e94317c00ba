/*
 * Resolves the running executable through its /proc link, growing the buffer until the path fits.
 */
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "base/executable_path.h"

namespace brisel {

std::optional<std::filesystem::path> reported_executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts long results silently, so a full buffer, say 4096 of 4096, counts as cut and
    // is doubled.
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace brisel
