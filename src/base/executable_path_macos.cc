/*
 * Asks the loader for the executable's path in two calls, the first to learn the size.
 */
#include <mach-o/dyld.h>

#include <vector>

#include "base/executable_path.h"

namespace brisel {

std::optional<std::filesystem::path> reported_executable_path() {
  uint32_t size = 0;
  // With no room given, this fails but stores the needed size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::filesystem::path(buffer.data());
}

}  // namespace brisel
